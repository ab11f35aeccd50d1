// The extra measures: freq_pm, dp and pred_sK worked out by hand, and the columns a Start with them
// writes into the results database and the saved file, kept by Apply Filters and a break-down; the
// keyness against a reference corpus (ll, log_ratio) by hand, and the join of the two corpora's rows.
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "engine/ExtraMeasures.h"
#include "engine/Keyness.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <memory>

// Makes the type usable as a test data column in byHand_data. The macro specialises a template of
// Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ExtraMeasures::FileCounts)

namespace {

using Counts = std::vector<qint64>;

// Three corpus files in this order: 9 tokens, an empty file, 4 tokens; N = 13.
const QList<QByteArray> kCorpus = {"x a y x a y x b y\n", "", "x a y z\n"};

} // namespace

// Works on two levels: the formulas of ExtraMeasures and Keyness are called directly with small
// numbers, and start runs the whole engine over kCorpus so that saved can read the same measures
// back from a results file. The engine takes its corpus and options from Settings, so start must
// write these before the engine is built.
class TestExtraMeasures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void byHand_data();
    void byHand();
    void perMillionAndPredictability_data();
    void perMillionAndPredictability();
    void keynessByHand_data();
    void keynessByHand();
    void joinFillsTheReferenceCounts();
    void roundedLikeTheOtherStatistics_data();
    void roundedLikeTheOtherStatistics();
    void startWritesTheMeasures_data();
    void startWritesTheMeasures();
    void breakDownAndFiltersKeepThem();

private:
    // Indexes the first files of kCorpus and runs a Start with the extra measures as asked.
    std::unique_ptr<NGramProcessor> start(int files, bool measures, bool lineFeeds);
    QList<QByteArray> saved(NGramProcessor &engine, const QString &table);

    // Replaced before each test and data row, so no corpus or results file carries over from one
    // run to the next.
    std::unique_ptr<TestFolder> dir_;
};

void TestExtraMeasures::init()
{
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    dir_->placeWorkingFiles();
}

void TestExtraMeasures::cleanup()
{
    dir_.reset();
}

void TestExtraMeasures::byHand_data()
{
    // Tokens of each file, by position. The counts column pairs a file's index with the uses found
    // there, and a file without uses is simply not listed: {0, 3}, {2, 1} says nothing of file 1.
    // The counts have to add up to freq.
    QTest::addColumn<Counts>("tokens");
    QTest::addColumn<ExtraMeasures::FileCounts>("counts");
    QTest::addColumn<qint64>("freq");
    QTest::addColumn<double>("dp");

    // s = 9/13, 0, 4/13; v = 3/4, 0, 1/4: DP = (3/52 + 0 + 3/52) / 2, min s = 0.
    QTest::newRow("empty file among two")
        << Counts{9, 0, 4} << ExtraMeasures::FileCounts{{0, 3}, {2, 1}} << qint64(4) << 3.0 / 52.0;
    // The same counts given in pieces and out of order add up per file.
    QTest::newRow("counts in pieces") << Counts{9, 0, 4} << ExtraMeasures::FileCounts{{2, 1}, {0, 2}, {0, 1}}
                                      << qint64(4) << 3.0 / 52.0;
    // The files hold 1/4 and 3/4 of the tokens and the same shares of the uses, so the differences
    // are 0.
    QTest::newRow("spread like the text")
        << Counts{10, 30} << ExtraMeasures::FileCounts{{0, 1}, {1, 3}} << qint64(4) << 0.0;
    // s = 0.01, 0.99; all in the small file: DP = 0.99, normalised by 1 - 0.01.
    QTest::newRow("all in the small file") << Counts{1, 99} << ExtraMeasures::FileCounts{{0, 5}} << qint64(5) << 1.0;
    // s = 1/4, 3/4; all in the large file: DP = 1/4, dp = (1/4) / (3/4).
    QTest::newRow("all in the large file")
        << Counts{1, 3} << ExtraMeasures::FileCounts{{1, 2}} << qint64(2) << 1.0 / 3.0;
    // The single file has s = 1, so the normalising 1 - min s is 0; the result has to be 0 rather
    // than 0 divided by 0.
    QTest::newRow("one-file corpus") << Counts{13} << ExtraMeasures::FileCounts{{0, 4}} << qint64(4) << 0.0;
}

void TestExtraMeasures::byHand()
{
    QFETCH(Counts, tokens);
    QFETCH(ExtraMeasures::FileCounts, counts);
    QFETCH(qint64, freq);
    QFETCH(double, dp);
    // QCOMPARE allows doubles a tiny relative difference, which shrinks to none at 0: the rows
    // that expect 0.0 need exactly 0.
    QCOMPARE(ExtraMeasures::dispersion(counts, freq, CorpusSizes::fromCounts(tokens)), dp);
}

void TestExtraMeasures::perMillionAndPredictability_data()
{
    QTest::addColumn<qint64>("freq");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("freqPm");
    QTest::addColumn<qint64>("most");
    QTest::addColumn<qint64>("types");
    QTest::addColumn<double>("pred");

    QTest::newRow("4 of 13, fillers 3 and 1")
        << qint64(4) << qint64(13) << 4e6 / 13.0 << qint64(3) << qint64(2) << 0.75;
    // The commonest filler takes 7 of 7 uses, so the slot is fully predictable.
    QTest::newRow("slot never varies") << qint64(7) << qint64(1000000) << 7.0 << qint64(7) << qint64(1) << 1.0;
    // Both divisors are 0 here. The frequency per million is then 0 and the predictability 1, not
    // NaN.
    QTest::newRow("empty corpus") << qint64(0) << qint64(0) << 0.0 << qint64(0) << qint64(0) << 1.0;
}

void TestExtraMeasures::perMillionAndPredictability()
{
    QFETCH(qint64, freq);
    QFETCH(qint64, total);
    QFETCH(double, freqPm);
    QFETCH(qint64, most);
    QFETCH(qint64, types);
    QFETCH(double, pred);
    // A corpus of one file with total tokens is enough, since the rate depends on the sum and not
    // on the spread.
    QCOMPARE(ExtraMeasures::perMillion(freq, CorpusSizes::fromCounts({total})), freqPm);
    QCOMPARE(ExtraMeasures::predictability(most, freq, types), pred);
}

void TestExtraMeasures::keynessByHand_data()
{
    // a and b are the counts in corpora of n1 and n2 tokens. Both results are positive when a/n1
    // is larger than b/n2 and negative when it is smaller.
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("n1");
    QTest::addColumn<qint64>("n2");
    QTest::addColumn<double>("ll");
    QTest::addColumn<double>("logRatio");
    // N1 = N2 = 8 makes E1 = E2 = (a + b) / 2.
    QTest::newRow("over-used: 3 against 1") << qint64(3) << qint64(1) << qint64(8) << qint64(8) << 1.05 << 1.58;
    // E = 3 for both: 2 (2 ln(2/3) + 4 ln(4/3)) = 0.68, negative because 2/8 is less than 4/8. The
    // log ratio is log2(2/4) = -1.
    QTest::newRow("under-used: 2 against 4") << qint64(2) << qint64(4) << qint64(8) << qint64(8) << -0.68 << -1.0;
    QTest::newRow("absent from the reference: b' = 0.5")
        << qint64(1) << qint64(0) << qint64(8) << qint64(8) << 1.39 << 1.0;
    // 2/8 equals 4/16, so the expected counts are the observed ones, 2 and 4, and each logarithm
    // is that of 1.
    QTest::newRow("equal relative frequencies") << qint64(2) << qint64(4) << qint64(8) << qint64(16) << 0.0 << 0.0;
    // E1 = 3.2, E2 = 0.8: 2 (3 ln(3/3.2) + ln(1/0.8)) = 0.059; 0.375 < 0.5 gives the sign.
    QTest::newRow("under-used, corpora of other sizes")
        << qint64(3) << qint64(1) << qint64(8) << qint64(2) << -0.06 << -0.42;
}

void TestExtraMeasures::keynessByHand()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, n1);
    QFETCH(qint64, n2);
    QFETCH(double, ll);
    QFETCH(double, logRatio);
    const Keyness::Sizes sizes{n1, n2};
    // Adding 0.0 turns a negative zero, which a small negative value rounds to, into plain zero.
    QCOMPARE(SqliteActions::round_hundredths(Keyness::logLikelihood(a, b, sizes)) + 0.0, ll);
    QCOMPARE(SqliteActions::round_hundredths(Keyness::logRatio(a, b, sizes)) + 0.0, logRatio);
    // Checked before rounding and mainly for the row with b = 0, where a bare formula would take
    // the logarithm of 0 or divide by it.
    QVERIFY(std::isfinite(Keyness::logLikelihood(a, b, sizes)) && std::isfinite(Keyness::logRatio(a, b, sizes)));
}

void TestExtraMeasures::joinFillsTheReferenceCounts()
{
    // Both walks in byte order; the reference has frames the corpus lacks before, between and after.
    const auto walk = [](std::vector<std::pair<QByteArray, qint32>> rows) {
        // The position is shared, not held by value, so a copy of the lambda goes on where the
        // other stopped, and the lambda can advance it without being mutable.
        auto at = std::make_shared<std::size_t>(0);
        return ResultRowSource([rows, at](ResultRow &row) {
            if (*at >= rows.size())
                return false;
            // The caller passes the same row again and again; starting from an empty one keeps
            // fields of the previous row from staying in it.
            row = ResultRow();
            row.gram = rows[*at].first;
            row.freq = rows[*at].second;
            row.doc_freq = 1;
            ++*at;
            return true;
        });
    };
    // The reference's "a a", "b" and "z" have no partner and must be passed over without losing
    // step: "b" sorts before "b a", being its beginning. "c d" comes when the reference has just
    // "z" left.
    ResultRowSource joined = Keyness::join(walk({{"a b", 3}, {"b a", 2}, {"c d", 1}}),
                                           walk({{"a a", 9}, {"a b", 1}, {"b", 4}, {"b a", 3}, {"z", 5}}), {8, 8});
    QList<QByteArray> grams;
    QList<qint64> refFreqs;
    ResultRow row;
    while (joined(row)) {
        // Holds for "c d" as well: a frame the reference lacks has a known count of 0, not a
        // missing one.
        QVERIFY(row.hasReference);
        grams << row.gram;
        refFreqs << row.reference.freq;
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(grams, (QList<QByteArray>{"a b", "b a", "c d"}));
    QCOMPARE(refFreqs, (QList<qint64>{1, 3, 0}));
}

void TestExtraMeasures::roundedLikeTheOtherStatistics_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    // Exact ties go to the even digit; 0.005 and 1.005 lie just below their ties as doubles.
    QTest::newRow("0.125") << 0.125 << 0.12;
    // Here the even neighbour is the upper one, 0.38, while 0.125 goes down.
    QTest::newRow("0.375") << 0.375 << 0.38;
    // The double nearest to 0.005 is a hair above it, so this goes up to 0.01.
    QTest::newRow("0.005") << 0.005 << 0.01;
    // The double nearest to 1.005 is slightly below it, so this goes down.
    QTest::newRow("1.005") << 1.005 << 1.0;
    QTest::newRow("3/52") << 3.0 / 52.0 << 0.06;
    QTest::newRow("4e6/13") << 4e6 / 13.0 << 307692.31;
    QTest::newRow("a million") << 1e6 << 1e6;
    // The expected value comes from round_two_decimals itself, so this row checks that the two
    // functions agree rather than a figure worked out by hand.
    QTest::newRow("beyond the fast path") << 123456789012.345 << SqliteActions::round_two_decimals(123456789012.345);
}

void TestExtraMeasures::roundedLikeTheOtherStatistics()
{
    QFETCH(double, value);
    QFETCH(double, rounded);
    std::vector<double> measures{value, value};
    // Two values go in and one is left: the second argument gives the number that stays.
    SqliteActions::round_measures(measures, 1);
    QCOMPARE(measures.size(), std::size_t(1));
    QCOMPARE(measures.front(), rounded);
    QCOMPARE(measures.front(), SqliteActions::round_two_decimals(value));
}

// Takes 1 to 3 files, the length of kCorpus. It returns null when a file cannot be written or a
// step fails, so callers check the pointer before using it.
std::unique_ptr<NGramProcessor> TestExtraMeasures::start(int files, bool measures, bool lineFeeds)
{
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << dir_->filePath(QStringLiteral("%1.txt").arg(i + 1));
        if (!TestFiles::write(paths.last(), kCorpus.at(i)))
            return nullptr;
    }
    Settings::General().setValue("corpusFiles", paths);
    SettingsGroup &c = Settings::Controllers();
    c.setValue("comboBoxSlotSize", QStringLiteral("1"));
    c.setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    c.setValue("actionExtra_Measures", measures);
    // Takes no arguments: the files and options come from the settings written above, so the order
    // matters.
    CorpusCreator().create_corpus_table();
    auto engine = std::make_unique<NGramProcessor>(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine->runOptions().databasePath);
    // The || stops at the first failure and keeps the order: index the n-grams, compute the
    // results, then write them to the database.
    if (!engine->create_ngrams_table() || !engine->store_ngram_results() ||
        !engine->store_ngram_results_in_sqlite(database))
        return nullptr;
    return engine;
}

QList<QByteArray> TestExtraMeasures::saved(NGramProcessor &engine, const QString &table)
{
    const QString path = dir_->filePath(table + QStringLiteral(".txt"));
    // Alphabetical order makes the expected rows independent of ties in freq.
    Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("alphabetical"));
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    // The error text becomes the single line returned, so the caller's comparison fails and shows
    // the reason.
    if (!engine.save_results(database, path, table, QStringLiteral("all")))
        return {engine.errorString().toUtf8()};
    return TestFiles::readLines(path);
}

void TestExtraMeasures::startWritesTheMeasures_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("measures");
    QTest::addColumn<bool>("lineFeeds");
    QTest::addColumn<QList<QByteArray>>("expected");

    // "a y *" is followed by x twice in the first file and by z once in the third: 3/13 of a
    // million is 230769.23, dp = 9/13 - 2/3 = 0.03, pred_s1 = 2/3. Frames with a single filler are
    // not listed: "x a *" occurs three times but always with y.
    const QList<QByteArray> twoFiles = {"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tfreq_pm\tdp\tpred_s1",
                                        "a y *\t3\t2\t0.67\t0.92\t230769.23\t0.03\t0.67",
                                        "x * y\t4\t2\t0.5\t0.81\t307692.31\t0.06\t0.75",
                                        "y x *\t2\t1\t1.0\t1.0\t153846.15\t0.31\t0.5"};
    // The empty file counts neither in N, which stays 13, nor in doc_freq.
    QTest::newRow("two files and an empty one") << 3 << true << false << twoFiles;
    // N leaves the line-end tokens out.
    QTest::newRow("line-end tokens not counted") << 3 << true << true << twoFiles;
    // N is 9, so 3 uses make 333333.33. "a y *" is gone, since without the third file its slot
    // holds x alone.
    QTest::newRow("one-file corpus: dp 0")
        << 1 << true << false
        << QList<QByteArray>{"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tfreq_pm\tdp\tpred_s1",
                             "x * y\t3\t1\t0.67\t0.92\t333333.33\t0.0\t0.67",
                             "y x *\t2\t1\t1.0\t1.0\t222222.22\t0.0\t0.5"};
    // The same frames and figures, without the last three columns.
    QTest::newRow("measures off: the columns of before")
        << 3 << false << false
        << QList<QByteArray>{"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1", "a y *\t3\t2\t0.67\t0.92",
                             "x * y\t4\t2\t0.5\t0.81", "y x *\t2\t1\t1.0\t1.0"};
}

void TestExtraMeasures::startWritesTheMeasures()
{
    QFETCH(int, files);
    QFETCH(bool, measures);
    QFETCH(bool, lineFeeds);
    QFETCH(QList<QByteArray>, expected);
    const std::unique_ptr<NGramProcessor> engine = start(files, measures, lineFeeds);
    QVERIFY(engine);
    QCOMPARE(saved(*engine, QStringLiteral("results")), expected);
}

void TestExtraMeasures::breakDownAndFiltersKeepThem()
{
    const std::unique_ptr<NGramProcessor> engine = start(3, true, false);
    QVERIFY(engine);
    QSqlQuery query;
    SqliteActions database(query, engine->runOptions().databasePath);
    // The fillers of "x * y": a three times (twice in the first file, once in the third), b once.
    QVERIFY(engine->store_slot_results(QStringLiteral("x * y")));
    QVERIFY(engine->store_slot_results_in_sqlite(database));
    // a has the file spread of "a y *", 2 and 1, and so the same dp. b is found just in the first
    // file: dp = 1 - 9/13 = 0.31.
    QCOMPARE(saved(*engine, QStringLiteral("results0")),
             (QList<QByteArray>{"slot\tgram\tfreq\tdoc_freq\tfreq_pm\tdp", "1\ta\t3\t2\t230769.23\t0.03",
                                "1\tb\t1\t1\t76923.08\t0.31"}));
    // Apply Filters copies the same rows again, measures and all.
    Settings::Controllers().setValue("spinBoxMinFreq", 3);
    Settings::Controllers().setValue("actionExtra_Measures", false); // counts from the next Start
    // Nothing is counted anew, and the measure columns stay although the setting is now off.
    QVERIFY(engine->store_ngram_results_in_sqlite(database));
    QCOMPARE(saved(*engine, QStringLiteral("results")),
             (QList<QByteArray>{"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tfreq_pm\tdp\tpred_s1",
                                "a y *\t3\t2\t0.67\t0.92\t230769.23\t0.03\t0.67",
                                "x * y\t4\t2\t0.5\t0.81\t307692.31\t0.06\t0.75"}));
    // The filter reaches the break-down when its rows are written again, without another
    // store_slot_results.
    QVERIFY(engine->store_slot_results_in_sqlite(database));
    QCOMPARE(saved(*engine, QStringLiteral("results0")),
             (QList<QByteArray>{"slot\tgram\tfreq\tdoc_freq\tfreq_pm\tdp", "1\ta\t3\t2\t230769.23\t0.03"}));
}

QTEST_GUILESS_MAIN(TestExtraMeasures)
#include "tst_extrameasures.moc"
