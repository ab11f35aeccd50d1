// Saving results as CSV and as an Excel workbook: the format a save dialog's choice gives, the sheet
// name, CSV's bytes and quoting, a workbook read back with its cell types, the sheet's row limit,
// and quorvel-batch's --format (the tab-separated text unchanged, the keyness columns with its values).
#include "Settings.h"
#include "SqliteActions.h"
#include "helpers/TableExport.h"
#include "support/ProgramRun.h"
#include "support/ResultsDatabaseFixture.h"
#include "support/RowSources.h"
#include "support/StdoutCapture.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QtTest>

namespace {

// QUORVEL_TEST_DATA has to expand to a string literal: the compiler joins it with "/batch" into
// one literal, which is what QStringLiteral takes.
const QString kData = QStringLiteral(QUORVEL_TEST_DATA "/batch");

// Reads a workbook back with openpyxl: the sheet names, the frozen cell, whether the header is bold,
// then one line per row, each cell as type:value with its number format when it has one.
const char kReadWorkbook[] = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print('sheets', '|'.join(book.sheetnames))
print('frozen', sheet.freeze_panes)
print('bold header', all(cell.font.b for cell in sheet[1]))
for row in sheet.iter_rows():
    print('\t'.join('%s:%s%s' % (type(c.value).__name__, c.value,
                    '' if c.number_format == 'General' else '[' + c.number_format + ']') for c in row))
)";

// The first column's texts as the sheet holds them, and as a spreadsheet shows them: every escape
// _xHHHH_ decoded, left to right.
const char kReadCellTexts[] = R"(
import re, sys, zipfile
import xml.etree.ElementTree as tree
ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
sheet = tree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))
for row in sheet.iter(ns + 'row'):
    raw = ''.join(t.text or '' for t in row.find(ns + 'c').iter(ns + 't'))
    shown = re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), raw)
    print(raw + '\t' + shown)
)";

// The rows of a list of texts, one column.
class TextRows : public TableExport::Rows
{
public:
    // Holds its own QStringList, so a temporary list such as {text} may be passed and the rows can
    // still be read later.
    explicit TextRows(const QStringList &texts) : texts_(texts) {}
    // Hands out one row per call and returns false once the texts run out, leaving values as it
    // was. For a list of one text, the first call gives {text} and true, the second false; an
    // empty list gives false at once.
    bool next(QVector<QVariant> &values) override
    {
        if (next_ >= texts_.size())
            return false;
        // Assigning a new vector, instead of appending, keeps the row at one cell whatever the
        // caller left in values.
        values = {texts_.at(next_++)};
        return true;
    }

private:
    QStringList texts_;
    // Moves forward and is not set back, so one object serves one pass; a second write needs a new
    // TextRows.
    int next_ = 0;
};

// Prefers the absolute path, so the interpreter does not depend on the search path of whoever runs
// the tests, and falls back to the bare name where that file does not exist.
QString systemPython()
{
    // Debian's python3-openpyxl is installed for the system's Python, which another python3 on the
    // path may not see.
    return QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Returns the script's output as lines in a fixed order: 0 the sheet names, 1 the frozen cell, 2
// the bold header, 3 the header row, then the data rows. sheetRowLimit and batchKeynessColumns
// rely on these positions, so a line added to kReadWorkbook moves their indexes.
QStringList readWorkbook(const QString &path)
{
    // With -c the script's text is itself an argument, and the path after it arrives as
    // sys.argv[1].
    const ProgramRun read = runProgram(systemPython(), {QStringLiteral("-c"), QLatin1String(kReadWorkbook), path});
    // A failure becomes a list of one line, so the caller's comparison with the expected lines
    // fails and shows Python's own message instead of an empty list.
    if (read.status != 0)
        return {QStringLiteral("cannot read the workbook (python3-openpyxl is needed): ") +
                QString::fromUtf8(read.err)};
    // Python's print ends the last line with a newline too, which without SkipEmptyParts would
    // leave an empty element at the end.
    return QString::fromUtf8(read.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives the saves a common view, so that a test states just the format and, where it matters, the
// sort key. The sheet name does not depend on the table, which is why the results0 rows expect
// "Main Results" as well.
ViewOptions viewAs(ExportFormat format, const QString &sort = QStringLiteral("freq"))
{
    ViewOptions view;
    view.sortKey = sort;
    // The view itself cuts nothing, so the rows left out in sheetRowLimit are due to the sheet's
    // limit alone.
    view.resultSize = QStringLiteral("all");
    view.format = format;
    view.sheetName = QStringLiteral("Main Results");
    return view;
}

} // namespace

// Covers the export from three sides: TableExport called directly for its naming rules and cell
// escapes, SqliteActions saving tables of the fixture's database, and the batch program run as its
// own process. Qt Test calls a function's _data slot first, then runs the function once per row
// with init before and cleanup after it, so each row starts from a newly opened database.
// Workbooks are read back by Python scripts rather than by the code that wrote them.
class TestExportFormats : public QObject, private ResultsDatabaseFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formatOfChoice_data();
    void formatOfChoice();
    void sheetNames_data();
    void sheetNames();
    void csvBytes();
    void workbookReadBack_data();
    void workbookReadBack();
    void workbookEscapes_data();
    void workbookEscapes();
    void sheetRowLimit();
    void unwritableFile_data();
    void unwritableFile();
    void batchFormats_data();
    void batchFormats();
    void batchWorkbook_data();
    void batchWorkbook();
    void batchKeynessColumns_data();
    void batchKeynessColumns();

private:
    void fill();
    ProgramRun batch(const QStringList &args);
};

void TestExportFormats::init()
{
    // When this fails, Qt Test does not run the test function, so the tests can use query and dir
    // without checking them.
    QVERIFY(openResultsDatabase());
}

void TestExportFormats::cleanup()
{
    // The limit is set through a static function and so outlives a test. Cleanup runs after a
    // failed test too, so the limit of 2 from sheetRowLimit cannot cut the workbook of a later
    // one.
    TableExport::setSheetRowLimit(0);
    closeResultsDatabase();
}

void TestExportFormats::fill()
{
    // Set before the rows are stored: with 2 open slots the table has ttr and norm_ent columns for
    // s1 and s2, matching the two values in each list below.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("2"));
    // resultRow takes the frame, freq, doc_freq, then the ttr and the entropy values as
    // blank-separated lists with one entry per slot. The blank at the start of " 0.25" leaves slot
    // 1 without a value, which is saved as -1. The figures also exercise rounding: 0.125 gives
    // 0.12 and 0.375 gives 0.38 (ties go to the even digit), and 4e-05 gives 0.0.
    QVERIFY(SqliteActions(*query).store_ngram_results_in_sqlite(walk({
        resultRow("in * of *", 12, 3, "0.5 1.0", "0.6666666666666666 0.125"),
        resultRow("say \"hi\", * *", 30, 1, " 0.25", " 4e-05"),
        resultRow("007 * b *", 7, 2, "0.375 0.875", "0 1"),
    })));
    // Made by hand with the columns of a break-down, so saving one can be tested without running
    // it. The lower frequency goes in first, so a save that ignored the sort would show.
    QVERIFY(query->exec("CREATE TABLE results0 (slot, gram, freq, doc_freq)"));
    QVERIFY(query->exec("INSERT INTO results0 VALUES (1, 'cat', 3, 2), (1, 'Dog', 5, 1)"));
}

// Checks nothing itself. Callers test the status and hand the error output to QVERIFY2, so a
// failed run shows the program's own message.
ProgramRun TestExportFormats::batch(const QStringList &args)
{
    return runProgram(QStringLiteral(QUORVEL_BATCH_PATH), args);
}

// The rows fix an order of precedence: a filter that names a format decides, and the path's
// extension counts when the filter is "All Files" or empty. Where neither names a format, the
// result is tab-separated text.
void TestExportFormats::formatOfChoice_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("path");
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("text filter, any name") << "Text Documents (*.txt *.TXT)"
                                           << "/r/out.csv" << ExportFormat::Tsv;
    // The extension may even contradict the filter: "/r/out.txt" saved under the CSV filter is
    // still CSV.
    QTest::newRow("CSV filter, any name") << "CSV (*.csv)"
                                          << "/r/out.txt" << ExportFormat::Csv;
    QTest::newRow("workbook filter") << "Excel Workbook (*.xlsx)"
                                     << "/r/out" << ExportFormat::Xlsx;
    // The extension is matched whatever its case.
    QTest::newRow("all files, .CSV") << "All Files (*.*)"
                                     << "/r/out.CSV" << ExportFormat::Csv;
    QTest::newRow("all files, .xlsx") << "All Files (*.*)"
                                      << "/r/out.xlsx" << ExportFormat::Xlsx;
    QTest::newRow("all files, .tsv") << "All Files (*.*)"
                                     << "/r/out.tsv" << ExportFormat::Tsv;
    // The file is called csv but has no dot, so the match must be on the extension and not on the
    // end of the path.
    QTest::newRow("all files, no extension") << "All Files (*.*)"
                                             << "/r/csv" << ExportFormat::Tsv;
    QTest::newRow("no filter given, .xlsx") << ""
                                            << "/r/out.xlsx" << ExportFormat::Xlsx;
}

void TestExportFormats::formatOfChoice()
{
    QFETCH(QString, filter);
    QFETCH(QString, path);
    QFETCH(ExportFormat, format);
    QCOMPARE(TableExport::formatOf(filter, path), format);
}

// Excel allows a sheet name at most 31 characters, none of them [ ] : * ? / or \, and no
// apostrophe at either end. Frames make good cases, since their open slots are asterisks.
void TestExportFormats::sheetNames_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("main tab") << "Main Results"
                              << "Main Results";
    QTest::newRow("slot tab") << "in the * of: slot 1"
                              << "in the _ of_ slot 1";
    // Replacement is one for one, and neighbours are not merged: "]/" gives two underscores.
    QTest::newRow("every forbidden character") << "[a]/b\\c?"
                                               << "_a__b_c_";
    // The 31st character is the blank after the last "the". The expected name has 30 characters,
    // so a blank left at the end by the cut goes too.
    QTest::newRow("cut to 31 characters") << "the * of the * in the * of the * and"
                                          << "the _ of the _ in the _ of the";
    // Each of these characters is four bytes in UTF-8 and a surrogate pair in a QString, so the 31
    // kept are 62 units. A cut at 31 units would keep 15 characters and half of the next.
    QTest::newRow("characters, not UTF-16 units")
        << QString::fromUtf8("\xf0\x9d\x94\xb8").repeated(40) << QString::fromUtf8("\xf0\x9d\x94\xb8").repeated(31);
    // The outer apostrophes are dropped, not replaced, while the one after "quoted" stays because
    // it is inside the name. The asterisk and the colon become the two underscores.
    QTest::newRow("apostrophes at the ends") << "'quoted' *: slot 2'"
                                             << "quoted' __ slot 2";
    // A sheet cannot go without a name, so an empty title gets a fixed one.
    QTest::newRow("empty") << ""
                           << "Results";
}

void TestExportFormats::sheetNames()
{
    QFETCH(QString, tab);
    QFETCH(QString, sheet);
    QCOMPARE(TableExport::sheetName(tab), sheet);
}

void TestExportFormats::csvBytes()
{
    fill();
    const QString path = dir->filePath("out.csv");
    QVERIFY(SqliteActions(*query).save_ngram_results(path, "results", viewAs(ExportFormat::Csv)));
    // Rows come by falling freq: 30, 12, 7. The frame with a comma and quotes is wrapped in quotes
    // and its own quotes are doubled; the other frames stay bare. Comparing bytes rather than
    // lines also fixes the CRLF line ends and that nothing, such as a byte order mark, precedes
    // the header.
    QCOMPARE(TestFiles::read(path), QByteArray("gram,freq,doc_freq,ttr_s1,norm_ent_s1,ttr_s2,norm_ent_s2\r\n"
                                               "\"say \"\"hi\"\", * *\",30,1,-1,-1,0.25,0.0\r\n"
                                               "in * of *,12,3,0.5,0.67,1.0,0.12\r\n"
                                               "007 * b *,7,2,0.38,0.0,0.88,1.0\r\n"));

    // A slot table, cut to one row.
    ViewOptions view = viewAs(ExportFormat::Csv);
    // With the sort by freq, the row that stays is Dog with 5; cat with 3 is cut, although it was
    // inserted first.
    view.resultSize = QStringLiteral("1");
    // Saves over the longer file of the first half, so the comparison also shows that nothing of
    // the old content is left behind.
    QVERIFY(SqliteActions(*query).save_ngram_results(path, "results0", view));
    QCOMPARE(TestFiles::read(path), QByteArray("slot,gram,freq,doc_freq\r\n1,Dog,5,1\r\n"));
}

void TestExportFormats::workbookReadBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    // "[0]" is the whole-number format, which the counts carry; the statistics have the General
    // format and so no bracket. "frozen A2" means that row 1, the header, stays in view. The
    // values are the rounded ones of the CSV, with -1 again for the missing slot 1.
    QTest::newRow("main table") << "results"
                                << QStringList{"sheets Main Results",
                                               "frozen A2",
                                               "bold header True",
                                               "str:gram\tstr:freq\tstr:doc_freq\tstr:ttr_s1\tstr:norm_ent_s1\t"
                                               "str:ttr_s2\tstr:norm_ent_s2",
                                               "str:say \"hi\", * *\tint:30[0]\tint:1[0]\tint:-1\tint:-1\t"
                                               "float:0.25\tint:0",
                                               "str:in * of *\tint:12[0]\tint:3[0]\tfloat:0.5\tfloat:0.67\tint:1\t"
                                               "float:0.12",
                                               "str:007 * b *\tint:7[0]\tint:2[0]\tfloat:0.38\tint:0\tfloat:0.88\t"
                                               "int:1"};
    // The slot number is formatted as a count too, while the filler stays text.
    QTest::newRow("slot table") << "results0"
                                << QStringList{"sheets Main Results",
                                               "frozen A2",
                                               "bold header True",
                                               "str:slot\tstr:gram\tstr:freq\tstr:doc_freq",
                                               "int:1[0]\tstr:Dog\tint:5[0]\tint:1[0]",
                                               "int:1[0]\tstr:cat\tint:3[0]\tint:2[0]"};
}

void TestExportFormats::workbookReadBack()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    fill();
    const QString path = dir->filePath("out.xlsx");
    SqliteActions actions(*query);
    QVERIFY(actions.save_ngram_results(path, table, viewAs(ExportFormat::Xlsx)));
    // An empty note means that no rows were left out.
    QCOMPARE(actions.saveNote(), QString());
    // Texts stay texts (the frame "007 * b *" too), numbers are numbers: -1 and 0 as whole numbers,
    // as a spreadsheet stores them.
    QCOMPARE(readWorkbook(path), expected);
}

// A spreadsheet reads _xHHHH_ in a cell as the character with that hexadecimal code, so a text
// that happens to have this form must be stored with its first underscore written as _x005F_, the
// code of the underscore itself.
void TestExportFormats::workbookEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("held"); // in the sheet's XML
    // Stored as it is, this text would be shown as "A".
    QTest::newRow("an escape's form") << "_x0041_"
                                      << "_x005F_x0041_";
    QTest::newRow("the escape of the underscore") << "_x005F_"
                                                  << "_x005F_x005F_";
    // The middle underscore ends one form and begins the next, so both starts need the escape:
    // _x005F_ + x005F + _x005F_ + x0041_. An escaper that jumped past a whole match would miss the
    // second.
    QTest::newRow("an escaped escape") << "_x005F_x0041_"
                                       << "_x005F_x005F_x005F_x0041_";
    // Hex digits of either case and a capital X count as the form as well.
    QTest::newRow("in a frame, any case") << "a _x00e9_ * _X004a_"
                                          << "a _x005F_x00e9_ * _x005F_X004a_";
    // The first underscore is followed by another, not by x, and stays bare; the second begins the
    // form.
    QTest::newRow("doubled underscores") << "__x0041__"
                                         << "__x005F_x0041__";
    // Too few digits, letters that are not hexadecimal, no x at all, and a missing last
    // underscore: none of these would be decoded, so escaping them would change nothing but the
    // stored text.
    QTest::newRow("no escape's form: unchanged") << "_x41_ _xZZZZ_ snake_case _x0041"
                                                 << "_x41_ _xZZZZ_ snake_case _x0041";
}

// Calls writeXlsx directly, without a database, and reads the sheet's XML with kReadCellTexts, so
// the stored form and the form a spreadsheet shows are checked side by side.
void TestExportFormats::workbookEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, held);
    const QString path = dir->filePath("escapes.xlsx");
    TextRows rows({text});
    const TableExport::Outcome outcome = TableExport::writeXlsx(path, "Main Results", {"gram"}, rows);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const ProgramRun read = runProgram(systemPython(), {QStringLiteral("-c"), QLatin1String(kReadCellTexts), path});
    QCOMPARE(read.status, 0);
    // The header, then the text: held escaped, shown as it was.
    QCOMPARE(QString::fromUtf8(read.out).split('\n', Qt::SkipEmptyParts),
             QStringList({"gram\tgram", held + '\t' + text}));
}

void TestExportFormats::sheetRowLimit()
{
    fill();
    // The limit counts data rows, not the header: of the three frames two are written and one is
    // reported as left out.
    TableExport::setSheetRowLimit(2);
    const QString path = dir->filePath("cut.xlsx");
    SqliteActions actions(*query);
    // A cut save still succeeds; the loss is told through saveNote. In alphabetical order "007"
    // and "in" come first, so "say" is the frame left out.
    QVERIFY(actions.save_ngram_results(path, "results", viewAs(ExportFormat::Xlsx, "alphabetical")));
    QCOMPARE(actions.saveNote(),
             QStringLiteral("Only the first 2 rows were saved: an Excel sheet holds no more (1 rows left out)."));
    const QStringList rows = readWorkbook(path);
    QCOMPARE(rows.size(), 6); // three lines about the sheet, the header and two rows
    QVERIFY2(rows.at(4).startsWith("str:007 * b *\t") && rows.at(5).startsWith("str:in * of *\t"),
             qPrintable(rows.join('\n')));

    // A save that fits says nothing, and CSV has no such limit.
    QVERIFY(actions.save_ngram_results(path, "results0", viewAs(ExportFormat::Xlsx)));
    QCOMPARE(actions.saveNote(), QString());
    QVERIFY(actions.save_ngram_results(dir->filePath("all.csv"), "results", viewAs(ExportFormat::Csv)));
    QCOMPARE(actions.saveNote(), QString());
    // The header and the three frames, while the limit of 2 is still set.
    QCOMPARE(TestFiles::readLines(dir->filePath("all.csv")).size(), 4);
}

void TestExportFormats::unwritableFile_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("csv") << ExportFormat::Csv;
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
}

void TestExportFormats::unwritableFile()
{
    QFETCH(ExportFormat, format);
    fill();
    // A folder of that name, and a file in a folder that does not exist.
    const QString folder = dir->filePath("taken");
    QVERIFY(QDir().mkpath(folder));
    // The two paths fail for different reasons: the first cannot be opened as a file because it is
    // a folder, the second has no parent folder to be created in.
    for (const QString &path : {folder, dir->filePath("missing/out")}) {
        // A new object for each path, so the error of the first save cannot pass for that of the
        // second.
        SqliteActions actions(*query);
        QVERIFY(!actions.save_ngram_results(path, "results", viewAs(format)));
        QCOMPARE(actions.lastError().kind, TaskError::Kind::SaveFailed);
        // Just the start is compared, since what follows the blank line may differ with the cause
        // and the system.
        QVERIFY2(
            actions.errorString().startsWith(
                QStringLiteral("The results could not be saved to \"%1\".\n\n").arg(QDir::toNativeSeparators(path))),
            qPrintable(actions.errorString()));
        // A failed save must leave the disk as it was: the folder not replaced, the missing parent
        // not created.
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!QFile::exists(dir->filePath("missing")));
    }
}

void TestExportFormats::batchFormats_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("corpus"); // written to a file of the test
    QTest::addColumn<QByteArray>("expected");
    // Tokens are runs of anything but blanks: the frame holds a comma and quotes.
    QTest::newRow("csv quoting, user token pattern")
        << QStringList{"--format", "csv", "--token-pattern", "\\S+", "--sort", "alphabetical"}
        << "say \"hi\", there now\n"
        << QByteArray("gram,freq,doc_freq\r\n\"\"\"hi\"\", there now\",1,1\r\n\"say \"\"hi\"\", there\",1,1\r\n");
    // The frame "a *" is filled by b twice and by c once, in a single file, hence doc_freq 1 for
    // both.
    QTest::newRow("csv break-down, one header")
        << QStringList{"--format",     "csv", "--min-length", "2",  "--max-length", "2",
                       "--open-slots", "1",   "--breakdown",  "a *"}
        << "a b\na c\na b\n"
        << QByteArray("slot,gram,freq,doc_freq\r\n1,b,2,1\r\n1,c,1,1\r\n");
    // Four tokens hold two overlapping frames of three tokens, each found once.
    QTest::newRow("tsv as without --format")
        << QStringList{"--format", "tsv", "--sort", "alphabetical"} << "a b a b\n"
        << TestFiles::lines({"gram\tfreq\tdoc_freq", "a b a\t1\t1", "b a b\t1\t1"});
}

// Runs the program once to standard output and once with --output, and expects the same bytes from
// both.
void TestExportFormats::batchFormats()
{
    QFETCH(QStringList, args);
    QFETCH(QString, corpus);
    QFETCH(QByteArray, expected);
    const QString file = dir->filePath("corpus.txt");
    QVERIFY(TestFiles::write(file, corpus.toUtf8()));
    const ProgramRun toStdout = batch(args + QStringList{"--quiet", file});
    QVERIFY2(toStdout.status == 0, toStdout.err.constData());
    QCOMPARE(toStdout.out, expected);
    const QString output = dir->filePath("out");
    const ProgramRun toFile = batch(args + QStringList{"--quiet", "--output", output, file});
    QVERIFY2(toFile.status == 0, toFile.err.constData());
    QCOMPARE(TestFiles::read(output), expected);

    // The tab-separated text is byte for byte the one of a run without --format.
    if (args.mid(0, 2) == QStringList{"--format", "tsv"}) {
        const ProgramRun plain = batch(args.mid(2) + QStringList{"--quiet", file});
        QCOMPARE(plain.out, toStdout.out);
    }
}

void TestExportFormats::batchWorkbook_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    // Three uses with two different fillers make ttr 2/3 = 0.67; the fillers must then split 2 to
    // 1, whose normalised entropy is 0.92.
    QTest::newRow("main results") << QStringList{"--min-length",
                                                 "4",
                                                 "--max-length",
                                                 "4",
                                                 "--open-slots",
                                                 "1",
                                                 "--no-linebreak-crossing",
                                                 "--sort",
                                                 "alphabetical",
                                                 kData + "/frames"}
                                  << QStringList{"sheets Main Results",
                                                 "frozen A2",
                                                 "bold header True",
                                                 "str:gram\tstr:freq\tstr:doc_freq\tstr:ttr_s1\tstr:norm_ent_s1",
                                                 "str:* the middle of\tint:3[0]\tint:2[0]\tfloat:0.67\tfloat:0.92",
                                                 "str:in the * of\tint:3[0]\tint:2[0]\tfloat:0.67\tfloat:0.92"};
    // Both slots share one sheet, ordered by slot and then by falling freq. The counts of each
    // slot add up to the same 4 uses (3 + 1). The asterisks of the frame become underscores in the
    // sheet name.
    QTest::newRow("break-down: one sheet named after the frame")
        << QStringList{"--min-length",
                       "4",
                       "--max-length",
                       "4",
                       "--open-slots",
                       "2",
                       "--no-linebreak-crossing",
                       "--breakdown",
                       "* the * of",
                       kData + "/frames"}
        << QStringList{"sheets _ the _ of",
                       "frozen A2",
                       "bold header True",
                       "str:slot\tstr:gram\tstr:freq\tstr:doc_freq",
                       "int:1[0]\tstr:in\tint:3[0]\tint:2[0]",
                       "int:1[0]\tstr:on\tint:1[0]\tint:1[0]",
                       "int:2[0]\tstr:middle\tint:3[0]\tint:2[0]",
                       "int:2[0]\tstr:end\tint:1[0]\tint:1[0]"};
}

void TestExportFormats::batchWorkbook()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    const QString output = dir->filePath("out.xlsx");
    const ProgramRun run = batch(QStringList{"--quiet", "--format", "xlsx", "--output", output} + args);
    QVERIFY2(run.status == 0, run.err.constData());
    // With --output nothing may go to standard output.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(readWorkbook(output), expected);
}

void TestExportFormats::batchKeynessColumns_data()
{
    // The keyness fixture's rows: ll negative, zero and positive, a frame the reference lacks.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("columns"); // what the reference adds, last
    const QStringList bigrams{"--min-length", "2", "--max-length", "2"};
    const QStringList keyness{"ref_freq", "ref_doc_freq", "ref_freq_pm", "ll", "log_ratio"};
    QTest::newRow("csv") << "csv" << bigrams << keyness;
    QTest::newRow("xlsx") << "xlsx" << bigrams << keyness;
    // With measures and a sort by ll, the reference's columns must still be the last ones.
    QTest::newRow("xlsx, after the measures, sorted by ll")
        << "xlsx" << bigrams + QStringList{"--open-slots", "1", "--measures", "--sort", "ll"} << keyness;
    // A break-down gets the two reference counts but not ref_freq_pm, ll or log_ratio.
    QTest::newRow("csv break-down") << "csv" << bigrams + QStringList{"--open-slots", "1", "--breakdown", "b *"}
                                    << QStringList{"ref_freq", "ref_doc_freq"};
}

// Takes the program's own tab-separated output as the expected table, then writes the same run as
// CSV or workbook and compares field by field, so the fixture's figures need not be repeated here.
void TestExportFormats::batchKeynessColumns()
{
    QFETCH(QString, format);
    QFETCH(QStringList, args);
    QFETCH(QStringList, columns);
    args << "--quiet"
         << "--reference" << kData + "/keyness/reference" << kData + "/keyness/corpus";
    const ProgramRun tsv = batch(args);
    QVERIFY2(tsv.status == 0, tsv.err.constData());
    QList<QStringList> expected;
    for (const QString &line : QString::fromUtf8(tsv.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        expected << line.split(QLatin1Char('\t'));
    // More than the header is needed, or the comparisons below would pass without having looked at
    // a value.
    QVERIFY(expected.size() > 1);
    // Takes as many header names from the end as the row lists, so columns before them may differ
    // from row to row.
    QCOMPARE(expected.first().mid(expected.first().size() - columns.size()), columns);

    const QString output = dir->filePath("out." + format);
    const ProgramRun run = batch(QStringList{"--format", format, "--output", output} + args);
    QVERIFY2(run.status == 0, run.err.constData());
    QList<QStringList> written;
    if (format == "csv") {
        // No field of the fixture needs quotes: the CSV holds the text of the TSV's fields.
        for (const QString &line : QString::fromUtf8(TestFiles::read(output)).split("\r\n", Qt::SkipEmptyParts))
            written << line.split(QLatin1Char(','));
        QCOMPARE(written, expected);
        return;
    }
    // A workbook's cells are "type:value" with [number format]; numbers are compared as numbers
    // (the sheet holds 125000 for the TSV's 125000.0).
    const QStringList sheet = readWorkbook(output);
    // The first three lines describe the sheet; from index 3 on the lines match the TSV's, header
    // included.
    for (const QString &line : sheet.mid(3)) {
        QStringList cells;
        for (const QString &cell : line.split(QLatin1Char('\t')))
            cells << cell.section(QLatin1Char(':'), 1).section(QLatin1Char('['), 0, 0);
        written << cells;
    }
    QCOMPARE(written.size(), expected.size());
    QCOMPARE(written.first(), expected.first());
    // Row 0 is the header, compared above as text. Column 0 is the frame and the others must be
    // numbers, so a break-down, with its filler in column 1, would not fit this loop.
    for (int r = 1; r < expected.size(); ++r) {
        QCOMPARE(written[r].size(), expected[r].size());
        QCOMPARE(written[r].first(), expected[r].first());
        for (int c = 1; c < expected[r].size(); ++c) {
            bool numeric = false;
            const double value = written[r][c].toDouble(&numeric);
            QVERIFY2(numeric && value == expected[r][c].toDouble(),
                     qPrintable(QStringLiteral("row %1, %2: %3 in the workbook, %4 in the TSV")
                                    .arg(r)
                                    .arg(expected.first()[c], written[r][c], expected[r][c])));
        }
    }
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestExportFormats)
#include "tst_exportformats.moc"
