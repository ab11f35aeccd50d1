// A resource folder named from outside (QUORVEL_RESOURCE_DIR) becomes an absolute, clean path with this
// system's separators, in the path helper and in the General paths that the process loads.
#include "Settings.h"
#include "helper_GetBaseNames.h"

#include <QtTest>

class TestGetBaseNames : public QObject
{
    Q_OBJECT

private slots:
    void resourceFolderFromOutside_data();
    void resourceFolderFromOutside();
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

QTEST_GUILESS_MAIN(TestGetBaseNames)
#include "tst_getbasenames.moc"
