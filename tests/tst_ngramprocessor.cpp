// The frame engine over token tables written straight into the working store: slot-position sets,
// generation order and the skipped spans, the progress percentages, the order on s0 (checked
// against the store's own sort of the stored bytes, also for cut, "*" and blank-holding tokens and
// with a tiny memory budget), the statistics and their number texts, the break-down, the
// hand-offs with the Start's open slots, and clear failures that lose nothing.
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "engine/FrameSorter.h"
#include "engine/FrameStatistics.h"
#include "helpers/HDF5_io.h"
#include "store/StoreError.h"
#include "store/WorkingStore.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <memory>

using Corpus = QList<QByteArrayList>; // files, each a list of tokens
// QTest::addColumn and QFETCH carry values by their meta type, so the data tables of this test can
// have a Corpus column only with this declaration. It stays outside the unnamed namespace, next to
// the alias.
Q_DECLARE_METATYPE(Corpus)

namespace {

// One row of grams, or of results, as text for comparisons.
QString gramText(const GramEntry &row)
{
    // The text columns are fields of fixed width, so fieldBytes gets the width along with the
    // field. A row of file 0 with frame "a * c" and filler "b" becomes "0|a * c|b". The tests take
    // such rows apart at the bar again, so no token in a test corpus may contain one.
    return QString::number(row.file_id) + QLatin1Char('|') +
           QString::fromUtf8(HDF5_io::fieldBytes(row.s0, kTextWidth)) + QLatin1Char('|') +
           QString::fromUtf8(HDF5_io::fieldBytes(row.se, kTextWidth));
}

// The last two parts hold one number per open slot, joined by blanks, and are empty for a run
// without slots: "a b|3|2||" is a frame that occurs three times in two files and has no slot
// statistics.
QString resultText(const ResultRow &row)
{
    return QString::fromUtf8(row.gram) + QLatin1Char('|') + QString::number(row.freq) + QLatin1Char('|') +
           QString::number(row.doc_freq) + QLatin1Char('|') + QString::fromLatin1(row.ttr) + QLatin1Char('|') +
           QString::fromLatin1(row.entropy);
}

// Gives "slot|filler|frequency|files", with slots counted from 0: "1|middle|2|2" is the filler
// "middle" in the second slot, twice, in two files.
QString slotText(const SlotResultRow &row)
{
    return QString::number(row.slot_id) + QLatin1Char('|') + QString::fromUtf8(row.gram) + QLatin1Char('|') +
           QString::number(row.freq) + QLatin1Char('|') + QString::number(row.doc_freq);
}

// A corpus of many files and tokens from a small vocabulary, with a fixed seed.
Corpus generatedCorpus(int files, int tokensPerFile, const QByteArrayList &vocabulary, quint32 seed)
{
    // A linear congruential generator in 32-bit unsigned arithmetic, where overflow wraps by
    // definition, so a seed gives the same corpus on any platform. The token is picked from the
    // upper 16 bits because the low bits of such a generator repeat quickly. Seed 7 with the first
    // vocabulary below gives state 3429651764, upper half 52332, and 52332 % 11 = 5, the token
    // "é". The vocabulary must not be empty, as the modulo would divide by zero.
    Corpus corpus;
    quint32 state = seed;
    for (int f = 0; f < files; ++f) {
        QByteArrayList tokens;
        for (int t = 0; t < tokensPerFile; ++t) {
            state = state * 1103515245u + 12345u;
            tokens << vocabulary.at(int((state >> 16) % quint32(vocabulary.size())));
        }
        corpus << tokens;
    }
    return corpus;
}

// Rows "file|frame|fillers" stably sorted by the bytes of their frame text.
QStringList inFrameOrder(QStringList rows)
{
    // The key is the middle part of the row, "a * c" in "0|a * c|b". It is compared as UTF-8
    // because that is how the store holds it; QString compares UTF-16 units, which order
    // characters outside the basic plane differently. The sort must be stable: equal frames are
    // expected in the order in which they were generated.
    std::stable_sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('|'), 1, 1).toUtf8() < b.section(QLatin1Char('|'), 1, 1).toUtf8();
    });
    return rows;
}

} // namespace

// A typical test writes a corpus into the store, sets the run in the settings, builds an engine,
// runs its steps and reads the store back as text rows. The order matters: an engine takes its
// options from the settings when it is constructed, so setRun has to come first. The helpers open
// and close the store by themselves, so that it is closed whenever an engine step runs.
class TestNGramProcessor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void slotPositionSets_data();
    void slotPositionSets();
    void capturedParameters();
    void generation_data();
    void generation();
    void generationFromGivenOptions_data();
    void generationFromGivenOptions();
    void occurrencesHandedOut();
    void progress_data();
    void progress();
    void orderMatchesStoredBytes_data();
    void orderMatchesStoredBytes();
    void spillGivesSameOrderAndResults();
    void sorterOrder_data();
    void sorterOrder();
    // QtTest looks for a slot with the name of the test plus "_data", so a test shares another's
    // table by forwarding to it. A row added there runs in all the tests that forward to it and
    // has to hold for each of them.
    void countingWithoutGrams_data() { orderMatchesStoredBytes_data(); }
    void countingWithoutGrams();
    void sharesSplitByStoredText_data() { orderMatchesStoredBytes_data(); }
    void sharesSplitByStoredText();
    void incompleteOrderIsRemoved();
    void statistics_data();
    void statistics();
    void invariantSlots_data();
    void invariantSlots();
    void countsAndNoSlots();
    void emptyGrams();
    void cutFramesAreOneFrame();
    void numberText_data();
    void numberText();
    void breakDown_data();
    void breakDown();
    void breakDownWithoutSlots();
    void surplusFillersHaveNoSlot();
    void handOffsKeepStartSlots();
    void saveResults();
    void undecodableTokenFailsClearly();
    void absentTablesFailClearly();

private:
    // The file name has to be that of the store which the settings name for the engine; otherwise
    // the helpers would write and read one file and the engine another.
    QString storePath() const { return dir_->filePath(QStringLiteral("h5_db.h5")); }
    void setRun(int minSize, int maxSize, int openSlots, bool inner = false, bool noLineBreakCrossing = false);
    void writeCorpus(const Corpus &corpus);
    QStringList gramsRows();
    QStringList orderedRows();
    QStringList resultRows();
    QStringList slotRows();

    QScopedPointer<TestFolder> dir_;
};

void TestNGramProcessor::init()
{
    // Each test function, and each row of a data table, starts with a new folder, so no store,
    // database or temporary file is carried from one to the next.
    dir_.reset(new TestFolder);
    QVERIFY(dir_->isValid());
    dir_->placeWorkingFiles();
    Settings::Controllers().setValue("spinBoxMinFreq", 1);
    Settings::Controllers().setValue("spinBoxMinRange", 1);
    // The budget is static and thus shared by all engines of the process. It is set here as well
    // as in cleanup because a failed check there returns before its own reset, and the tiny budget
    // of one test would then reach the next.
    NGramProcessor::setMemoryBudget(0);
}

void TestNGramProcessor::cleanup()
{
    // Every step left the working store closed, and no temporary file of the sort stayed behind.
    QCOMPARE(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), ssize_t(0));
    // The check needs the folder's path, so it has to run before the folder object is released
    // below.
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.run")}, QDir::Files), QStringList());
    NGramProcessor::setMemoryBudget(0);
    dir_.reset();
}

// Writes the choices of the panel into the settings, the sizes as strings as a combo box would
// give them. This affects engines built afterwards; one that already exists keeps what it read.
void TestNGramProcessor::setRun(int minSize, int maxSize, int openSlots, bool inner, bool noLineBreakCrossing)
{
    Settings::Controllers().setValue("comboBoxMinGramSize", QString::number(minSize));
    Settings::Controllers().setValue("comboBoxMaxGramSize", QString::number(maxSize));
    Settings::Controllers().setValue("comboBoxSlotSize", QString::number(openSlots));
    Settings::Controllers().setValue("checkBoxInnerSlots", inner);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", noLineBreakCrossing);
}

void TestNGramProcessor::writeCorpus(const Corpus &corpus)
{
    // The file id is the position of the token list in the corpus: {{"a", "b"}, {"c"}} gives the
    // rows (0, a), (0, b), (1, c). The table is created before any token is written, so an empty
    // corpus leaves a corpus table without rows rather than no table. fillField bounds the token
    // to the width of the field.
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Corpus);
    TableWriter &writer = store.writer(StoreTable::Corpus);
    for (int f = 0; f < corpus.size(); ++f) {
        for (const QByteArray &token : corpus.at(f)) {
            CorpusEntry row;
            row.file_id = f;
            HDF5_io::fillField(row.token, kTextWidth, token);
            writer.append(row);
        }
    }
    // Closed here rather than left to the end of the scope, so that the rows are in the file and
    // the file is free before an engine opens it.
    store.close();
}

QStringList TestNGramProcessor::gramsRows()
{
    // Returns the rows in the physical order of the grams table. That is the order of generation
    // or of the frames, depending on which route the engine took, so callers ask usedRankOrder()
    // before they compare.
    QStringList rows;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    auto reader = store.reader(StoreTable::Grams);
    while (const GramEntry *row = reader->nextRow<GramEntry>())
        rows << gramText(*row);
    // The reader has to go before the store is closed, so that nothing of it still holds the file;
    // cleanup counts the open HDF5 objects and expects none.
    reader.reset();
    store.close();
    return rows;
}

QStringList TestNGramProcessor::orderedRows()
{
    // Reads the same rows as gramsRows, but by way of the stored order on s0. Comparing the two
    // shows whether that order reaches the rows of grams completely.
    QStringList rows;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    store.visitGramsInS0Order([&rows](const GramEntry &row) { rows << gramText(row); });
    store.close();
    return rows;
}

QStringList TestNGramProcessor::resultRows()
{
    QStringList rows;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    {
        // The row source works on the open store, so the inner block ends its life before close()
        // is called. One row object is filled anew by each call, and the loop ends when the source
        // returns false.
        ResultRowSource source = store.resultRows();
        ResultRow row;
        while (source(row))
            rows << resultText(row);
    }
    store.close();
    return rows;
}

QStringList TestNGramProcessor::slotRows()
{
    QStringList rows;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    {
        // Scoped for the same reason as in resultRows: the source must be gone before the store
        // closes.
        SlotResultRowSource source = store.slotResultRows();
        SlotResultRow row;
        while (source(row))
            rows << slotText(row);
    }
    store.close();
    return rows;
}

void TestNGramProcessor::slotPositionSets_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<QString>("sets");

    // A set is written as its positions without separators, which is readable because no length
    // here exceeds 5. Four positions taken two at a time give six sets, listed in ascending order.
    // Inner slots leave out the first and the last position, so length 4 keeps only positions 1
    // and 2, which form the single set "12".
    QTest::newRow("n4 k2") << 4 << 2 << false << "01 02 03 12 13 23";
    QTest::newRow("n4 k2 inner") << 4 << 2 << true << "12";
    QTest::newRow("n5 k2 inner") << 5 << 2 << true << "12 13 23";
    QTest::newRow("n4 k1 inner") << 4 << 1 << true << "1 2";
    QTest::newRow("n4 k1") << 4 << 1 << false << "0 1 2 3";
    QTest::newRow("n3 k3") << 3 << 3 << false << "012";
    // More slots than positions give no set at all, so such a length yields no frames. No slots
    // give one empty set, so that a span still yields one frame, the plain n-gram.
    QTest::newRow("k above n") << 2 << 3 << false << "";
    QTest::newRow("k above n-2 inner") << 4 << 3 << true << "";
    QTest::newRow("k0: one empty set") << 3 << 0 << false << "-";
    QTest::newRow("k0 inner: one empty set") << 3 << 0 << true << "-";
}

void TestNGramProcessor::slotPositionSets()
{
    QFETCH(int, n);
    QFETCH(int, k);
    QFETCH(bool, inner);
    QFETCH(QString, sets);
    // The sizes 1 to 5 play no part here, since the length is passed to get_open_slot_ids
    // directly; the number of slots and the inner choice come from the settings.
    setRun(1, 5, k, inner);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    QStringList got;
    for (const std::vector<int> &set : engine.get_open_slot_ids(n)) {
        QString text;
        for (int position : set)
            text += QString::number(position);
        // The dash keeps one empty set apart from no set: without it both would be joined to an
        // empty string and the k0 rows could not tell them apart.
        got << (text.isEmpty() ? QStringLiteral("-") : text);
    }
    QCOMPARE(got.join(QLatin1Char(' ')), sets);
}

void TestNGramProcessor::capturedParameters()
{
    writeCorpus(Corpus{{"a", "b", "c", "d"}});
    setRun(2, 4, 1, true);
    Settings::General().setValue("index_temp_path", dir_->filePath(QStringLiteral("temp")));
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    // Later changes of the panel do not reach the engine of a Start: its frames are those of lengths
    // 2 to 4 with one inner slot.
    setRun(1, 5, 3, false);
    engine.create_ngrams_table();
    // Length 2 has no inner position and adds nothing. Length 3 gives "a * c" and "b * d", length
    // 4 gives "a * c d" and "a b * d". They are listed in frame order, as ranked frames are
    // written, not in the order of generation, which would put "b * d" second.
    QCOMPARE(gramsRows(), QStringList({"0|a * c|b", "0|a * c d|b", "0|a b * d|c", "0|b * d|c"}));
    QCOMPARE(engine.index_temp_path, dir_->filePath(QStringLiteral("temp")));
}

// The expected rows are written in the order of generation, and the tests sort them by frame text
// where the engine ranks its frames. New rows must keep to that order, because the sort is stable
// and shows the sequence of equal frames.
void TestNGramProcessor::generation_data()
{
    QTest::addColumn<Corpus>("corpus");
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("openSlots");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<bool>("noLineBreakCrossing");
    QTest::addColumn<QStringList>("rows");

    // One span of four tokens. With one slot it gives four frames, with two slots six; each moves
    // the tokens at the open positions into the filler part, in their order of position.
    const Corpus middle{{"in", "the", "middle", "of"}};
    QTest::newRow("k1") << middle << 4 << 4 << 1 << false << false
                        << QStringList{"0|* the middle of|in", "0|in * middle of|the", "0|in the * of|middle",
                                       "0|in the middle *|of"};
    QTest::newRow("k1 inner") << middle << 4 << 4 << 1 << true << false
                              << QStringList{"0|in * middle of|the", "0|in the * of|middle"};
    QTest::newRow("k2") << middle << 4 << 4 << 2 << false << false
                        << QStringList{"0|* * middle of|in the", "0|* the * of|in middle", "0|* the middle *|in of",
                                       "0|in * * of|the middle", "0|in * middle *|the of", "0|in the * *|middle of"};
    QTest::newRow("k2 inner n5") << Corpus{{"a", "b", "c", "d", "e"}} << 5 << 5 << 2 << true << false
                                 << QStringList{"0|a * * d e|b c", "0|a * c * e|b d", "0|a b * * e|c d"};
    // Generation order: length, then span start, then slot set.
    QTest::newRow("no slots, lengths 1 to 2") << Corpus{{"a", "b", "c"}} << 1 << 2 << 0 << false << false
                                              << QStringList{"0|a|", "0|b|", "0|c|", "0|a b|", "0|b c|"};
    // Lengths 1 and 2 cannot hold three slots. Length 3 has two spans and one slot set each,
    // length 4 one span and four sets, together six rows. Length 5 does not fit into four tokens.
    QTest::newRow("lengths 1 to 5, three slots: lengths 3 to 5 only")
        << Corpus{{"a", "b", "c", "d"}} << 1 << 5 << 3 << false << false
        << QStringList{"0|* * *|a b c",   "0|* * *|b c d",   "0|* * * d|a b c",
                       "0|* * c *|a b d", "0|* b * *|a c d", "0|a * * *|b c d"};
    // Three inner slots need three positions between the first and the last, so length 5 is the
    // shortest that gives a frame.
    QTest::newRow("lengths 1 to 5, three inner slots: length 5 only")
        << Corpus{{"a", "b", "c", "d", "e"}} << 1 << 5 << 3 << true << false << QStringList{"0|a * * * e|b c d"};
    // The pair "b c" would be a span of neighbouring rows in the corpus table, but its tokens
    // belong to different files, so it must not appear.
    QTest::newRow("no span across files")
        << Corpus{{"a", "b"}, {"c", "d"}} << 2 << 2 << 0 << false << false << QStringList{"0|a b|", "1|c d|"};
    // Of the five pairs, the three that contain a line feed are left out, also the one that merely
    // ends with it.
    QTest::newRow("line feed token: spans skipped")
        << Corpus{{"a", "b", "\n", "c", "d", "\n"}} << 2 << 2 << 0 << false << true << QStringList{"0|a b|", "0|c d|"};
    QTest::newRow("line feed token, option off: spans kept")
        << Corpus{{"a", "\n", "b"}} << 2 << 2 << 0 << false << false << QStringList{"0|a \n|", "0|\n b|"};
    QTest::newRow("fewer tokens than the minimum length")
        << Corpus{{"a", "b"}} << 3 << 3 << 0 << false << false << QStringList();
    // No tokens are no error: the step is expected to leave grams and its order in place, both
    // empty.
    QTest::newRow("empty corpus") << Corpus{} << 1 << 3 << 1 << false << false << QStringList();
}

void TestNGramProcessor::generation()
{
    QFETCH(Corpus, corpus);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, openSlots);
    QFETCH(bool, inner);
    QFETCH(bool, noLineBreakCrossing);
    QFETCH(QStringList, rows);
    writeCorpus(corpus);
    setRun(minSize, maxSize, openSlots, inner, noLineBreakCrossing);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    // Ranked frames are written to grams in their order; the store's own sort leaves grams in
    // generation order.
    QCOMPARE(gramsRows(), engine.usedRankOrder() ? inFrameOrder(rows) : rows);
    // The order holds the same rows, ascending by frame text.
    QCOMPARE(orderedRows(), inFrameOrder(rows));
}

void TestNGramProcessor::generationFromGivenOptions_data()
{
    generation_data();
}

void TestNGramProcessor::generationFromGivenOptions()
{
    // An engine made with options takes nothing from the settings store, which here names other
    // lengths and slots and a store in a folder that does not exist.
    QFETCH(Corpus, corpus);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, openSlots);
    QFETCH(bool, inner);
    QFETCH(bool, noLineBreakCrossing);
    QFETCH(QStringList, rows);
    writeCorpus(corpus);
    RunOptions options;
    options.minSize = minSize;
    options.maxSize = maxSize;
    options.openSlots = openSlots;
    options.innerSlots = inner;
    options.noLineBreakCrossing = noLineBreakCrossing;
    // The joining character has to be a blank, because the expected frames and filler lists are
    // written with blanks.
    options.joiningCharacter = QStringLiteral(" ");
    options.tempPath = dir_->path();
    options.storePath = storePath();
    options.databasePath = dir_->filePath(QStringLiteral("sqlite_db.db"));
    // A decoy: sizes, slots and both switches differ from the options, so an engine that looked at
    // the settings for any of the switches would give other rows.
    setRun(1, 1, 0, !inner, !noLineBreakCrossing);
    // The folder "missing" does not exist, so a step that took the store path from the settings
    // could not find its tables.
    Settings::General().setValue("h5_db", dir_->filePath(QStringLiteral("missing/h5_db.h5")));
    NGramProcessor engine(options, nullptr);
    QVERIFY2(engine.create_ngrams_table(), qPrintable(engine.errorString()));
    QCOMPARE(gramsRows(), engine.usedRankOrder() ? inFrameOrder(rows) : rows);
    // The next step finds the same store.
    QVERIFY2(engine.store_ngram_results(), qPrintable(engine.errorString()));
}

void TestNGramProcessor::occurrencesHandedOut()
{
    // The lazy sequence gives the texts whole, before the store's cut.
    const QByteArray longToken(100, 'x');
    writeCorpus(Corpus{{"a", longToken, "b"}, {"c", "d", "e"}});
    setRun(3, 3, 1);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    QSignalSpy progress(&engine, &NGramProcessor::progressSignal);
    QStringList got;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // Called directly, the function works on a store that the caller has opened and closes again,
    // and it is told the number of corpus rows. The callback gets one call per occurrence, with
    // the file, the frame and the fillers.
    engine.get_ngram_new(qint64(store.rowCount(StoreTable::Corpus)), store,
                         [&got](qint32 file, const QByteArray &s0, const QByteArray &se) {
                             got << QString::number(file) + QLatin1Char('|') + QString::fromUtf8(s0) +
                                        QLatin1Char('|') + QString::fromUtf8(se);
                         });
    store.close();
    const QString x = QString::fromLatin1(longToken);
    // Each file has three tokens and thus one span of length 3, with three places for the slot:
    // six occurrences. The spans that would run from the first file into the second are not handed
    // out.
    QCOMPARE(got, QStringList({"0|* " + x + " b|a", "0|a * b|" + x, "0|a " + x + " *|b", "1|* d e|c", "1|c * e|d",
                               "1|c d *|e"}));
    QCOMPARE(progress.first().first().toInt(), 0);
    QCOMPARE(progress.last().first().toInt(), 100);
}

// The lists fit a total of tokens times lengths, not the number of spans that fit. Three tokens of
// length 3 have one span, reported as 1 of 3, or 33. Five tokens of lengths 1 to 2 have 5 + 4 = 9
// spans, reported as 10 to 90 of a total of 10. A 0 opens and an extra 100 closes each list.
void TestNGramProcessor::progress_data()
{
    QTest::addColumn<int>("tokens");
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QList<int>>("emitted");

    QTest::newRow("1000 tokens, lengths 2 to 3")
        << 1000 << 2 << 3 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    QTest::newRow("3 tokens, length 3") << 3 << 3 << 3 << QList<int>{0, 33, 100};
    QTest::newRow("6 tokens, length 1") << 6 << 1 << 1 << QList<int>{0, 16, 33, 50, 66, 83, 100, 100};
    QTest::newRow("5 tokens, lengths 1 to 2") << 5 << 1 << 2 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // Fifteen spans are more than ten steps of 10 percent: the value reaches 100 at the tenth
    // span, stays there for the other five, and the closing 100 follows. The percentage may
    // therefore repeat but must not pass 100.
    QTest::newRow("15 tokens, length 1") << 15 << 1 << 1 << QList<int>{0,  10,  20,  30,  40,  50,  60,  70, 80,
                                                                       90, 100, 100, 100, 100, 100, 100, 100};
    // Where no span fits, or there is no token, the progress still goes from 0 to 100, so the bar
    // does not stay at its start.
    QTest::newRow("2 tokens, length 3") << 2 << 3 << 3 << QList<int>{0, 100};
    QTest::newRow("empty corpus") << 0 << 1 << 3 << QList<int>{0, 100};
}

void TestNGramProcessor::progress()
{
    QFETCH(int, tokens);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(QList<int>, emitted);
    // Spans across files are counted too.
    QByteArrayList first;
    // The tokens are halved between two files. With three tokens the first file gets one and the
    // second two, so the only span of length 3 crosses the border and yields no frame, yet its 33
    // is expected.
    QByteArrayList second;
    for (int i = 0; i < tokens; ++i)
        (i < tokens / 2 ? first : second) << QByteArray::number(i % 7);
    writeCorpus(Corpus{first, second});
    // One open slot gives several frames per span, for example three at length 3, but the expected
    // percentages depend on spans alone.
    setRun(minSize, maxSize, 1);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    QSignalSpy spy(&engine, &NGramProcessor::progressSignal);
    engine.create_ngrams_table();
    QList<int> got;
    for (const QList<QVariant> &signal : spy)
        got << signal.first().toInt();
    QCOMPARE(got, emitted);
}

// The last column says whether the ranks of the tokens can order the frames. It is part of the
// expectation, so that a corpus meant for one route does not pass unnoticed by the other.
void TestNGramProcessor::orderMatchesStoredBytes_data()
{
    QTest::addColumn<Corpus>("corpus");
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("openSlots");
    QTest::addColumn<bool>("rankOrder");

    // Bytes, not letters, decide: "B" (0x42) comes before "a" (0x61), and "é" (0xC3 first) after
    // "z". The blank (0x20) lies below the letters and digits, so a frame "a z" comes before "ab",
    // although a comparison without the blank would say otherwise.
    QTest::newRow("prefixes, non-ASCII, upper case")
        << generatedCorpus(3, 60, {"a", "ab", "abc", "b", "B", "é", "ée", "z", "ß", "日本", "0"}, 7) << 1 << 4 << 2
        << true;
    // A token "*" looks like an open slot in the frame text. "* a" can come from the token or from
    // a slot, and both are the same stored text, so they have to sort as equals.
    QTest::newRow("token *") << generatedCorpus(2, 50, {"*", "a", "**", "*a", "b"}, 3) << 2 << 4 << 1 << true;
    QTest::newRow("tokens with quotes and backslashes")
        << generatedCorpus(2, 40, {"\"q\"", "back\\slash", "'", "a"}, 5) << 2 << 3 << 1 << true;
    // Texts past the field width: cut inside a token, right after a blank, right at a token's end,
    // and before a two-byte letter that straddles the cut.
    QTest::newRow("cut frame texts")
        << generatedCorpus(2, 40, {QByteArray(63, 'a'), QByteArray(64, 'a'), QByteArray(62, 'a') + "éé", "ab", "b"}, 9)
        << 2 << 4 << 1 << true;
    // Without slots, whole tokens fill the field. Three tokens of 41 bytes and two blanks take 125
    // of the 128 bytes, the next blank makes 126, and a fourth token is cut after two bytes.
    QTest::newRow("cut frame texts, no slots")
        << generatedCorpus(1, 60, {QByteArray(40, 'x'), QByteArray(41, 'x'), "y", QByteArray(39, 'x') + "ü"}, 11) << 3
        << 5 << 0 << true;
    // Filler lists past the field width: the last filler cut (once into a string that is also a
    // token, once before a two-byte letter) or left out, as the statistics of stored rows see them.
    QTest::newRow("cut filler lists")
        << generatedCorpus(2, 60, {QByteArray(70, 'a'), QByteArray(57, 'a'), QByteArray(63, 'b') + "éé", "c", "d"}, 29)
        << 3 << 4 << 2 << true;
    // Two fillers of 60 bytes, each followed by a blank, take 122 of the 128 bytes. A third filler
    // of 5 bytes still fits, at 127, while one of 7 bytes loses its last byte.
    QTest::newRow("cut filler lists, three slots")
        << generatedCorpus(2, 60, {QByteArray(60, 'a'), QByteArray(7, 'a'), QByteArray(5, 'a'), "c", "d"}, 31) << 3 << 5
        << 3 << true;
    // Tokens that the rank keys cannot order: a blank or a control character inside, or empty.
    QTest::newRow("token with a blank") << generatedCorpus(2, 40, {"a b", "a", "b", "c"}, 13) << 1 << 3 << 1 << false;
    // A tab (0x09) lies below the blank that joins tokens. By token, "a" comes before "a\tb", but
    // in a frame "a" is followed by a blank, so "a\tb ..." comes before "a ...". The order of
    // tokens therefore does not give the order of the texts.
    QTest::newRow("token with a tab") << generatedCorpus(2, 40, {"a\tb", "a", "b"}, 17) << 1 << 3 << 1 << false;
    QTest::newRow("empty token") << generatedCorpus(2, 40, {"", "a", "b"}, 19) << 1 << 3 << 1 << false;
}

void TestNGramProcessor::orderMatchesStoredBytes()
{
    QFETCH(Corpus, corpus);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, openSlots);
    QFETCH(bool, rankOrder);
    writeCorpus(corpus);
    setRun(minSize, maxSize, openSlots);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    // Checked before the comparison, so that a row proves the route it was written for and not the
    // fallback, which would agree with the store's sort by nature.
    QCOMPARE(engine.usedRankOrder(), rankOrder);
    // Kept in memory because buildGramsOrder below builds the order anew in the same store;
    // afterwards the engine's own order can no longer be read.
    const QStringList engineOrder = orderedRows();
    QCOMPARE(engineOrder.size(), gramsRows().size());

    // The store's own sort compares the stored bytes and keeps equal texts in stored order: the
    // engine's order must be that very sequence.
    {
        WorkingStore store(storePath());
        // Append keeps the existing tables: the grams that the engine wrote are the input of the
        // store's sort.
        store.open(WorkingStore::Mode::Append);
        store.buildGramsOrder(dir_->path());
        store.close();
    }
    QCOMPARE(engineOrder, orderedRows());
}

void TestNGramProcessor::countingWithoutGrams()
{
    QFETCH(Corpus, corpus);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, openSlots);
    QFETCH(bool, rankOrder);
    writeCorpus(corpus);
    setRun(minSize, maxSize, openSlots);
    // This engine gives the reference by way of grams. Everything needed from it is read before
    // the second engine runs, since both write to the same store.
    NGramProcessor twoSteps(nullptr);
    QVERIFY(twoSteps.create_ngrams_table() && twoSteps.store_ngram_results());
    const QStringList results = resultRows();
    QVERIFY(!results.isEmpty());
    // The break-down of every frame (and of one that never occurs) from grams.
    QStringList frames;
    for (const QString &row : results)
        frames << row.section(QLatin1Char('|'), 0, 0);
    // A frame that does not occur is asked for too, so that the search without grams has to agree
    // with the one in grams on an empty answer as well.
    frames << QStringLiteral("no such * frame");
    QList<QStringList> breakDowns;
    for (const QString &frame : frames) {
        QVERIFY(twoSteps.store_slot_results(frame));
        breakDowns << slotRows();
    }

    // One step, with the sorted occurrences counted straight from the sort (or, where the ranks
    // cannot order them, through grams): the same results, and grams only where it was needed.
    NGramProcessor oneStep(nullptr);
    // The callback has to be called exactly once in a run, on both routes.
    int counting = 0;
    QVERIFY2(oneStep.count_ngrams([&counting] { ++counting; }), qPrintable(oneStep.errorString()));
    QCOMPARE(counting, 1);
    QCOMPARE(oneStep.usedRankOrder(), rankOrder);
    QCOMPARE(resultRows(), results);
    QCOMPARE(oneStep.ngram_types, twoSteps.ngram_types);
    QCOMPARE(oneStep.ngram_tokens, twoSteps.ngram_tokens);
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The two-step engine has left grams in the store, so the one-step run must also remove the
    // table where it does not need it. Otherwise a later break-down could read the grams of an
    // earlier run.
    QCOMPARE(store.hasTable(StoreTable::Grams), !rankOrder);
    store.close();
    // Without grams, a break-down finds the frame's occurrences on the token ids: the same rows.
    for (int i = 0; i < frames.size(); ++i) {
        QVERIFY2(oneStep.store_slot_results(frames.at(i)), qPrintable(oneStep.errorString()));
        QVERIFY2(slotRows() == breakDowns.at(i), qPrintable(frames.at(i)));
    }
}

void TestNGramProcessor::spillGivesSameOrderAndResults()
{
    // Two slots have 3, 6 and 10 places at lengths 3, 4 and 5, and 500 tokens hold 498, 497 and
    // 496 spans. That is 1494 + 2982 + 4960 = 9436 occurrences per file and 37,744 in four files,
    // which the budget below has to be too small for.
    writeCorpus(generatedCorpus(4, 500, {"a", "b", "c", "d", "e", "f", "g", "hh", "*"}, 23));
    setRun(3, 5, 2);
    NGramProcessor inMemory(nullptr);
    inMemory.create_ngrams_table();
    inMemory.store_ngram_results();
    const QStringList order = orderedRows();
    const QStringList results = resultRows();
    // Guards the comparison: two nearly empty results would be equal without showing anything.
    QVERIFY(results.size() > 100);

    // About 38,000 occurrences against room for about 170 at once: hundreds of runs, merged in
    // stages.
    NGramProcessor::setMemoryBudget(16 * 1024);
    // Runs with the same corpus and settings and replaces the tables of the first engine, whose
    // rows were read into lists above.
    NGramProcessor spilled(nullptr);
    spilled.create_ngrams_table();
    spilled.store_ngram_results();
    QVERIFY(spilled.usedRankOrder());
    QCOMPARE(orderedRows(), order);
    QCOMPARE(resultRows(), results);
    QCOMPARE(spilled.ngram_types, inMemory.ngram_types);
    QCOMPARE(spilled.ngram_tokens, inMemory.ngram_tokens);
}

// A record is a row of 64-bit key words, with the given number of bits used from the top of each,
// and a tail. The tail can share the last key word if both fit: 20 + 22 = 42 and 9 + 30 = 39 bits
// do, 50 + 22 = 72 do not, and then it takes a word of its own.
void TestNGramProcessor::sorterOrder_data()
{
    QTest::addColumn<QVector<int>>("keyBits");
    QTest::addColumn<int>("tailBits");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("packed");
    QTest::newRow("one word, tail in its low bits") << QVector<int>{20} << 22 << (1 << 24) << true;
    QTest::newRow("one word, spilled") << QVector<int>{20} << 22 << 2048 << true;
    QTest::newRow("two words, tail in the second") << QVector<int>{64, 9} << 30 << (1 << 24) << true;
    QTest::newRow("no room: a word of its own") << QVector<int>{50} << 22 << (1 << 24) << false;
    QTest::newRow("no room, spilled") << QVector<int>{64, 50} << 22 << 4096 << false;
}

void TestNGramProcessor::sorterOrder()
{
    // Records come out ascending in all words, whatever the sorter keeps them as and however many
    // pieces and runs it sorts them in; equal keys keep the order of their tails.
    QFETCH(QVector<int>, keyBits);
    QFETCH(int, tailBits);
    QFETCH(int, budget);
    QFETCH(bool, packed);
    FrameSorter sorter(std::vector<int>(keyBits.begin(), keyBits.end()), tailBits, std::size_t(budget), dir_->path());
    QCOMPARE(sorter.packed(), packed);
    // The count is that of the records as handed in and out, with the tail as a word of its own,
    // even where the sorter packs the tail into a key word.
    QCOMPARE(sorter.words(), keyBits.size() + 1);
    std::vector<std::vector<quint64>> records;
    quint64 state = 5;
    for (quint64 tail = 0; tail < 3000; ++tail) {
        std::vector<quint64> record;
        for (int bits : keyBits) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Few distinct keys, so that many are equal.
            const quint64 value = (state >> 61) * 0x9E3779B97F4A7C15ULL;
            // The top three bits of the state leave at most eight values, spread over the word by
            // the product. The two shifts then keep the upper bits of the key and clear the rest,
            // as the sorter's key layout demands. A width of 0 is handled apart because shifting a
            // 64-bit value by 64 is undefined.
            record.push_back(bits == 0 ? 0 : (value >> (64 - bits)) << (64 - bits));
        }
        // The tails stay below 3000 and so fit in 12 bits; shifted by the remaining bits they fill
        // the upper part of the tail without leaving it. For 22 bits the largest is 2999 * 1024 =
        // 3,070,976, below 4,194,304.
        record.push_back(tail << (tailBits - 12)); // ascending, in the tail's bits
        sorter.add(record.data());
        records.push_back(record);
    }
    sorter.finish();
    // Vectors compare word by word from the front, so the keys decide and the tail comes last. All
    // tails differ, which makes the expected sequence unique and shows the order among equal keys.
    std::sort(records.begin(), records.end());
    std::vector<std::vector<quint64>> sorted;
    while (const quint64 *r = sorter.next())
        sorted.emplace_back(r, r + sorter.words());
    QCOMPARE(sorter.records(), quint64(records.size()));
    QVERIFY(sorted == records);
    // The 3000 records take at least 24,000 bytes at one word each, more than the small budgets of
    // 2048 and 4096 and far less than 1 << 24. The limit between them separates the rows that must
    // spill from those that must not.
    QCOMPARE(sorter.spilledRuns() > 0, budget < 65536);
}

void TestNGramProcessor::sharesSplitByStoredText()
{
    // A run split in shares counts in each the frames whose stored text hashes to it (worked out
    // from the tokens' bytes where the ranks order the run): together every frame once, each
    // where its stored text (cut or not) says.
    QFETCH(Corpus, corpus);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, openSlots);
    writeCorpus(corpus);
    setRun(minSize, maxSize, openSlots);
    NGramProcessor whole(nullptr);
    QVERIFY(whole.count_ngrams([] {}));
    // Read now, because each of the shares below writes its results over these.
    QStringList wholeRows = resultRows();
    QStringList sharedRows;
    for (int index = 0; index < 3; ++index) {
        // read() takes the options from the settings that setRun has just written, so the shares
        // differ from the whole run in nothing but the share.
        RunOptions options = RunOptions::read();
        options.share = FrameShare{index, 3};
        NGramProcessor share(options);
        QVERIFY2(share.count_ngrams([] {}), qPrintable(share.errorString()));
        for (const QString &row : resultRows()) {
            // The hash has to be taken over the bytes of the stored text without padding, so the
            // frame's own length is passed on and not the width of the field.
            const QByteArray frame = row.section(QLatin1Char('|'), 0, 0).toUtf8();
            QVERIFY2(options.share.holds(frame.constData(), std::size_t(frame.size())), qPrintable(row));
            sharedRows << row;
        }
    }
    // The shares come one after another and are not in the order of the whole run, so both lists
    // are sorted. Duplicates are kept: a frame counted in two shares would make the lists differ,
    // as would a missing one.
    wholeRows.sort();
    sharedRows.sort();
    QCOMPARE(sharedRows, wholeRows);
}

void TestNGramProcessor::incompleteOrderIsRemoved()
{
    writeCorpus(Corpus{{"a", "b", "c"}});
    setRun(1, 1, 0);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Append);
    QVERIFY(store.hasGramsOrder());
    // An order that misses rows, or whose writer fails part-way, never counts as built.
    GramEntry row{};
    // One row is written where grams has three. The count is what gives the order away as
    // incomplete, and the attribute of a built order must not survive the attempt.
    QVERIFY_EXCEPTION_THROWN(store.writeGramsOrder([&row](TableWriter &out) { out.append(row); }), StoreError);
    QVERIFY(!store.hasGramsOrder());
    // An exception of the writer has to reach the caller with its own type, not turned into a
    // StoreError.
    QVERIFY_EXCEPTION_THROWN(store.writeGramsOrder([](TableWriter &) { throw std::runtime_error("disk full"); }),
                             std::runtime_error);
    QVERIFY(!store.hasGramsOrder());
    // Failed attempts at the order must leave grams itself whole: its three rows are the three
    // tokens as n-grams of length 1.
    QCOMPARE(store.rowCount(StoreTable::Grams), hsize_t(3));
    store.close();
}

// The third number is distinct fillers by occurrences, the fourth the entropy of the fillers
// divided by the logarithm of the number of distinct fillers. For a, a, b that is 2/3, and with
// shares of 2/3 and 1/3 an entropy of 0.918 bits, divided by log2(2) = 1.
void TestNGramProcessor::statistics_data()
{
    QTest::addColumn<Corpus>("corpus");
    QTest::addColumn<QString>("row");

    // One open slot; each occurrence of p * q stands alone, the fillers in the files as given.
    QTest::newRow("a a b in two files") << Corpus{{"p", "a", "q", "p", "a", "q"}, {"p", "b", "q"}}
                                        << "p * q|3|2|0.6666666666666666|0.9182958340544896";
    QTest::newRow("a a b b") << Corpus{{"p", "a", "q", "p", "a", "q", "p", "b", "q", "p", "b", "q"}}
                             << "p * q|4|1|0.5|1.0";
    // Shows the division in the entropy: three equally frequent fillers have log2(3), about 1.585
    // bits, and divided by the same value that is 1.0.
    QTest::newRow("a b c") << Corpus{{"p", "a", "q"}, {"p", "b", "q"}, {"p", "c", "q"}} << "p * q|3|3|1.0|1.0";
    // The shares 3/4 and 1/4 give 0.75 * 0.415 + 0.25 * 2 = 0.811 bits; two distinct fillers in
    // four occurrences give 0.5, the same as for a, a, b, b, so the two numbers vary
    // independently.
    QTest::newRow("x x x y") << Corpus{{"p", "x", "q", "p", "x", "q", "p", "x", "q", "p", "y", "q"}}
                             << "p * q|4|1|0.5|0.8112781244591328";
}

void TestNGramProcessor::statistics()
{
    QFETCH(Corpus, corpus);
    QFETCH(QString, row);
    writeCorpus(corpus);
    setRun(3, 3, 1);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    // Created after the first step, so that it records the signals of the statistics alone: busy
    // on, then busy off.
    QSignalSpy busy(&engine, &NGramProcessor::progressBusySignal);
    engine.store_ngram_results();
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy.at(0).first().toBool(), true);
    QCOMPARE(busy.at(1).first().toBool(), false);
    const QStringList rows = resultRows();
    QVERIFY2(rows.contains(row), qPrintable(rows.join(QLatin1Char('\n'))));
    // Rows in ascending byte order of the frame text, each frame once.
    QStringList grams;
    for (const QString &r : rows)
        grams << r.section(QLatin1Char('|'), 0, 0);
    QStringList sorted = grams;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    // Comparing the rows with their own sorted list without duplicates checks both rules at once:
    // a frame out of order or listed twice makes the two differ.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QCOMPARE(grams, sorted);
}

void TestNGramProcessor::invariantSlots_data()
{
    QTest::addColumn<Corpus>("corpus");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("openSlots");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("row");

    QTest::newRow("one slot, always the same filler: dropped")
        << Corpus{{"p", "a", "q", "p", "a", "q"}} << 3 << 1 << "p * q" << QString();
    // Slot 1 has the filler "a" both times, slot 2 has "c" and "d". An invariant slot keeps its
    // place in the list but has no number, so the text is an empty entry, a blank and "1.0". The
    // leading blank tells which slot the number belongs to.
    QTest::newRow("two slots, the first invariant")
        << Corpus{{"p", "a", "c", "q", "p", "a", "d", "q"}} << 4 << 2 << "p * * q"
        << "p * * q|2|1| 1.0| 1.0";
    // Empty entries on both sides of the second slot leave a blank before and after its number, so
    // the text must not be trimmed.
    QTest::newRow("three slots, only the second varies")
        << Corpus{{"p", "a", "c", "e", "q", "p", "a", "d", "e", "q"}} << 5 << 3 << "p * * * q"
        << "p * * * q|2|1| 1.0 | 1.0 ";
}

void TestNGramProcessor::invariantSlots()
{
    QFETCH(Corpus, corpus);
    QFETCH(int, n);
    QFETCH(int, openSlots);
    QFETCH(QString, frame);
    QFETCH(QString, row);
    writeCorpus(corpus);
    setRun(n, n, openSlots);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    const QStringList rows = resultRows();
    QStringList found;
    for (const QString &r : rows) {
        if (r.section(QLatin1Char('|'), 0, 0) == frame)
            found << r;
    }
    // An empty expectation stands for a frame that must be absent: its only slot is invariant, so
    // there is no row for it at all.
    QCOMPARE(found, row.isEmpty() ? QStringList() : QStringList{row});
    qint64 tokens = 0;
    for (const QString &r : rows)
        tokens += r.section(QLatin1Char('|'), 1, 1).toLongLong();
    // The totals cover the rows that were written. Frames dropped for their invariant slots count
    // neither as types nor as tokens.
    QCOMPARE(engine.ngram_types, qint64(rows.size()));
    QCOMPARE(engine.ngram_tokens, tokens);
}

void TestNGramProcessor::countsAndNoSlots()
{
    // Without open openSlots every distinct n-gram gets a row, also those that occur once.
    writeCorpus(Corpus{{"a", "b", "a", "b"}, {"a", "b", "c"}});
    setRun(1, 2, 0);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    // The files have 4 and 3 tokens, thus 7 single tokens and 3 + 2 = 5 pairs, which together are
    // the 12 tokens expected below. The statistics are empty because there is no slot to describe.
    QCOMPARE(resultRows(), QStringList({"a|3|2||", "a b|3|2||", "b|3|2||", "b a|1|1||", "b c|1|1||", "c|1|1||"}));
    QCOMPARE(engine.ngram_types, qint64(6));
    QCOMPARE(engine.ngram_tokens, qint64(12));
}

void TestNGramProcessor::emptyGrams()
{
    // Two tokens have no span of length 3. The statistics must cope with empty grams, leave an
    // empty result table and still switch the busy state on and off.
    writeCorpus(Corpus{{"a", "b"}});
    setRun(3, 3, 1);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    QSignalSpy busy(&engine, &NGramProcessor::progressBusySignal);
    engine.store_ngram_results();
    QCOMPARE(resultRows(), QStringList());
    QCOMPARE(engine.ngram_types, qint64(0));
    QCOMPARE(engine.ngram_tokens, qint64(0));
    QCOMPARE(busy.size(), 2);
}

void TestNGramProcessor::cutFramesAreOneFrame()
{
    // Two frames whose texts agree in their first 128 bytes are stored alike: one frame, whatever
    // the order route. The cut falls inside the third token.
    const QByteArray a(60, 'a');
    const QByteArray b(60, 'b');
    writeCorpus(Corpus{{a, b, "cccccccc1"}, {a, b, "cccccccc2"}, {a, b, "cccccc"}});
    setRun(3, 3, 0);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    // The three last tokens are different and so have different ranks, yet their frames are one
    // after the cut. The check makes sure that the ranked route is the one that has to join them.
    QVERIFY(engine.usedRankOrder());
    engine.store_ngram_results();
    // 60 + 1 + 60 + 1 bytes leave 6 of 128 for the last token. The third file's "cccccc" fits
    // exactly, and the other two are cut to it.
    const QString stored = QString::fromLatin1(a + ' ' + b + ' ' + "cccccc");
    QCOMPARE(resultRows(), QStringList{stored + "|3|3||"});

    // The break-down of the frame as shown finds all three.
    setRun(3, 3, 1);
    NGramProcessor slotted(nullptr);
    slotted.create_ngrams_table();
    slotted.store_ngram_results();
    // Here the varying token is in the slot, so the frame is 123 bytes long and is not cut. The
    // fillers are stored on their own and keep their full text, so they stay three.
    slotted.store_slot_results(QString::fromLatin1(a + ' ' + b + " *"));
    QCOMPARE(slotRows(), QStringList({"0|cccccccc1|1|1", "0|cccccccc2|1|1", "0|cccccc|1|1"}));
}

// The texts are the shortest digits that give the same double when read back. A whole number keeps
// ".0", and values below 0.0001 are written with an exponent of at least two digits.
void TestNGramProcessor::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("1.0") << 1.0 << QByteArray("1.0");
    QTest::newRow("0.5") << 0.5 << QByteArray("0.5");
    QTest::newRow("2/3") << 2.0 / 3.0 << QByteArray("0.6666666666666666");
    QTest::newRow("0.3") << 0.3 << QByteArray("0.3");
    QTest::newRow("0.0001") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("4e-05") << 4e-05 << QByteArray("4e-05");
    QTest::newRow("1.5e-05") << 1.5e-05 << QByteArray("1.5e-05");
    // The next double above 1. Rounding to fewer digits would turn it into "1.0", so it needs all
    // 17 digits.
    QTest::newRow("just above 1") << 1.0000000000000002 << QByteArray("1.0000000000000002");
}

void TestNGramProcessor::numberText()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(FrameStatistics::numberText(value)), text);
}

void TestNGramProcessor::breakDown_data()
{
    QTest::addColumn<Corpus>("corpus");
    QTest::addColumn<int>("openSlots");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<qint64>>("types");
    QTest::addColumn<QList<qint64>>("tokens");

    QTest::newRow("in the * of") << Corpus{{"in", "the", "middle", "of"},
                                           {"in", "the", "middle", "of", "in", "the", "end", "of"}}
                                 << 1 << "in the * of" << QStringList{"0|middle|2|2", "0|end|1|1"} << QList<qint64>{2}
                                 << QList<qint64>{3};
    // The rows come in the order in which the fillers are first met, across the slots: "in" and
    // "middle", then "end", then "on". Each slot has two distinct fillers and three occurrences,
    // and "middle" is found in two files, "in" in one.
    QTest::newRow("* the * of") << Corpus{{"in", "the", "middle", "of", "in", "the", "end", "of"},
                                          {"on", "the", "middle", "of"}}
                                << 2 << "* the * of" << QStringList{"0|in|2|1", "1|middle|2|2", "1|end|1|1", "0|on|1|1"}
                                << QList<qint64>{2, 2} << QList<qint64>{3, 3};
    QTest::newRow("quotes, backslashes, non-ASCII letters")
        << Corpus{{"\"quoted\"", "x", "back\\slash", "ünï"}, {"\"quoted\"", "y", "back\\slash", "ünï"}} << 1
        << "\"quoted\" * back\\slash ünï" << QStringList{"0|x|1|1", "0|y|1|1"} << QList<qint64>{2} << QList<qint64>{2};
    // An unknown frame is no failure. There is still one count per open slot, each 0, unlike a run
    // without slots, where the lists are empty.
    QTest::newRow("no such frame") << Corpus{{"in", "the", "middle", "of"}} << 2 << "in * * x" << QStringList()
                                   << QList<qint64>{0, 0} << QList<qint64>{0, 0};
}

void TestNGramProcessor::breakDown()
{
    QFETCH(Corpus, corpus);
    QFETCH(int, openSlots);
    QFETCH(QString, value);
    QFETCH(QStringList, rows);
    QFETCH(QList<qint64>, types);
    QFETCH(QList<qint64>, tokens);
    writeCorpus(corpus);
    setRun(4, 4, openSlots);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    QSignalSpy busy(&engine, &NGramProcessor::progressBusySignal);
    engine.store_slot_results(value);
    // The break-down does not touch the busy state, so no signal may arrive between the creation
    // of the spy and this line.
    QCOMPARE(busy.size(), 0);
    QCOMPARE(slotRows(), rows);
    QCOMPARE(QList<qint64>(engine.ngram_slot_types.begin(), engine.ngram_slot_types.end()), types);
    QCOMPARE(QList<qint64>(engine.ngram_slot_tokens.begin(), engine.ngram_slot_tokens.end()), tokens);
}

void TestNGramProcessor::breakDownWithoutSlots()
{
    writeCorpus(Corpus{{"a", "b", "a", "b"}});
    setRun(2, 2, 0);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    // The frame exists, but there is no slot to break down, so the step gives no rows and no
    // counts.
    engine.store_slot_results(QStringLiteral("a b"));
    QCOMPARE(slotRows(), QStringList());
    QVERIFY(engine.ngram_slot_types.empty());
    QVERIFY(engine.ngram_slot_tokens.empty());
}

void TestNGramProcessor::surplusFillersHaveNoSlot()
{
    // A token with a blank in the slot splits into two fillers; the second has no slot.
    writeCorpus(Corpus{{"p", "a b", "q", "p", "c", "q"}});
    setRun(3, 3, 1);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    // The blank inside "a b" rules out the ranks, so the surplus filler is tested on the route
    // through grams.
    QVERIFY(!engine.usedRankOrder());
    engine.store_ngram_results();
    // The statistics treat the surplus alike: the slot has the fillers "a" and "c", two distinct
    // ones in two occurrences. The "b" adds neither a column nor a count.
    QVERIFY(resultRows().contains(QStringLiteral("p * q|2|1|1.0|1.0")));
    engine.store_slot_results(QStringLiteral("p * q"));
    QCOMPARE(slotRows(), QStringList({"0|a|1|1", "0|c|1|1"}));
    QCOMPARE(engine.ngram_slot_types, std::vector<qint64>{2});
    QCOMPARE(engine.ngram_slot_tokens, std::vector<qint64>{2});
}

void TestNGramProcessor::handOffsKeepStartSlots()
{
    writeCorpus(Corpus{{"p", "a", "c", "q", "p", "b", "d", "q"}});
    setRun(4, 4, 2);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    // The panel changes after the Start: the tables keep the Start's two openSlots.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("3"));
    QSignalSpy busy(&engine, &NGramProcessor::progressBusySignal);
    engine.store_ngram_results_in_sqlite(database);
    engine.store_slot_results(QStringLiteral("p * * q"));
    engine.store_slot_results_in_sqlite(database);
    // The two hand-offs to the database each switch the busy state on and off; the break-down
    // between them adds no signal.
    QCOMPARE(busy.size(), 4);
    QCOMPARE(engine.ngram_slot_types, std::vector<qint64>({2, 2}));

    // The main table has the columns of two slots; only results0 and results1 are made.
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT name FROM pragma_table_info('results')")),
             QStringList({"gram", "freq", "doc_freq", "ttr_s1", "norm_ent_s1", "ttr_s2", "norm_ent_s2"}));
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT freq, ttr_s1 FROM results WHERE gram = 'p * * q'")),
             QStringList{"2|1"});
    // In LIKE the underscore stands for exactly one character, so the main table "results" is not
    // matched. A third table for the changed panel would show up here as "results2".
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'results_' ORDER BY name")),
             QStringList({"results0", "results1"}));
    // The table names count the slots from 0, the slot column from 1, so the fillers of the second
    // slot are in results1 with the number 2.
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT slot, gram FROM results1")), QStringList({"2|c", "2|d"}));
}

void TestNGramProcessor::saveResults()
{
    writeCorpus(Corpus{{"p", "a", "q", "p", "b", "q"}});
    setRun(3, 3, 1);
    Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("freq"));
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    engine.store_ngram_results_in_sqlite(database);
    QSignalSpy busy(&engine, &NGramProcessor::progressBusySignal);
    const QString path = dir_->filePath(QStringLiteral("saved.txt"));
    QVERIFY(engine.save_results(database, path, QStringLiteral("results"), QStringLiteral("all")));
    // The file has one tab-separated header line and one line per frame. The other frames of this
    // corpus have a slot with a single filler and were dropped by the statistics, so "p * q" is
    // the only one.
    QCOMPARE(TestFiles::read(path), QByteArray("gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\np * q\t2\t1\t1.0\t1.0\n"));
    // A path that cannot be written gives the message back; the bar leaves its busy state all the same.
    QVERIFY(!engine.save_results(database, dir_->path(), QStringLiteral("results"), QStringLiteral("all")));
    // The failure is kept in the engine and not thrown: the method returns false, and the kind and
    // the message, which names the path, are read afterwards.
    QCOMPARE(engine.lastError().kind, TaskError::Kind::SaveFailed);
    QVERIFY(engine.errorString().contains(QDir::toNativeSeparators(dir_->path())));
    QCOMPARE(busy.size(), 4);
    QCOMPARE(busy.at(3).first().toBool(), false);
}

void TestNGramProcessor::undecodableTokenFailsClearly()
{
    writeCorpus(Corpus{{"a", "b"}, {"c", QByteArray("\xff\xfe"), "d"}});
    setRun(1, 2, 0);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    // The bytes 0xFF and 0xFE do not occur in UTF-8. The step has to refuse the token instead of
    // replacing it, since replacement characters could make different tokens look the same.
    QVERIFY(!engine.create_ngrams_table());
    QCOMPARE(engine.lastError().kind, TaskError::Kind::StoreFailed);
    const QString message = engine.errorString();
    QVERIFY2(message.contains(QStringLiteral("not valid UTF-8")), qPrintable(message));
    // Rows are counted from 0 over the whole corpus table, across files: a, b, c and then the bad
    // token in row 3.
    QVERIFY2(message.contains(QStringLiteral("row 3")), qPrintable(message));
    // The store is closed and loses nothing but the grams of this run.
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The first file could be read before the error, but a table with part of the frames would
    // look like a finished run, so none may remain.
    QVERIFY(!store.hasTable(StoreTable::Grams));
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(5));
    store.close();
}

void TestNGramProcessor::absentTablesFailClearly()
{
    // After an indexing run the store holds only corpus.
    writeCorpus(Corpus{{"a", "b", "c"}});
    setRun(2, 2, 1);
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    QSignalSpy busy(&engine, &NGramProcessor::progressBusySignal);
    // A step that finds its table missing fails with a message that says what to do first.
    const auto failure = [&engine](bool succeeded) {
        // Gives an empty text if the step succeeded or failed in another way, and the contains()
        // checks below then fail. The argument, and with it the step, is evaluated before the body
        // runs, so the error read here is that of this step.
        if (succeeded || engine.lastError().kind != TaskError::Kind::NotReady)
            return QString();
        return engine.errorString();
    };
    QVERIFY(failure(engine.store_ngram_results_in_sqlite(database)).contains(QStringLiteral("Press Start first")));
    QVERIFY(failure(engine.store_slot_results(QStringLiteral("a *"))).contains(QStringLiteral("Press Start first")));
    QVERIFY(
        failure(engine.store_slot_results_in_sqlite(database)).contains(QStringLiteral("Double-click a frame first")));
    QVERIFY(failure(engine.store_ngram_results()).contains(QStringLiteral("Press Start first")));
    // The hand-offs leave the progress bar out of its busy state.
    QCOMPARE(busy.size(), 4);
    QCOMPARE(busy.at(3).first().toBool(), false);
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The failed steps must not leave empty or half-made tables behind, as a later step would take
    // these for results.
    QCOMPARE(store.datasetNames(), QStringList{QStringLiteral("corpus")});
    store.close();
}

// Provides a main() with a core application and no window system, so the test also runs without a
// display. The moc output is included after it because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestNGramProcessor)
#include "tst_ngramprocessor.moc"
