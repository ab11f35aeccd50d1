// A resource folder named from outside (QUORVEL_RESOURCE_DIR) becomes an absolute, clean path with this
// system's separators, in the path helper and in the General paths that the process loads. A packaged
// run writes only into the user's own folders.
#include "Settings.h"
#include "helpers/helper_GetBaseNames.h"

#include <QtTest>

class TestGetBaseNames : public QObject
{
    Q_OBJECT

private slots:
    void resourceFolderFromOutside_data();
    void resourceFolderFromOutside();
    void packagedRun_data();
    void packagedRun();
};

void TestGetBaseNames::resourceFolderFromOutside_data()
{
    QTest::addColumn<QString>("given");    // %W: the working directory
    QTest::addColumn<QString>("expected"); // relative to the working directory
    QTest::newRow("relative") << "res"
                              << "res";
    QTest::newRow("relative, nested") << "work/res"
                                      << "work/res";
    QTest::newRow("dot first") << "./res"
                               << "res";
    QTest::newRow("with ..") << "work/../res"
                             << "res";
    QTest::newRow("up out of the working directory") << "../res"
                                                     << "../res";
    QTest::newRow("trailing separator") << "res/"
                                        << "res";
    QTest::newRow("absolute with .. and doubled separators") << "%W/a//b/../res/"
                                                             << "a/res";
    QTest::newRow("absolute and clean") << "%W/res"
                                        << "res";
}

void TestGetBaseNames::resourceFolderFromOutside()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // the working directory as the system reports it (the temporary folder may sit behind a link)
    const QString cwd = QDir::currentPath();
    given.replace("%W", cwd);
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(cwd + '/' + expected));

    QCOMPARE(absoluteNativePath(given), folder);

    // what the process loads: every General path of the resource folder starts with the clean folder
    qputenv("QUORVEL_RESOURCE_DIR", given.toLocal8Bit());
    Settings::loadForProcess();
    qunsetenv("QUORVEL_RESOURCE_DIR");
    QVERIFY(QDir::setCurrent(before));
    const QString sep = QDir::separator();
    QCOMPARE(Settings::General().text("sqlite_db"), folder + sep + "sqlite_db.db");
    QCOMPARE(Settings::General().text("h5_db"), folder + sep + "h5_db.h5");
    QCOMPARE(Settings::General().text("help_file"), folder + sep + "help.pdf");
    QCOMPARE(Settings::General().text("index_temp_path"), folder + sep);
    QVERIFY(QDir::isAbsolutePath(Settings::General().text("sqlite_db")));
}

void TestGetBaseNames::packagedRun_data()
{
    QTest::addColumn<QString>("resourceDir"); // QUORVEL_RESOURCE_DIR, %H: the user's home; empty: unset
    QTest::addColumn<QString>("workingFiles");
    QTest::addColumn<QString>("temporaries");
    QTest::addColumn<QString>("help"); // %I: the installation's data folder
    QTest::newRow("the user's folders") << ""
                                        << "%H/.local/share/Talvern/Quorvel"
                                        << "%H/.cache/Talvern/Quorvel"
                                        << "%I/help.pdf";
    QTest::newRow("a resource folder named from outside") << "%H/res"
                                                          << "%H/res"
                                                          << "%H/res"
                                                          << "%H/res/help.pdf";
}

void TestGetBaseNames::packagedRun()
{
    QFETCH(QString, resourceDir);
    QFETCH(QString, workingFiles);
    QFETCH(QString, temporaries);
    QFETCH(QString, help);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/quorvel");
    for (QString *text : {&resourceDir, &workingFiles, &temporaries, &help}) {
        text->replace("%H", home.path());
        text->replace("%I", installed);
    }
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    if (!resourceDir.isEmpty())
        qputenv("QUORVEL_RESOURCE_DIR", resourceDir.toLocal8Bit());
    QCoreApplication::setOrganizationName("Talvern");
    QCoreApplication::setApplicationName("Quorvel");
    GetBaseNames::setPackagedRun(true);
    Settings::loadForProcess();
    GetBaseNames::setPackagedRun(false);
    qunsetenv("QUORVEL_RESOURCE_DIR");
    qputenv("HOME", oldHome);

    QCOMPARE(Settings::General().text("sqlite_db"), workingFiles + "/sqlite_db.db");
    QCOMPARE(Settings::General().text("h5_db"), workingFiles + "/h5_db.h5");
    QCOMPARE(Settings::General().text("index_temp_path"), temporaries + "/");
    QCOMPARE(Settings::General().text("help_file"), help);
    QCOMPARE(Settings::General().text("working_path"), home.path() + "/");
    // Made when missing, so that the working files can be created; a named folder is the user's to make.
    QCOMPARE(QFileInfo(workingFiles).isDir(), resourceDir.isEmpty());
    QCOMPARE(QFileInfo(temporaries).isDir(), resourceDir.isEmpty());
}

QTEST_GUILESS_MAIN(TestGetBaseNames)
#include "tst_getbasenames.moc"
