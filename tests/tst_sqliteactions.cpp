// The results database writer: the tables it creates, the per-slot values, the filters, the
// break-down tables, emptying, its failure lines, and a copy on a worker thread while the main
// thread's view still reads.
#include "Settings.h"
#include "SqliteActions.h"
#include "helpers/PlainText.h"
#include "helpers/ReportSink.h"
#include "support/ResultsDatabaseFixture.h"
#include "support/RowSources.h"
#include "support/StdoutCapture.h"
#include "support/TableRows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using TableRows::column;
using TableRows::columnNames;

// Writes the three settings that the copy falls back on when its caller passes no slot count or
// filters. The slot count is stored as text and the two minimums as integers. With the default
// minimums of 1, a row with counts of at least 1 is kept.
void setFilters(int openSlots, int minFreq = 1, int minRange = 1)
{
    Settings::Controllers().setValue("comboBoxSlotSize", QString::number(openSlots));
    Settings::Controllers().setValue("spinBoxMinFreq", minFreq);
    Settings::Controllers().setValue("spinBoxMinRange", minRange);
}

} // namespace

// init() and cleanup() open and close the results database around each test function and each data
// row, so no test sees the tables of another.
class TestSqliteActions : public QObject, private ResultsDatabaseFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void columnsByOpenSlots_data();
    void columnsByOpenSlots();
    void slotValues_data();
    void slotValues();
    void storedValueAndClass_data();
    void storedValueAndClass();
    void minusOneSortsAfterEveryNumber();
    void undecodableTextStoredWithReplacement();
    void unopenedDatabaseFailsTheCopy();
    void filtersAndRecopy_data();
    void filtersAndRecopy();
    void inputsGivenByTheCaller_data();
    void inputsGivenByTheCaller();
    void breakDownTables();
    void breakDownWithoutOpenSlotsChangesNothing();
    void emptyingKeepsColumns();
    void failureLines();
    void failureLinesFollowTheReportStream();
    void walkerFailureKeepsPreviousTable();
    void copyOnWorkerWhileViewReads();
    void savedWithoutDatabaseAsThroughIt_data();
    void savedWithoutDatabaseAsThroughIt();
    void exportIndexKeepsTheOrder_data();
    void exportIndexKeepsTheOrder();
    void plainTextForm_data();
    void plainTextForm();
};

void TestSqliteActions::init()
{
    QVERIFY(openResultsDatabase());
    // Written anew each time, as some tests change the sort key, the slot count or the minimums.
    Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("freq"));
    setFilters(0);
}

void TestSqliteActions::cleanup()
{
    // Also runs after a test function that failed, so the next init() does not meet a database
    // left open.
    closeResultsDatabase();
}

// The copied row has three items per list in each case, 0.5 0.25 1.0 and 0.9 0.8 0.7. The slot
// count decides how many are used.
void TestSqliteActions::columnsByOpenSlots_data()
{
    QTest::addColumn<int>("openSlots");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("row"); // the stored values, each in its column
    QTest::newRow("no open slot") << 0 << QStringList({"gram", "freq", "doc_freq"}) << "a * c|3|2";
    // The two lists are woven together by slot: the first items go to ttr_s1 and norm_ent_s1, the
    // second to ttr_s2 and norm_ent_s2. The third items are dropped.
    QTest::newRow("two open slots") << 2
                                    << QStringList({"gram", "freq", "doc_freq", "ttr_s1", "norm_ent_s1", "ttr_s2",
                                                    "norm_ent_s2"})
                                    << "a * c|3|2|0.5|0.9|0.25|0.8";
    QTest::newRow("three open slots") << 3
                                      << QStringList({"gram", "freq", "doc_freq", "ttr_s1", "norm_ent_s1", "ttr_s2",
                                                      "norm_ent_s2", "ttr_s3", "norm_ent_s3"})
                                      << "a * c|3|2|0.5|0.9|0.25|0.8|1|0.7";
}

void TestSqliteActions::columnsByOpenSlots()
{
    QFETCH(int, openSlots);
    QFETCH(QStringList, columns);
    QFETCH(QString, row);
    // The call below passes no slot count, so the number of columns comes from this setting.
    setFilters(openSlots);
    SqliteActions(*query).store_ngram_results_in_sqlite(
        walk(std::vector<ResultRow>{resultRow("a * c", 3, 2, "0.5 0.25 1.0", "0.9 0.8 0.7")}));
    QCOMPARE(columnNames("results"), columns);
    QCOMPARE(TableRows::rows("SELECT * FROM results"), QStringList{row});
}

// The result has exactly as many values as there are open slots. A place without a usable number
// gets the integer -1.
void TestSqliteActions::slotValues_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("openSlots");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("one per slot") << QByteArray("0.5 0.25") << 2 << QVariantList({0.5, 0.25});
    QTest::newRow("fewer items than openSlots") << QByteArray("0.5") << 3 << QVariantList({0.5, -1, -1});
    QTest::newRow("more items than openSlots") << QByteArray("0.5 0.25 1.0") << 1 << QVariantList({0.5});
    // Items are split at each single blank, so a leading blank means an empty first item. Skipping
    // blanks would move 0.5 into slot 1, where it does not belong.
    QTest::newRow("leading blank: empty first item") << QByteArray(" 0.5") << 2 << QVariantList({-1, 0.5});
    QTest::newRow("two blanks: empty middle item") << QByteArray("0.5  0.25") << 3 << QVariantList({0.5, -1, 0.25});
    QTest::newRow("empty text") << QByteArray("") << 2 << QVariantList({-1, -1});
    // Qt's own conversion to double accepts nan and inf, so these two have to be turned away
    // separately.
    QTest::newRow("not numbers") << QByteArray("abc 0.5x nan inf") << 4 << QVariantList({-1, -1, -1, -1});
}

void TestSqliteActions::slotValues()
{
    QFETCH(QByteArray, list);
    QFETCH(int, openSlots);
    QFETCH(QVariantList, values);
    const QVector<QVariant> got = SqliteActions::slot_values(list, openSlots);
    // A failed comparison leaves the function, which keeps the loop below from reading past the
    // end of a shorter result.
    QCOMPARE(got.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        // The type is compared as well, because QVariant treats an integer -1 and a real -1.0 as
        // equal while SQLite stores them in different classes.
        QCOMPARE(got[i].type(), values[i].type());
        QCOMPARE(got[i], values[i]);
    }
}

// Numbers are rounded to two decimals and stay real, while a missing number is the integer -1.
// SQLite keeps both classes in one column only if the column converts neither: a REAL column would
// turn -1 into -1.0, and a NUMERIC one would turn 1.0 into 1.
void TestSqliteActions::storedValueAndClass_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("storageClass");
    // 0.125, 0.375, 0.625 and 0.875 are exact in binary, so they are true ties. Each goes to the
    // even second digit: 0.12, 0.38, 0.62, 0.88.
    QTest::newRow("0.125 ties to even") << QByteArray("0.125") << QVariant(0.12) << "real";
    QTest::newRow("0.375 ties to even") << QByteArray("0.375") << QVariant(0.38) << "real";
    QTest::newRow("0.625 ties to even") << QByteArray("0.625") << QVariant(0.62) << "real";
    QTest::newRow("0.875 ties to even") << QByteArray("0.875") << QVariant(0.88) << "real";
    QTest::newRow("2/3") << QByteArray("0.6666666666666666") << QVariant(0.67) << "real";
    // 1.005 is stored as a double just below 1.005, so it rounds down; 0.025 just above.
    QTest::newRow("exact value below the tie") << QByteArray("1.005") << QVariant(1.0) << "real";
    QTest::newRow("exact value above the tie") << QByteArray("0.025") << QVariant(0.03) << "real";
    QTest::newRow("a half stays") << QByteArray("0.5") << QVariant(0.5) << "real";
    QTest::newRow("one stays a real") << QByteArray("1.0") << QVariant(1.0) << "real";
    // Rounding leaves nothing of the number, but the result is a real 0.0 and so remains distinct
    // from the -1 of a missing value.
    QTest::newRow("tiny") << QByteArray("4e-05") << QVariant(0.0) << "real";
    QTest::newRow("empty item") << QByteArray("") << QVariant(-1) << "integer";
    QTest::newRow("no number") << QByteArray("x") << QVariant(-1) << "integer";
}

void TestSqliteActions::undecodableTextStoredWithReplacement()
{
    // Bytes that are not UTF-8 (the working store never holds them) become replacement characters;
    // the row is kept and its text is whole UTF-8.
    setFilters(0);
    // The byte e9 opens a longer UTF-8 sequence, but a blank follows, so that one byte becomes one
    // replacement character and the blank survives. The trailing 0 passes the slot count directly.
    QVERIFY(SqliteActions(*query).store_ngram_results_in_sqlite(
        walk(std::vector<ResultRow>{resultRow("caf\xe9 au", 2, 1), resultRow("ok", 1, 1)}), 0));
    QCOMPARE(column("SELECT gram FROM results ORDER BY rowid"),
             QVariantList({QString::fromUtf8("caf\xef\xbf\xbd au"), QStringLiteral("ok")}));
    // Both grams must be of class text. Raw bytes stored as a blob would look similar but compare
    // and sort differently.
    QCOMPARE(column("SELECT count(*) FROM results WHERE typeof(gram) = 'text'"), QVariantList({2}));
}

void TestSqliteActions::unopenedDatabaseFailsTheCopy()
{
    // SQLite creates a missing file but not a missing folder, so opening this path is certain to
    // fail.
    Settings::General().setValue("sqlite_db", dir->filePath("no/such/folder/sqlite_db.db"));
    SqliteActions actions(*query);
    StdoutCapture out;
    QVERIFY(!actions.store_ngram_results_in_sqlite(walk(std::vector<ResultRow>{resultRow("a", 1, 1)}), 0));
    QVERIFY(!actions.errorString().isEmpty());
    // The second kind of copy is tried on the same object, so it too has to report the failed
    // opening by its return value and error text.
    QVERIFY(!actions.store_slot_results_in_sqlite(walk(std::vector<SlotResultRow>{slotRow(0, "a", 1, 1)}), 1));
    QVERIFY(!actions.errorString().isEmpty());
    QCOMPARE(out.lines().first(), QStringLiteral("cannot open the db"));
}

void TestSqliteActions::storedValueAndClass()
{
    QFETCH(QByteArray, item);
    QFETCH(QVariant, stored);
    QFETCH(QString, storageClass);
    setFilters(1);
    // The same item is used in both lists, so ttr_s1 and norm_ent_s1 have to come out alike.
    SqliteActions(*query).store_ngram_results_in_sqlite(
        walk(std::vector<ResultRow>{resultRow("a *", 2, 1, item.constData(), item.constData())}));
    const QVariantList ttr = column("SELECT ttr_s1 FROM results");
    QCOMPARE(ttr.size(), 1);
    // The expected value's own type decides how to compare: reals as doubles, the -1 of a missing
    // number as an integer.
    if (stored.type() == QVariant::Double)
        QCOMPARE(ttr[0].toDouble(), stored.toDouble()); // bit-exact: the double nearest the decimal
    else
        QCOMPARE(ttr[0].toLongLong(), stored.toLongLong());
    // typeof gives SQLite's storage class of the value itself, not the declared column type, so it
    // tells -1 from -1.0.
    QCOMPARE(column("SELECT typeof(ttr_s1) || ',' || typeof(norm_ent_s1) FROM results"),
             QVariantList({QVariant(storageClass + QLatin1Char(',') + storageClass)}));
    QCOMPARE(column("SELECT typeof(gram) || typeof(freq) || typeof(doc_freq) FROM results"),
             QVariantList({"textintegerinteger"}));
}

// A missing value has to rank below a real 0.0 when the largest come first. Slot 1 holds -1, 0.0,
// 0.33 and 1.0 in the order of the rows, so the sorted grams are the exact reverse of the order of
// insertion and of the frequencies. A sort that did nothing, or that went by freq, would therefore
// fail.
void TestSqliteActions::minusOneSortsAfterEveryNumber()
{
    setFilters(2);
    SqliteActions(*query).store_ngram_results_in_sqlite(walk(std::vector<ResultRow>{
        resultRow("a * b *", 5, 1, " 0.5", " 0.7"), // slot 1 has one filler type
        resultRow("c * d *", 4, 1, "0.0 0.5", "0.0 0.7"),
        resultRow("e * f *", 3, 1, "0.33 0.5", "0.9 0.7"),
        resultRow("g * h *", 2, 1, "1.0 0.5", "1.0 0.7"),
    }));
    QCOMPARE(column("SELECT gram FROM results ORDER BY ttr_s1 DESC"),
             QVariantList({"g * h *", "e * f *", "c * d *", "a * b *"}));
    QCOMPARE(column("SELECT gram FROM results ORDER BY norm_ent_s1 DESC"),
             QVariantList({"g * h *", "e * f *", "c * d *", "a * b *"}));
    // The leading blank in " 0.5" stands for an empty slot 1, so the number must land in slot 2.
    QCOMPARE(column("SELECT ttr_s2 FROM results WHERE gram = 'a * b *'"), QVariantList({0.5}));
}

// The grams are those left of a b c (4, 2), b c d (1, 1) and c d e (2, 1), where the pair is freq
// and doc_freq.
void TestSqliteActions::filtersAndRecopy_data()
{
    QTest::addColumn<int>("minFreq");
    QTest::addColumn<int>("minRange");
    QTest::addColumn<QVariantList>("grams");
    QTest::newRow("everything") << 1 << 1 << QVariantList({"a b c", "b c d", "c d e"});
    // The minimum is inclusive: c d e has a frequency of exactly 2 and stays.
    QTest::newRow("minimum frequency 2 drops the hapax") << 2 << 1 << QVariantList({"a b c", "c d e"});
    // The range is checked against doc_freq, and of the three rows only a b c reaches 2.
    QTest::newRow("minimum range 2") << 1 << 2 << QVariantList({"a b c"});
    QTest::newRow("both") << 3 << 2 << QVariantList({"a b c"});
}

void TestSqliteActions::filtersAndRecopy()
{
    QFETCH(int, minFreq);
    QFETCH(int, minRange);
    QFETCH(QVariantList, grams);
    const std::vector<ResultRow> stored{resultRow("a b c", 4, 2), resultRow("b c d", 1, 1), resultRow("c d e", 2, 1)};
    setFilters(0, minFreq, minRange);
    SqliteActions actions(*query);
    actions.store_ngram_results_in_sqlite(walk(stored));
    // Ordering by rowid gives the order of insertion, so this also checks that the rows keep the
    // order in which the source delivered them.
    QCOMPARE(column("SELECT gram FROM results ORDER BY rowid"), grams);
    // Lowering the minimums and copying again from the same store brings every row back.
    setFilters(0, 1, 1);
    // The second copy replaces the table. If it appended, the first data row would end with six
    // rows and not three.
    actions.store_ngram_results_in_sqlite(walk(stored));
    QCOMPARE(column("SELECT gram FROM results ORDER BY rowid"), QVariantList({"a b c", "b c d", "c d e"}));
}

void TestSqliteActions::inputsGivenByTheCaller_data()
{
    // The columns and rows are added to whichever function is being prepared, so they serve this
    // test as they are. It must therefore copy the same three rows as filtersAndRecopy().
    filtersAndRecopy_data();
}

void TestSqliteActions::inputsGivenByTheCaller()
{
    // The caller's database file, filters and view are used; the settings store, which here names
    // a file that cannot be opened and minimums that would drop every row, is not read.
    QFETCH(int, minFreq);
    QFETCH(int, minRange);
    QFETCH(QVariantList, grams);
    // The working path has to be read before the next line replaces it in the settings.
    const QString database = Settings::General().text("sqlite_db");
    Settings::General().setValue("sqlite_db", dir->filePath("no/such/folder/sqlite_db.db"));
    // The highest frequency among the rows is 4, so if these minimums were used the table would be
    // empty.
    setFilters(0, 100, 100);
    Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("doc_freq"));
    const std::vector<ResultRow> stored{resultRow("a b c", 4, 2), resultRow("b c d", 1, 1), resultRow("c d e", 2, 1)};
    // The second argument names the database file, which then takes the place of the sqlite_db
    // setting.
    SqliteActions actions(*query, database);
    QVERIFY2(actions.store_ngram_results_in_sqlite(walk(stored), 0, Filters{minFreq, minRange}),
             qPrintable(actions.errorString()));
    QCOMPARE(column("SELECT gram FROM results ORDER BY rowid"), grams);
    const QString saved = dir->filePath("saved.txt");
    // The view asks for alphabetical order and the first two rows, while the settings name
    // doc_freq as the sort key.
    QVERIFY2(actions.save_ngram_results(saved, "results", ViewOptions{"alphabetical", "2"}),
             qPrintable(actions.errorString()));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.takeFirst(), QByteArray("gram\tfreq\tdoc_freq"));
    // The file ends with a line end, so splitting leaves one empty piece after the last row. It
    // has to go before the rows are read.
    QCOMPARE(lines.takeLast(), QByteArray());
    QStringList shown;
    for (const QByteArray &line : lines)
        shown << QString::fromUtf8(line.left(line.indexOf('\t')));
    QStringList expected;
    // The expected grams are already in alphabetical order, so the first two are what the limit
    // leaves. mid() copes with the rows that expect only one gram.
    for (const QVariant &gram : grams.mid(0, 2))
        expected << gram.toString();
    QCOMPARE(shown, expected);
}

void TestSqliteActions::breakDownTables()
{
    // Two open slots and a minimum frequency of 2: "old", with frequency 1, is dropped from the
    // first table.
    setFilters(2, 2, 1);
    // The sources count slots from 0. So do the table names, but the slot column counts from 1:
    // the rows of slot 0 go to results0 with slot 1.
    const std::vector<SlotResultRow> rows{
        slotRow(0, "big", 3, 2), slotRow(0, "old", 1, 1), slotRow(0, "red", 2, 1),
        slotRow(1, "cat", 4, 2), slotRow(1, "dog", 2, 2), slotRow(2, "extra", 9, 9), // beyond K: not copied
    };
    SqliteActions(*query).store_slot_results_in_sqlite(walk(rows));
    QCOMPARE(columnNames("results0"), QStringList({"slot", "gram", "freq", "doc_freq"}));
    // Joining the four fields with colons lets one text per row check values and order together.
    QCOMPARE(column("SELECT slot || ':' || gram || ':' || freq || ':' || doc_freq FROM results0 ORDER BY rowid"),
             QVariantList({"1:big:3:2", "1:red:2:1"}));
    QCOMPARE(column("SELECT slot || ':' || gram || ':' || freq || ':' || doc_freq FROM results1 ORDER BY rowid"),
             QVariantList({"2:cat:4:2", "2:dog:2:2"}));
    QCOMPARE(column("SELECT typeof(slot) FROM results1 LIMIT 1"), QVariantList({"integer"}));
    // Slot index 2 lies beyond the two open slots, so its table must not even be created.
    QCOMPARE(column("SELECT count(*) FROM sqlite_master WHERE name = 'results2'"), QVariantList({0}));
}

void TestSqliteActions::breakDownWithoutOpenSlotsChangesNothing()
{
    setFilters(1);
    SqliteActions actions(*query);
    actions.store_slot_results_in_sqlite(walk(std::vector<SlotResultRow>{slotRow(0, "big", 3, 2)}));
    setFilters(0);
    // With no open slots this call has nothing to break down. It must leave the results0 of the
    // earlier call as it is, neither emptied nor dropped.
    actions.store_slot_results_in_sqlite(walk(std::vector<SlotResultRow>{slotRow(0, "other", 5, 5)}));
    QCOMPARE(column("SELECT gram FROM results0"), QVariantList({"big"}));
    // The two entries are the results table that is there from the start and results0.
    QCOMPARE(column("SELECT count(*) FROM sqlite_master"), QVariantList({2}));
}

// Emptying removes the rows of results but keeps the table with its slot columns, so a view on it
// still finds the columns it shows.
void TestSqliteActions::emptyingKeepsColumns()
{
    setFilters(1);
    SqliteActions actions(*query);
    actions.store_ngram_results_in_sqlite(walk(std::vector<ResultRow>{resultRow("a *", 2, 1, "0.5", "0.5")}));
    actions.store_slot_results_in_sqlite(walk(std::vector<SlotResultRow>{slotRow(0, "big", 3, 2)}));
    // delete_results() prints its failures, so an empty capture stands for success.
    StdoutCapture out;
    actions.delete_results();
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(columnNames("results"), QStringList({"gram", "freq", "doc_freq", "ttr_s1", "norm_ent_s1"}));
    QCOMPARE(column("SELECT count(*) FROM results"), QVariantList({0}));
    // The break-down table is not part of the emptying and keeps its row.
    QCOMPARE(column("SELECT count(*) FROM results0"), QVariantList({1}));
}

void TestSqliteActions::failureLines()
{
    // A view in place of a table refuses every write: each refusal gives its own lines.
    QVERIFY(query->exec("DROP TABLE results"));
    // SQLite refuses to create a table under a name that a view holds, and refuses inserts and
    // deletes on a plain view. One view thus makes creating, preparing, inserting and deleting
    // fail.
    QVERIFY(query->exec("CREATE VIEW results AS SELECT 1 AS gram"));
    // Only the second break-down table is blocked, so results0 can show that one slot's failure
    // does not stop another's copy.
    QVERIFY(query->exec("CREATE VIEW results1 AS SELECT 1 AS gram"));
    setFilters(2);
    SqliteActions actions(*query);
    QStringList lines;
    {
        // The inner scope ends the capture before the checks start, so what a failed check prints
        // is not swallowed.
        StdoutCapture out;
        actions.store_ngram_results_in_sqlite(walk(std::vector<ResultRow>{resultRow("a", 1, 1), resultRow("b", 1, 1)}));
        lines = out.lines();
    }
    // One line for the create, two for the prepare, and two for each of the two rows: 1 + 2 + 2 *
    // 2 = 7. The copy goes on to the second row after the first insert fails.
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines[0].contains("already exists"), qPrintable(lines[0])); // the create's error text alone
    QCOMPARE(lines[1], "error preparing data into results");
    QVERIFY(lines[2].contains("results"));
    QCOMPARE(lines[3], "error inserting into results");
    QVERIFY(!lines[4].isEmpty());
    QCOMPARE(lines[5], "error inserting into results");

    {
        StdoutCapture out;
        actions.store_slot_results_in_sqlite(
            walk(std::vector<SlotResultRow>{slotRow(0, "big", 1, 1), slotRow(1, "cat", 1, 1)}));
        lines = out.lines();
    }
    // The same pattern with one row for the blocked table: 1 + 2 + 2 = 5. The table of the first
    // slot adds no line.
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[0].contains("already exists"), qPrintable(lines[0]));
    QCOMPARE(lines[1], "error preparing data into slot results");
    QCOMPARE(lines[3], "error inserting into results");
    QCOMPARE(column("SELECT gram FROM results0"), QVariantList({"big"})); // slot 1 was copied

    {
        StdoutCapture out;
        actions.delete_results();
        lines = out.lines();
    }
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], "error delete results table rows");
    // The line equals the last error of the test's own query, so delete_results() runs on the
    // query given to the constructor and not on a connection of its own.
    QCOMPARE(lines[1], query->lastError().text());
}

void TestSqliteActions::failureLinesFollowTheReportStream()
{
    // The lines go to the stream the report channel is pointed at, and nothing to standard output.
    QVERIFY(query->exec("DROP TABLE results"));
    QVERIFY(query->exec("CREATE VIEW results AS SELECT 1 AS gram"));
    setFilters(0);
    // Opened first so that the file exists and has a name. The lines are then written through a
    // second handle and read back through this one.
    QTemporaryFile reports;
    QVERIFY(reports.open());
    std::FILE *stream = std::fopen(QFile::encodeName(reports.fileName()).constData(), "w");
    QVERIFY(stream);
    QStringList printed;
    {
        StdoutCapture out;
        // setStream() returns the stream used before, which has to be put back before the file is
        // closed. Otherwise later lines would go to a closed stream.
        std::FILE *previous = ReportSink::setStream(stream);
        QVERIFY(
            !SqliteActions(*query).store_ngram_results_in_sqlite(walk(std::vector<ResultRow>{resultRow("a", 1, 1)})));
        QCOMPARE(ReportSink::setStream(previous), stream);
        printed = out.lines();
    }
    // Closing flushes the C buffer. Read any earlier, the file could still be short or empty.
    std::fclose(stream);
    QCOMPARE(printed, QStringList());
    const QList<QByteArray> lines = reports.readAll().split('\n');
    // At least three printed lines are expected, plus the empty piece that follows the last line
    // end, hence more than 3.
    QVERIFY2(lines.size() > 3, reports.fileName().toUtf8().constData());
    QVERIFY2(lines[0].contains("already exists"), lines[0].constData());
    QCOMPARE(lines[1], QByteArray("error preparing data into results"));
    QCOMPARE(lines.last(), QByteArray()); // every line ends
}

void TestSqliteActions::walkerFailureKeepsPreviousTable()
{
    // The earlier table is made without slot columns, so that the columns alone tell it from the
    // one the failed copy would have made.
    setFilters(0);
    SqliteActions actions(*query);
    actions.store_ngram_results_in_sqlite(walk(std::vector<ResultRow>{resultRow("old", 1, 1)}));
    int calls = 0;
    // Delivers two rows and throws on the third call, so the copy has already begun when the
    // failure comes.
    const ResultRowSource failing = [&calls](ResultRow &out) {
        if (++calls > 2)
            throw std::runtime_error("the store cannot be read");
        out = resultRow("new", 1, 1);
        return true;
    };
    setFilters(1);
    // The exception of the row source reaches the caller unchanged. It is not turned into a false
    // return value as database errors are.
    QVERIFY_EXCEPTION_THROWN(actions.store_ngram_results_in_sqlite(failing), std::runtime_error);
    // Nothing of the failed copy is left, not even its new columns, and no transaction is open.
    QCOMPARE(columnNames("results"), QStringList({"gram", "freq", "doc_freq"}));
    QCOMPARE(column("SELECT gram FROM results"), QVariantList({"old"}));
    // A write from this connection would be refused if the copy's connection still held its lock.
    QVERIFY(query->exec("DELETE FROM results"));
}

// The third column is the table column that the index must be built on, which is not always the
// sort key: alphabetical means gram, and an unknown key means freq.
void TestSqliteActions::exportIndexKeepsTheOrder_data()
{
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("column"); // the column indexed; empty: none (a key the table lacks)
    QTest::newRow("freq") << "freq"
                          << "all"
                          << "freq";
    QTest::newRow("freq, first 100") << "freq"
                                     << "100"
                                     << "freq";
    QTest::newRow("doc_freq") << "doc_freq"
                              << "all"
                              << "doc_freq";
    QTest::newRow("ttr_s1 (text values)") << "ttr_s1"
                                          << "all"
                                          << "ttr_s1";
    QTest::newRow("norm_ent_s2, first 7") << "norm_ent_s2"
                                          << "7"
                                          << "norm_ent_s2";
    QTest::newRow("alphabetical") << "alphabetical"
                                  << "all"
                                  << "gram";
    QTest::newRow("a key the table lacks falls back to freq") << "pred_s1"
                                                              << "all"
                                                              << "freq";
}

void TestSqliteActions::exportIndexKeepsTheOrder()
{
    // The export of a large table reads it through an index on the sort key instead of sorting
    // it: the saved file must be the same, byte for byte, as the sort's, also among rows of equal
    // keys (which the sort leaves in table order).
    QFETCH(QString, sortKey);
    QFETCH(QString, limit);
    QFETCH(QString, column);
    // Gives the table ttr and norm_ent columns for slots 1 and 2, which two of the sort keys need.
    setFilters(2);
    std::vector<ResultRow> rows;
    // A fixed seed and unsigned arithmetic, which wraps at 32 bits by definition, give the same
    // rows on each run.
    quint32 x = 7;
    // Just five different values for 3000 rows, so equal sort keys are plentiful and the order
    // among them is really tested.
    const char *ratios[] = {"0.5", "1.0", "0.25", "-1", "0.33"};
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        // Different bits of x choose the values for slot 1 and slot 2, so the two columns do not
        // simply mirror each other.
        const QByteArray ttr = QByteArray(ratios[(x >> 8) % 5]) + ' ' + ratios[(x >> 12) % 5];
        const QByteArray entropy = QByteArray(ratios[(x >> 16) % 5]) + ' ' + ratios[(x >> 20) % 5];
        rows.push_back(resultRow(QByteArray("w" + QByteArray::number((x >> 4) % 100000) + " * x *").constData(),
                                 int((x >> 24) % 9) + 1, int((x >> 28) % 3) + 1, ttr.constData(), entropy.constData()));
    }
    SqliteActions actions(*query);
    QVERIFY(actions.store_ngram_results_in_sqlite(walk(rows)));
    const ViewOptions view{sortKey, limit};
    // Saves first and opens the file afterwards, which the order of && ensures. A failure of
    // either gives an empty array, and the line count below would catch that for the first file.
    const auto saved = [&](const QString &name) {
        const QString path = dir->filePath(name);
        QFile file(path);
        return actions.save_ngram_results(path, "results", view) && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                                   : QByteArray();
    };
    // Has to be saved before an index exists, as this file is the reference for the indexed one.
    const QByteArray sorted = saved("sorted.txt");
    // The smallest limit among the rows is 7, and with the heading that makes 8 line ends.
    QVERIFY(sorted.count('\n') > 7);

    // Below the size asked for, no index is made.
    QVERIFY(SqliteActions::index_for_export(QSqlDatabase::database(), "results", sortKey, 3001));
    // The table has 3000 rows and the call above asked for at least 3001. Making no index is not a
    // failure, so that call still returns true.
    QCOMPARE(TableRows::rows("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), QStringList{"0"});
    QVERIFY(SqliteActions::index_for_export(QSqlDatabase::database(), "results", sortKey, 3000));
    // The direction in the index matters. SQLite keeps entries with equal keys in rising rowid
    // order, so reading a DESC index forwards gives the largest keys first and ties in table
    // order. Reading an ascending index backwards would turn the ties round.
    QCOMPARE(TableRows::rows("SELECT sql FROM sqlite_master WHERE type = 'index'").join(QString()),
             QStringLiteral("CREATE INDEX \"results_export_order\" ON \"results\" (\"%1\" %2)")
                 .arg(column, column == QLatin1String("gram") ? "ASC" : "DESC"));
    // Asks SQLite how it would run the query. Without this check the files could match simply
    // because the table was sorted again.
    const QStringList plan = TableRows::rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM results ORDER BY %1 %2")
                                                 .arg(column, column == QLatin1String("gram") ? "ASC" : "DESC"));
    QVERIFY2(plan.join(' ').contains("USING INDEX results_export_order"), qPrintable(plan.join(' ')));
    QCOMPARE(saved("indexed.txt"), sorted);
}

void TestSqliteActions::copyOnWorkerWhileViewReads()
{
    // One open slot gives five columns. The second copy uses two slots and so has seven, which
    // tells the old table from the new one.
    setFilters(1);
    std::vector<ResultRow> first;
    for (int i = 0; i < 2000; ++i)
        first.push_back(resultRow(QByteArray("old " + QByteArray::number(i) + " *").constData(), 1, 1, "0.5", "0.5"));
    SqliteActions actions(*query);
    actions.store_ngram_results_in_sqlite(walk(first));

    // The main thread's model reads on demand, so its statement stays open with rows to go.
    QSqlQueryModel model;
    model.setQuery(QSqlQuery("select * from results ORDER BY freq DESC ", QSqlDatabase::database()));
    // Rows still to fetch mean that the statement has not finished, so this connection keeps its
    // read of the old table open during the copy.
    QVERIFY(model.canFetchMore());
    const int fetched = model.rowCount();

    std::vector<ResultRow> second;
    for (int i = 0; i < 3000; ++i)
        second.push_back(
            resultRow(QByteArray("new " + QByteArray::number(i) + " * x *").constData(), 2, 1, "0.5 0.25", "0.5 0.25"));
    // The copy on the worker takes its slot count from the settings, so they are changed before
    // the thread starts.
    setFilters(2);
    QStringList lines;
    {
        StdoutCapture out;
        // The lambda uses actions and second by reference. That works because this function waits
        // for the thread before it goes on.
        std::unique_ptr<QThread> worker(QThread::create([&] { actions.store_ngram_results_in_sqlite(walk(second)); }));
        worker->start();
        // The main thread does nothing else while it waits, so its open read cannot move on or
        // finish during the copy.
        QVERIFY(worker->wait(60000));
        lines = out.lines();
    }
    QCOMPARE(lines, QStringList()); // no "database is locked"

    // The open read goes on with the rows it began with: never a half-written table.
    while (model.canFetchMore())
        model.fetchMore();
    // The old row count, although the worker has replaced the table by now: a read in SQLite keeps
    // to the state in which it began.
    QCOMPARE(model.rowCount(), 2000);
    QVERIFY(fetched < 2000);
    QCOMPARE(model.record().count(), 5);

    // A new query (what a finished handler does) sees the committed copy, with its new columns.
    SqliteActions::reload_schema(QSqlDatabase::database());
    QSqlQueryModel fresh;
    fresh.setQuery(QSqlQuery("select * from results ORDER BY freq DESC ", QSqlDatabase::database()));
    while (fresh.canFetchMore())
        fresh.fetchMore();
    QCOMPARE(fresh.rowCount(), 3000);
    // Three fixed columns and two for each of the two slots: 3 + 2 * 2 = 7.
    QCOMPARE(fresh.record().count(), 7);
    // Write-ahead logging is what lets the worker commit while a read is open. With a rollback
    // journal the commit would have to wait for the reader and could end in a lock error.
    QCOMPARE(column("PRAGMA journal_mode"), QVariantList({"wal"}));
}

// Reals are written with the fewest digits that read back as the same double, and keep a ".0" when
// whole. From 0.0001 up to but not including 10^16 they have no exponent. Integers and texts pass
// through unchanged.
void TestSqliteActions::plainTextForm_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("a half") << QVariant(0.5) << "0.5";
    QTest::newRow("a whole") << QVariant(1.0) << "1.0";
    QTest::newRow("zero") << QVariant(0.0) << "0.0";
    QTest::newRow("negative zero") << QVariant(-0.0) << "-0.0";
    QTest::newRow("rounded ratio") << QVariant(0.67) << "0.67";
    // The sum is not the double nearest to 0.3, so it takes 17 digits to read it back exactly.
    // Fewer digits would hide the difference.
    QTest::newRow("shortest round trip") << QVariant(0.1 + 0.2) << "0.30000000000000004";
    QTest::newRow("2/3") << QVariant(2.0 / 3.0) << "0.6666666666666666";
    QTest::newRow("negative real") << QVariant(-2.5) << "-2.5";
    QTest::newRow("digits on both sides") << QVariant(123.25) << "123.25";
    QTest::newRow("negative, below 1") << QVariant(-0.0012) << "-0.0012";
    QTest::newRow("smallest without exponent") << QVariant(0.0001) << "0.0001";
    QTest::newRow("below 0.0001") << QVariant(4e-05) << "4e-05";
    QTest::newRow("below 0.0001, two digits") << QVariant(1.5e-05) << "1.5e-05";
    // The largest double below 10^16, so it stands right at the edge where the next row changes to
    // an exponent.
    QTest::newRow("largest without exponent") << QVariant(9999999999999998.0) << "9999999999999998.0";
    QTest::newRow("10^16") << QVariant(1e16) << "1e+16";
    QTest::newRow("large") << QVariant(123456789012345678.0) << "1.2345678901234568e+17";
    QTest::newRow("huge exponent") << QVariant(1e300) << "1e+300";
    QTest::newRow("integer") << QVariant(qlonglong(12)) << "12";
    QTest::newRow("minus one") << QVariant(-1) << "-1";
    // This is 2^53 + 1, which no double can hold. Passing it through a double would print a last
    // digit of 2.
    QTest::newRow("big integer") << QVariant(qlonglong(9007199254740993LL)) << "9007199254740993";
    // The 1.50 is part of a text, so it must not be read as a number and shortened to 1.5.
    QTest::newRow("text unchanged") << QVariant(QString::fromUtf8("Caf\xc3\xa9 * 1.50"))
                                    << QString::fromUtf8("Caf\xc3\xa9 * 1.50");
    QTest::newRow("text with a real tab") << QVariant(QStringLiteral("a\tb")) << "a\tb";
    QTest::newRow("NULL") << QVariant(QVariant::String) << "";
}

void TestSqliteActions::plainTextForm()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(PlainText::ofValue(value), text);
}

// The measures column switches on the extra measures. The other four are the view and the filters,
// which both ways of saving are given alike.
void TestSqliteActions::savedWithoutDatabaseAsThroughIt_data()
{
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("minFreq");
    QTest::addColumn<int>("minRange");
    QTest::addColumn<bool>("measures");
    QTest::newRow("freq") << "freq"
                          << "all" << 1 << 1 << false;
    // The frequencies run from 1 to 9 over 400 rows, so a cut at 37 falls among equal counts. Both
    // ways must agree on which of the tied rows stay.
    QTest::newRow("freq, cut among equal counts") << "freq"
                                                  << "37" << 1 << 1 << false;
    QTest::newRow("doc_freq, filtered") << "doc_freq"
                                        << "all" << 3 << 2 << false;
    QTest::newRow("ttr_s1: -1 after every number") << "ttr_s1"
                                                   << "all" << 1 << 1 << false;
    QTest::newRow("norm_ent_s2, first 5") << "norm_ent_s2"
                                          << "5" << 1 << 1 << false;
    QTest::newRow("alphabetical") << "alphabetical"
                                  << "all" << 1 << 1 << false;
    QTest::newRow("alphabetical, first 10") << "alphabetical"
                                            << "10" << 2 << 1 << false;
    // A limit of 0 leaves the heading line alone, and it still has to be written.
    QTest::newRow("no rows at all") << "freq"
                                    << "0" << 1 << 1 << false;
    // Without the measures there is no pred_s1 column, so both ways have to fall back to the same
    // order.
    QTest::newRow("a key the table lacks") << "pred_s1"
                                           << "all" << 1 << 1 << false;
    QTest::newRow("measures, by freq") << "freq"
                                       << "all" << 1 << 1 << true;
    QTest::newRow("measures: NULL, inf and ties in dp") << "dp"
                                                        << "all" << 1 << 1 << true;
    QTest::newRow("measures, by pred_s2, first 20") << "pred_s2"
                                                    << "20" << 2 << 1 << true;
}

void TestSqliteActions::savedWithoutDatabaseAsThroughIt()
{
    // A run that keeps no results database writes its file straight from the rows: it must be the
    // file that the copy into the database and its export write, byte for byte.
    QFETCH(QString, sortKey);
    QFETCH(QString, limit);
    QFETCH(int, minFreq);
    QFETCH(int, minRange);
    QFETCH(bool, measures);
    std::vector<ResultRow> rows;
    quint32 x = 11;
    // Covers the cases that the database copy changes: "" and "x" become -1, 0.333333 is rounded
    // to 0.33, 1e-05 to 0.0, and 0.125 to the even digit, 0.12. The direct way has to make the
    // same changes.
    const char *values[] = {"0.5", "1.0", "0.25", "-1", "0.333333", "", "x", "1e-05", "0.125"};
    // SQLite stores a NaN as NULL, so the direct way must write and sort it as an empty value and
    // not as a number. Infinity remains a real.
    const double reals[] = {
        0.5, std::nan(""), 1e300, -0.001, 2.0 / 3.0, 0.125, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        const QByteArray ttr = QByteArray(values[(x >> 8) % 9]) + ' ' + values[(x >> 12) % 9];
        const QByteArray entropy = QByteArray(values[(x >> 16) % 9]) + ' ' + values[(x >> 20) % 9];
        // At most 50 different grams of this form among 400 rows, so the alphabetical order has
        // ties to settle as well.
        QByteArray gram = "w" + QByteArray::number((x >> 4) % 50) + " * x *";
        if (i % 97 == 5)
            gram = "caf\xe9 * \xff *"; // not UTF-8: both keep the replacement characters
        ResultRow row = resultRow(gram, int((x >> 24) % 9) + 1, int((x >> 28) % 4) + 1, ttr, entropy);
        // With measures on, eight rows (3, 53, up to 353) go without them.
        if (measures && i % 50 != 3) // a row without measures leaves their columns NULL
            for (int m = 0; m < 4; ++m)
                row.measures.push_back(reals[(x >> (3 * m + 2)) % 7]);
        rows.push_back(row);
    }
    const Filters filters{minFreq, minRange};
    const ViewOptions view{sortKey, limit};
    // The text in parentheses makes a file that was never written show up as such in the failed
    // comparison.
    const auto read = [&](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not written)");
    };
    SqliteActions actions(*query);
    // Set once before the copy and the direct save, so that both write the same columns.
    actions.setExtraMeasures(measures);
    QVERIFY(actions.store_ngram_results_in_sqlite(walk(rows), 2, filters));
    QVERIFY(actions.save_ngram_results(dir->filePath("through.txt"), "results", view));
    // Takes a new walk over the same rows, independent of the one the copy has read to its end.
    QVERIFY(actions.save_ngram_rows(dir->filePath("without.txt"), walk(rows), 2, filters, view));
    const QByteArray through = read(dir->filePath("through.txt"));
    QVERIFY(through.count('\n') >= 1);
    QCOMPARE(read(dir->filePath("without.txt")), through);

    // Rows that outgrow the memory given are sorted in runs on disk (here a few dozen lines each,
    // and more runs than are merged at once with one line each): the same bytes, and no run left.
    for (const std::size_t memory : {std::size_t(2000), std::size_t(1)}) {
        // Without the removal, the file from the save before would satisfy the comparison even if
        // this one wrote nothing.
        QFile::remove(dir->filePath("without.txt"));
        QVERIFY(actions.save_ngram_rows(dir->filePath("without.txt"), walk(rows), 2, filters, view, rows.size(), memory,
                                        dir->path()));
        QCOMPARE(read(dir->filePath("without.txt")), through);
        // The runs are put in the folder given as the last argument. Once the save is done, none
        // of them may remain there.
        QCOMPARE(QDir(dir->path()).entryList({"*.run"}), QStringList());
    }
    // Memory that another part of the run gives back meanwhile is room for lines: none goes to a
    // run (the folder for runs does not exist).
    const std::atomic<std::size_t> freed{std::size_t(1) << 30};
    // The limit of 1 and the missing folder are the same as in the failing call below. The 2^30 in
    // freed is the sole difference, and it must be enough to keep the lines in memory.
    QVERIFY(actions.save_ngram_rows(dir->filePath("without.txt"), walk(rows), 2, filters, view, rows.size(), 1,
                                    dir->filePath("no such folder"), &freed));
    QCOMPARE(read(dir->filePath("without.txt")), through);
    // A run that cannot be written ends the save with the reason; the earlier file stays.
    QVERIFY_EXCEPTION_THROWN(actions.save_ngram_rows(dir->filePath("without.txt"), walk(rows), 2, filters, view,
                                                     rows.size(), 1, dir->filePath("no such folder")),
                             std::runtime_error);
    // The failed save must not have emptied or shortened the file under this name, so it is still
    // the complete one from the save before.
    QCOMPARE(read(dir->filePath("without.txt")), through);
}

// Creates a QCoreApplication, which is enough here: the tests use models, queries and a thread but
// no window.
QTEST_GUILESS_MAIN(TestSqliteActions)
#include "tst_sqliteactions.moc"
