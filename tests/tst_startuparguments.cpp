// The window's command line: --help and --version answered before the toolkit starts, and the files
// and folders it is given, taken from the folder the program was started in.
#include "helpers/StartupArguments.h"

#include <QtTest>

class TestStartupArguments : public QObject
{
    Q_OBJECT

private slots:
    void corpusPaths_data();
    void corpusPaths();
    void earlyAnswer_data();
    void earlyAnswer();
};

void TestStartupArguments::corpusPaths_data()
{
    QTest::addColumn<QStringList>("arguments"); // what the toolkit left, without the program's name
    QTest::addColumn<QStringList>("paths");     // relative to the start folder /start unless absolute
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("nothing") << QStringList() << QStringList() << QStringList();
    QTest::newRow("relative files, in the order given")
        << QStringList{"b.txt", "sub/a.txt"} << QStringList{"/start/b.txt", "/start/sub/a.txt"} << QStringList();
    QTest::newRow("absolute file and a folder")
        << QStringList{"/corpus/x.TXT", "texts"} << QStringList{"/corpus/x.TXT", "/start/texts"} << QStringList();
    // ".." is left to the system, which resolves it after a link as it opens the file.
    QTest::newRow("dot-dot kept") << QStringList{"link/../f.txt"} << QStringList{"/start/link/../f.txt"}
                                  << QStringList();
    QTest::newRow("an unknown option is no path") << QStringList{"--frobnicate", "a.txt", "-x"}
                                                  << QStringList{"/start/a.txt"} << QStringList{"--frobnicate", "-x"};
    QTest::newRow("after -- every argument is a path")
        << QStringList{"--", "-dash.txt", "--help"} << QStringList{"/start/-dash.txt", "/start/--help"}
        << QStringList();
    QTest::newRow("empty argument ignored") << QStringList{"", "a.txt"} << QStringList{"/start/a.txt"} << QStringList();
}

void TestStartupArguments::corpusPaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, unknown);
    const StartupArguments::Paths found = StartupArguments::corpusPaths(arguments, QStringLiteral("/start"));
    QCOMPARE(found.paths, paths);
    QCOMPARE(found.unknownOptions, unknown);
}

void TestStartupArguments::earlyAnswer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // "usage", "version" or empty
    QTest::newRow("no options: the window starts") << QStringList{"a.txt"} << "";
    QTest::newRow("--help") << QStringList{"a.txt", "--help"} << "usage";
    QTest::newRow("--version") << QStringList{"--version"} << "version";
    QTest::newRow("the first one counts") << QStringList{"--version", "--help"} << "version";
    QTest::newRow("a toolkit option before it") << QStringList{"-platform", "offscreen", "--help"} << "usage";
    QTest::newRow("after -- it is a file") << QStringList{"--", "--help"} << "";
    QTest::newRow("only whole arguments") << QStringList{"--helpful"} << "";
}

void TestStartupArguments::earlyAnswer()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    const QString expected = answer == "usage"     ? StartupArguments::usage()
                             : answer == "version" ? QString("quorvel " QUORVEL_VERSION "\n")
                                                   : QString();
    QCOMPARE(StartupArguments::earlyAnswer(arguments), expected);
}

QTEST_GUILESS_MAIN(TestStartupArguments)
#include "tst_startuparguments.moc"
