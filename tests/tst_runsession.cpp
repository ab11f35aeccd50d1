// The run session's contract: index, Start, filters, break-down and save in one session; the state it
// keeps after a step that failed; and the guard that never lets a save name a corpus file.
#include "Settings.h"
#include "SqliteActions.h"
#include "session/RunSession.h"
#include "store/WorkingStore.h"
#include "support/ResultsDatabaseFixture.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QSqlDatabase>
#include <QtTest>

// QObject has to be the first base for moc. The results database is opened and closed around each
// test by init() and cleanup(), so a session never outlives it.
class TestRunSession : public QObject, private ResultsDatabaseFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wholePath();
    void failedStartKeepsNothing();
    void stepsBeforeStartRefused();
    void cutOffsCountTheResults();
    void referenceJoinedAtEveryCopy();
    void breakDownCarriesReferenceCounts();
    void corpusFileRefusal_data();
    void corpusFileRefusal();

private:
    QString corpusFile() const { return dir->filePath(QStringLiteral("corpus.txt")); }
};

// The text has 6 tokens and the bigrams a b, b a, a b, b a, a c. With one open slot only "a *"
// varies (b, b, c). The settings must be stored before a test calls the read() functions that take
// its options from them.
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
    // Made before index() because a spy records only the signals sent after it was attached.
    QSignalSpy leftOut(&session, &RunSession::filesLeftOut);
    QVERIFY(session.index(IndexingOptions::read()));
    QVERIFY(session.corpusComplete());
    // The signal comes once even though the corpus is complete, so a receiver cannot take its
    // arrival alone as a sign of missing files.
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
    // "a *" has a frequency of exactly 3, so this also shows that the minimum is inclusive.
    filters.minFreq = 3;
    QVERIFY(session.applyFilters(filters));
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT gram, freq FROM results")), QStringList{"a *|3"});
    // The manifest must follow the filters applied last, not those that Start was given.
    QCOMPARE(session.manifest(QStringLiteral("Quorvel"), ViewOptions::read()).filters.minFreq, 3);

    QVERIFY(session.breakDown(QStringLiteral("a *"), Filters()));
    // One slot, so one entry: b and c are its two different fillers. Their rows are in results0.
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
    // This first Start must succeed: only then is there an earlier result that the failing one has
    // to discard.
    QVERIFY(session.start(RunOptions::read(), Filters::read()));
    // A Start whose working store holds no token table fails and leaves nothing to filter or save.
    RunOptions elsewhere = RunOptions::read();
    elsewhere.storePath = dir->filePath(QStringLiteral("empty.h5"));
    QVERIFY(session.clearCorpus(elsewhere.storePath));
    // Clearing alone could leave a file behind; with it removed, Start finds nothing at that path.
    QFile::remove(elsewhere.storePath);
    QVERIFY(!session.start(elsewhere, Filters::read()));
    QVERIFY(session.lastError().isError());
    QVERIFY(!session.resultsReady());
    QVERIFY(!session.startCompleted());
}

void TestRunSession::referenceJoinedAtEveryCopy()
{
    RunSession session(query.get());
    QVERIFY(session.index(IndexingOptions::read()));
    session.beginRun(RunOptions::read());
    QVERIFY(session.countFrames());
    IndexingOptions reference = IndexingOptions::read();
    // A store of its own, so that indexing the reference does not replace the corpus's tokens.
    reference.storePath = dir->filePath(QStringLiteral("h5_ref.h5"));

    // No tokens: refused, and the rows go on without a reference.
    reference.files = QStringList{dir->filePath(QStringLiteral("marks.txt"))};
    QVERIFY(TestFiles::write(reference.files.at(0), "!! ?\n"));
    QVERIFY(session.indexReference(reference));
    // Indexing a file without tokens succeeds; it is the counting step that refuses it.
    QVERIFY(!session.countReference(reference));
    QCOMPARE(session.lastError().kind, TaskError::Kind::BadReference);
    QVERIFY(!session.hasReference());

    // "a *" (b, b, c) is the corpus's one frame; the reference's single "a x" is counted although it
    // never varies. N1 = 6, N2 = 3: E1 = 8/3, E2 = 4/3, ll = 2 (3 ln(9/8) + ln(3/4)) = 0.13.
    reference.files = QStringList{dir->filePath(QStringLiteral("reference.txt"))};
    QVERIFY(TestFiles::write(reference.files.at(0), "a x y\n"));
    QVERIFY(session.indexReference(reference));
    QVERIFY2(session.countReference(reference), qPrintable(session.errorString()));
    QVERIFY(session.hasReference());
    QVERIFY(session.applyFilters(Filters()));
    // ref_freq_pm is 1 / 3 * 1000000 = 333333.33, and log_ratio is log2((3/6) / (1/3)) = log2(1.5)
    // = 0.58.
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT gram, freq, ref_freq, ref_doc_freq, ref_freq_pm, ll, log_ratio "
                                            "FROM results")),
             QStringList{"a *|3|1|1|333333.33|0.13|0.58"});
    // Apply Filters applies the minimum |ll| to the joined rows again.
    Filters significant;
    // The frame's ll of 0.13 lies below this, so no row is left.
    significant.minLl = 3.84;
    QVERIFY(session.applyFilters(significant));
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT COUNT(*) FROM results")), QStringList{"0"});

    // A new Start has no reference until one is counted for it.
    QVERIFY(session.start(RunOptions::read(), Filters()));
    QVERIFY(!session.hasReference());
    // The column itself must go, not just its values, since the table is built anew without a
    // reference.
    QVERIFY(!SqliteActions::column_names(QSqlDatabase::database(), QStringLiteral("results"))
                 .contains(QStringLiteral("ll")));
}

void TestRunSession::breakDownCarriesReferenceCounts()
{
    RunSession session(query.get());
    QVERIFY(session.index(IndexingOptions::read()));
    session.beginRun(RunOptions::read());
    // The order counts: && stops at the first failure, so statistics are gathered only once there
    // are frames.
    QVERIFY(session.generateFrames() && session.gatherStatistics());
    IndexingOptions reference = IndexingOptions::read();
    reference.storePath = dir->filePath(QStringLiteral("h5_ref.h5"));
    reference.files = QStringList{dir->filePath(QStringLiteral("reference.txt"))};
    QVERIFY(TestFiles::write(reference.files.at(0), "a b a x\n"));
    QVERIFY(session.indexReference(reference));
    QVERIFY2(session.countReference(reference), qPrintable(session.errorString()));
    // The break-down below works on the rows this step copies, which by now carry the reference
    // counts.
    QVERIFY(session.applyFilters(Filters()));
    // "a *" takes b twice and c once in the corpus, b and x once each in the reference.
    QVERIFY2(session.breakDown(QStringLiteral("a *"), Filters()), qPrintable(session.errorString()));
    // The filler x occurs only in the reference and gets no row; c occurs only in the corpus and
    // gets 0, not an empty value.
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT gram, freq, ref_freq, ref_doc_freq FROM results0 ORDER BY gram")),
             QStringList({"b|2|1|1", "c|1|0|0"}));
}

void TestRunSession::stepsBeforeStartRefused()
{
    RunSession session(query.get());
    QVERIFY(!session.hasRun());
    QVERIFY(!session.applyFilters(Filters()));
    QCOMPARE(session.lastError().kind, TaskError::Kind::NotReady);
    QVERIFY(!session.breakDown(QStringLiteral("a *"), Filters()));
    // The next check makes sure that a refused save does not leave an empty file behind.
    QVERIFY(!session.save(dir->filePath(QStringLiteral("x.txt")), QStringLiteral("results"), ViewOptions::read()));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("x.txt"))));
    QCOMPARE(session.counts().types, qint64(0));
}

void TestRunSession::cutOffsCountTheResults()
{
    // Bigrams of two files: a b 4 times in 2 files; b a twice and a c, b c, c a, b d once, in 1.
    const QString second = dir->filePath(QStringLiteral("second.txt"));
    QVERIFY(TestFiles::write(second, "a b c a b d\n"));
    // Replaces the one-file list from init(), so it has to come before IndexingOptions::read().
    Settings::General().setValue("corpusFiles", QStringList{corpusFile(), second});
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("0"));
    RunSession session(query.get());
    std::vector<CutOffRow> rows;
    // Asked before Start, the call must fail and name NotReady rather than return a table of
    // zeros.
    QVERIFY(!session.cutOffs(Filters(), rows));
    QCOMPARE(session.lastError().kind, TaskError::Kind::NotReady);
    QVERIFY(session.index(IndexingOptions::read()));
    QVERIFY(session.start(RunOptions::read(), Filters::read()));
    Filters filters;
    filters.minFreq = 3;
    filters.minRange = 2;
    QVERIFY2(session.cutOffs(filters, rows), qPrintable(session.errorString()));
    QStringList table;
    for (const CutOffRow &row : rows)
        table << QStringLiteral("%1 %2 %3").arg(row.minFreq).arg(row.minRange).arg(row.frames);
    // Minimum frequencies 1, 2, 3 (the largest freq is 4), ranges 1, 2, 5, 10 (the run's 2 among them).
    QCOMPARE(table, QStringList({"1 1 6", "2 1 2", "3 1 1", "1 2 1", "2 2 1", "3 2 1", "1 5 0", "2 5 0", "3 5 0",
                                 "1 10 0", "2 10 0", "3 10 0"}));

    // The same counts made from the rows one by one, for a minimum above every freq.
    filters.minFreq = 7;
    filters.minRange = 3;
    QVERIFY(session.cutOffs(filters, rows));
    // The vector still held the 12 rows of the first call, so 20 also shows that it is replaced
    // and not added to.
    QCOMPARE(int(rows.size()), 5 * 4);
    WorkingStore store(RunOptions::read().storePath);
    store.open(WorkingStore::Mode::ReadOnly);
    for (const CutOffRow &row : rows) {
        // A new source for each cut-off, since the loop below reads it to its end.
        ResultRowSource results = store.resultRows();
        qint64 frames = 0;
        for (ResultRow result; results(result);)
            frames += result.freq >= row.minFreq && result.doc_freq >= row.minRange ? 1 : 0;
        QCOMPARE(row.frames, frames);
    }
    store.close();
    // The minimum asked for is listed although the largest frequency is 4.
    QCOMPARE(rows.back().minFreq, qint64(7));
    QCOMPARE(rows.back().minRange, qint64(10));
}

void TestRunSession::corpusFileRefusal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    // Names are relative to the test folder, which does not exist yet when the rows are made.
    QTest::newRow("the corpus file") << "corpus.txt" << true;
    QTest::newRow("a link to it") << "link.txt" << true;
    QTest::newRow("another file") << "results.txt" << false;
    QTest::newRow("no file named") << "" << false;
}

void TestRunSession::corpusFileRefusal()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    // Made for every row, though only the link row names it.
    QVERIFY(QFile::link(corpusFile(), dir->filePath(QStringLiteral("link.txt"))));
    // filePath("") would give the folder itself, so the row without a name passes an empty path
    // instead.
    const QString path = name.isEmpty() ? QString() : dir->filePath(name);
    const QString text = RunSession::corpusFileRefusal(path, {corpusFile()});
    if (!refused) {
        QVERIFY(text.isEmpty());
        return;
    }
    // The message quotes the path as given, so for the link row it names link.txt first and the
    // corpus file second.
    QCOMPARE(text, QStringLiteral("\"%1\" is the corpus file \"%2\"")
                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(corpusFile())));
}

QTEST_GUILESS_MAIN(TestRunSession)
#include "tst_runsession.moc"
