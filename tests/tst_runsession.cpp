// The run session's contract: index, Start, filters, break-down and save in one session; the state it
// keeps after a step that failed; and the guard that never lets a save name a corpus file.
#include "Settings.h"
#include "session/RunSession.h"
#include "support/ResultsDatabaseFixture.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QtTest>

class TestRunSession : public QObject, private ResultsDatabaseFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wholePath();
    void failedStartKeepsNothing();
    void stepsBeforeStartRefused();
    void corpusFileRefusal_data();
    void corpusFileRefusal();

private:
    QString corpusFile() const { return dir->filePath(QStringLiteral("corpus.txt")); }
};

void TestRunSession::init()
{
    QVERIFY(openResultsDatabase());
    QVERIFY(TestFiles::write(corpusFile(), "a b a b a c\n"));
    Settings::General().setValue("corpusFiles", QStringList{corpusFile()});
    SettingsGroup &controllers = Settings::Controllers();
    controllers.setValue("comboBoxMinGramSize", QStringLiteral("2"));
    controllers.setValue("comboBoxMaxGramSize", QStringLiteral("2"));
    controllers.setValue("comboBoxSlotSize", QStringLiteral("1"));
    controllers.setValue("comboBoxSortFilter", QStringLiteral("alphabetical"));
}

void TestRunSession::cleanup()
{
    closeResultsDatabase();
}

void TestRunSession::wholePath()
{
    RunSession session(query.get());
    QSignalSpy leftOut(&session, &RunSession::filesLeftOut);
    QVERIFY(session.index(IndexingOptions::read()));
    QVERIFY(session.corpusComplete());
    QCOMPARE(leftOut.size(), 1);
    QVERIFY(!session.takeIndexFirst());

    QSignalSpy busy(&session, &RunSession::progressBusySignal);
    QVERIFY2(session.start(RunOptions::read(), Filters::read()), qPrintable(session.errorString()));
    QVERIFY(session.resultsReady() && session.startCompleted());
    QVERIFY(!busy.isEmpty());
    const qint64 types = session.counts().types;
    QVERIFY(types > 0);
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT COUNT(*) FROM results")).value(0).toLongLong(), types);

    // Apply Filters copies the same rows under new minimums.
    Filters filters;
    filters.minFreq = 3;
    QVERIFY(session.applyFilters(filters));
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT gram, freq FROM results")), QStringList{"a *|3"});
    QCOMPARE(session.manifest(QStringLiteral("Quorvel"), ViewOptions::read()).filters.minFreq, 3);

    QVERIFY(session.breakDown(QStringLiteral("a *"), Filters()));
    QCOMPARE(session.counts().slotTypes, std::vector<qint64>({2}));
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT gram, freq FROM results0 ORDER BY gram")),
             QStringList({"b|2", "c|1"}));

    const QString saved = dir->filePath(QStringLiteral("saved.txt"));
    ViewOptions view = ViewOptions::read();
    view.resultSize = QStringLiteral("all");
    QVERIFY(session.save(saved, QStringLiteral("results"), view));
    QCOMPARE(TestFiles::readLines(saved).value(1), QByteArray("a *\t3\t1\t0.67\t0.92"));
}

void TestRunSession::failedStartKeepsNothing()
{
    RunSession session(query.get());
    QVERIFY(session.index(IndexingOptions::read()));
    QVERIFY(session.start(RunOptions::read(), Filters::read()));
    // A Start whose working store holds no token table fails and leaves nothing to filter or save.
    RunOptions elsewhere = RunOptions::read();
    elsewhere.storePath = dir->filePath(QStringLiteral("empty.h5"));
    QVERIFY(session.clearCorpus(elsewhere.storePath));
    QFile::remove(elsewhere.storePath);
    QVERIFY(!session.start(elsewhere, Filters::read()));
    QVERIFY(session.lastError().isError());
    QVERIFY(!session.resultsReady());
    QVERIFY(!session.startCompleted());
}

void TestRunSession::stepsBeforeStartRefused()
{
    RunSession session(query.get());
    QVERIFY(!session.hasRun());
    QVERIFY(!session.applyFilters(Filters()));
    QCOMPARE(session.lastError().kind, TaskError::Kind::NotReady);
    QVERIFY(!session.breakDown(QStringLiteral("a *"), Filters()));
    QVERIFY(!session.save(dir->filePath(QStringLiteral("x.txt")), QStringLiteral("results"), ViewOptions::read()));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("x.txt"))));
    QCOMPARE(session.counts().types, qint64(0));
}

void TestRunSession::corpusFileRefusal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the corpus file") << "corpus.txt" << true;
    QTest::newRow("a link to it") << "link.txt" << true;
    QTest::newRow("another file") << "results.txt" << false;
    QTest::newRow("no file named") << "" << false;
}

void TestRunSession::corpusFileRefusal()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QVERIFY(QFile::link(corpusFile(), dir->filePath(QStringLiteral("link.txt"))));
    const QString path = name.isEmpty() ? QString() : dir->filePath(name);
    const QString text = RunSession::corpusFileRefusal(path, {corpusFile()});
    if (!refused) {
        QVERIFY(text.isEmpty());
        return;
    }
    QCOMPARE(text, QStringLiteral("\"%1\" is the corpus file \"%2\"")
                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(corpusFile())));
}

QTEST_GUILESS_MAIN(TestRunSession)
#include "tst_runsession.moc"
