// Saving results: the exported file's exact bytes, its sort and row limit, the failure cases of the
// export, files that cannot be written, the default names and the save command with its dialog.
#include "SaveResultsActions.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "support/ResultsDatabaseFixture.h"
#include "support/RowSources.h"
#include "support/StdoutCapture.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "widgetResults.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

using TestFiles::lines;

// Copies every key and value of the Controllers group into a hash, so that a test can take one
// copy before an action and one after it and compare them in a single step. The hash comparison
// ignores key order but notices an added, lost or changed key.
QHash<QString, QVariant> controllerSnapshot()
{
    QHash<QString, QVariant> values;
    for (const QString &key : Settings::Controllers().keys())
        values.insert(key, Settings::Controllers().value(key));
    return values;
}

// Stands for the main window: the tab widget the command looks for.
class FakeMainWindow : public QMainWindow
{
public:
    FakeMainWindow()
    {
        // The window is the parent and deletes the tab widget, so a test only has to let its
        // window go out of scope. SaveResultsActions is given nothing but the window, so the
        // object name has to stay exactly this text for the lookup to succeed.
        tabs = new QTabWidget(this);
        tabs->setObjectName(QStringLiteral("tabWidgetResults"));
        setCentralWidget(tabs);
    }
    QTabWidget *tabs;
};

// The saves that a command asked for: path, row limit, table, format (0 text, 1 CSV, 2 workbook)
// and sheet name of each.
QList<QStringList> requested(const QSignalSpy &spy)
{
    // Turns each recorded signal into five strings, so one comparison covers every argument and
    // the number of signals at once. The positions follow the argument order of saveRequested; the
    // format goes through int because QVariant has no text form of its own for the enum.
    QList<QStringList> out;
    for (const QList<QVariant> &args : spy)
        out.append({args.at(0).toString(), args.at(1).toString(), args.at(2).toString(),
                    QString::number(int(args.at(3).value<ExportFormat>())), args.at(4).toString()});
    return out;
}

} // namespace

// Qt Test runs init before and cleanup after each test function, and again for each data row, so
// every case gets its own opened database. The functions ending in _data supply the rows that the
// test of the same name fetches. One group of tests calls save_ngram_results and reads the written
// file back; the other drives SaveResultsActions with a scripted file dialog and inspects only the
// signals it emits, so no export runs there.
class TestSave : public QObject, private ResultsDatabaseFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exactBytes();
    void sortAndLimit_data();
    void sortAndLimit();
    void missingSortKeyFallsBack_data();
    void missingSortKeyFallsBack();
    void failedExport_data();
    void failedExport();
    void unwritableFile_data();
    void unwritableFile();
    void failureReachesMainThread();
    void defaultNames_data();
    void defaultNames();
    void saveCommand();
    void saveCommandFormats_data();
    void saveCommandFormats();
    void manifestCommand();
    void errorMessageBox();

private:
    // Stays outside the private slots, because Qt Test would otherwise run it as a test of its
    // own.
    void fill();
};

void TestSave::init()
{
    // A failure here makes Qt Test skip the test function, so no test runs without its database.
    QVERIFY(openResultsDatabase());
    // The settings belong to the whole process and several tests overwrite the sort key, so the
    // values that the expected results rely on are put back before each case.
    Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("freq"));
    Settings::Controllers().setValue("comboBoxResultSize", QStringLiteral("100"));
    Settings::Controllers().setValue("spinBoxMinFreq", 1);
    Settings::Controllers().setValue("spinBoxMinRange", 1);
}

void TestSave::cleanup()
{
    // The choosers installed by the tests capture local variables by reference. Qt Test calls
    // cleanup after a failed test too, so none of them outlives its test and gets called with dead
    // variables.
    FileIOGUI::setChooser({});
    closeResultsDatabase();
}

void TestSave::fill()
{
    // The rows below carry figures for two open slots, so the slot size is set to 2 before they
    // are stored. The exported header shows the same number: a ttr and a norm_ent column for s1
    // and for s2.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("2"));
    // The last two strings of a row hold one figure per slot, separated by a space. "0.5 1.0"
    // gives ttr_s1 0.5 and ttr_s2 1.0. In " 0.25" nothing stands before the space, so slot 1 has
    // no figure and is exported as -1. The rows are deliberately not in order of frequency (12,
    // 30, 7), so an export that did not sort would be noticed.
    SqliteActions(*query).store_ngram_results_in_sqlite(walk({
        resultRow("in * of *", 12, 3, "0.5 1.0", "0.6666666666666666 0.125"),
        resultRow("Caf\xc3\xa9 * \xc3\xbc *", 30, 1, " 0.25", " 4e-05"), // "Café * ü *"
        resultRow("a * b *", 7, 2, "0.375 0.875", "0 1"),
    }));
    // A slot table has a slot column but no ttr or norm_ent columns, which the test of the missing
    // sort key depends on. The rarer gram is inserted first, so insertion order and frequency
    // order differ.
    QVERIFY(query->exec("CREATE TABLE results0 (slot, gram, freq, doc_freq)"));
    QVERIFY(query->exec("INSERT INTO results0 VALUES (1, 'cat', 3, 2), (1, 'Dog', 5, 1)"));
}

void TestSave::exactBytes()
{
    fill();
    const QString path = dir->filePath("out.txt");
    const auto before = controllerSnapshot();
    // Captures standard output during the save, because the export reports SQL errors there; a
    // successful save must print nothing.
    StdoutCapture out;
    QVERIFY(SqliteActions(*query).save_ngram_results(path, "results", "all"));
    QCOMPARE(out.lines(), QStringList());
    // Rows come by descending frequency: 30, 12, 7. Figures are rounded to two decimals but keep
    // at least one, so 0.6666666666666666 becomes 0.67, 4e-05 becomes 0.0 and 1 becomes 1.0. The
    // exact halves go to the even digit: 0.125 gives 0.12, while 0.375 gives 0.38. The marker -1
    // is written without decimals.
    QCOMPARE(TestFiles::read(path), lines({
                                        "gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tttr_s2\tnorm_ent_s2",
                                        "Caf\xc3\xa9 * \xc3\xbc *\t30\t1\t-1\t-1\t0.25\t0.0",
                                        "in * of *\t12\t3\t0.5\t0.67\t1.0\t0.12",
                                        "a * b *\t7\t2\t0.38\t0.0\t0.88\t1.0",
                                    }));
    QCOMPARE(controllerSnapshot(), before);

    // An existing file is emptied first.
    QVERIFY(SqliteActions(*query).save_ngram_results(path, "results0", "1"));
    // The second content is shorter than the first, so any leftover bytes of the old file would
    // show up at the end. With a limit of 1 only Dog remains, as its frequency 5 beats the 3 of
    // cat.
    QCOMPARE(TestFiles::read(path), lines({"slot\tgram\tfreq\tdoc_freq", "1\tDog\t5\t1"}));
}

void TestSave::sortAndLimit_data()
{
    // The sort key reaches the export through the settings, whereas the limit is passed as an
    // argument; grams holds the expected first column from top to bottom.
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QList<QByteArray>>("grams");
    QTest::newRow("freq, 2") << "freq"
                             << "2" << QList<QByteArray>{"Caf\xc3\xa9 * \xc3\xbc *", "in * of *"};
    QTest::newRow("alphabetical, all") << "alphabetical"
                                       << "all"
                                       << QList<QByteArray>{"Caf\xc3\xa9 * \xc3\xbc *", "a * b *",
                                                            "in * of *"}; // upper case first
    // Document frequencies sort downwards as well: 3, 2, 1. The limit of 10 is larger than the
    // table, which simply yields all three rows.
    QTest::newRow("doc_freq, 10") << "doc_freq"
                                  << "10" << QList<QByteArray>{"in * of *", "a * b *", "Caf\xc3\xa9 * \xc3\xbc *"};
    // The values are 0.5, 0.375 and -1. As the order is descending, the -1 that marks a slot
    // without a figure puts its row at the end.
    QTest::newRow("ttr_s1: single type last")
        << "ttr_s1"
        << "all" << QList<QByteArray>{"in * of *", "a * b *", "Caf\xc3\xa9 * \xc3\xbc *"};
    QTest::newRow("empty limit: all rows")
        << "freq"
        << "" << QList<QByteArray>{"Caf\xc3\xa9 * \xc3\xbc *", "in * of *", "a * b *"};
    QTest::newRow("lone plus: all rows") << "freq"
                                         << "+"
                                         << QList<QByteArray>{"Caf\xc3\xa9 * \xc3\xbc *", "in * of *", "a * b *"};
    // Zero is a real limit, unlike an empty text or a lone plus: the file then holds the header
    // line and nothing else.
    QTest::newRow("zero rows") << "freq"
                               << "0" << QList<QByteArray>{};
    // A negative number sets no limit, in line with how SQLite itself treats a negative LIMIT.
    QTest::newRow("negative: all rows") << "freq"
                                        << "-1"
                                        << QList<QByteArray>{"Caf\xc3\xa9 * \xc3\xbc *", "in * of *", "a * b *"};
}

void TestSave::sortAndLimit()
{
    QFETCH(QString, sortKey);
    QFETCH(QString, limit);
    QFETCH(QList<QByteArray>, grams);
    fill();
    Settings::Controllers().setValue("comboBoxSortFilter", sortKey);
    const QString path = dir->filePath("out.txt");
    QVERIFY(SqliteActions(*query).save_ngram_results(path, "results", limit));
    // Splitting text that ends in a newline leaves an empty last element. Taking that off the end
    // and the header off the front leaves just the data rows. With a limit of 0 the split gives
    // the header and the empty element, so nothing is left to loop over.
    QList<QByteArray> saved = TestFiles::read(path).split('\n');
    QCOMPARE(saved.takeLast(), QByteArray()); // the last line ends too
    QCOMPARE(saved.takeFirst(), QByteArray("gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tttr_s2\tnorm_ent_s2"));
    QList<QByteArray> first;
    // Keeps only the text before the first tab, the gram; the other columns are pinned by
    // exactBytes.
    for (const QByteArray &line : saved)
        first.append(line.left(line.indexOf('\t')));
    QCOMPARE(first, grams);
    // The limit passed to the save must not leak into the stored result size, which still has the
    // value from init.
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), QStringLiteral("100"));
}

void TestSave::missingSortKeyFallsBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QByteArray>("content");
    // This table has no ttr_s1 column, so freq decides: Dog with 5 comes before cat with 3, the
    // reverse of the order in which they were inserted.
    QTest::newRow("slot key on a slot table")
        << "results0"
        << "ttr_s1" << lines({"slot\tgram\tfreq\tdoc_freq", "1\tDog\t5\t1", "1\tcat\t3\t2"});
    // The stored run has slots 1 and 2 only, so a key for slot 3 matches no column. The expected
    // text is the same as for a sort by freq.
    QTest::newRow("a slot the run did not have")
        << "results"
        << "norm_ent_s3"
        << lines({
               "gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tttr_s2\tnorm_ent_s2",
               "Caf\xc3\xa9 * \xc3\xbc *\t30\t1\t-1\t-1\t0.25\t0.0",
               "in * of *\t12\t3\t0.5\t0.67\t1.0\t0.12",
               "a * b *\t7\t2\t0.38\t0.0\t0.88\t1.0",
           });
}

void TestSave::missingSortKeyFallsBack()
{
    // A key that the table has no column for sorts that table by freq, as the view does.
    QFETCH(QString, table);
    QFETCH(QString, sortKey);
    QFETCH(QByteArray, content);
    fill();
    Settings::Controllers().setValue("comboBoxSortFilter", sortKey);
    const QString path = dir->filePath("out.txt");
    StdoutCapture out;
    QVERIFY(SqliteActions(*query).save_ngram_results(path, table, "all"));
    // The fallback is silent: a query that first failed on the unknown column would have printed
    // an error.
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(TestFiles::read(path), content);
    // The fallback holds for this one export; the user's chosen key stays in the settings.
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), sortKey);
}

void TestSave::failedExport_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QByteArray>("content");
    // Without a table there are no column names either, so the header line is empty and no rows
    // follow.
    QTest::newRow("missing table: one empty line") << "results7"
                                                   << "freq"
                                                   << "all" << lines({""});
}

void TestSave::failedExport()
{
    QFETCH(QString, table);
    QFETCH(QString, sortKey);
    QFETCH(QString, limit);
    QFETCH(QByteArray, content);
    fill();
    Settings::Controllers().setValue("comboBoxSortFilter", sortKey);
    const QString path = dir->filePath("out.txt");
    QStringList printed;
    {
        // The inner block ends the capture before the checks run, so their own messages are not
        // swallowed. The lines have to be copied out while the capture still exists.
        StdoutCapture out;
        // The file itself is written: not a failure for the user.
        QVERIFY(SqliteActions(*query).save_ngram_results(path, table, limit));
        printed = out.lines();
    }
    // The first line is a fixed text and the second carries the database's own message, which is
    // only required not to be blank because its wording is not ours.
    QCOMPARE(printed.size(), 2);
    QCOMPARE(printed[0], QStringLiteral("error selecting results"));
    QVERIFY(!printed[1].trimmed().isEmpty());
    QCOMPARE(TestFiles::read(path), content);
}

void TestSave::unwritableFile_data()
{
    QTest::addColumn<QString>("path"); // relative to the test folder unless absolute
    QTest::addColumn<QString>("reason");
    // The test creates a folder called taken for every row, so this path exists but cannot be
    // opened as a file. The folder missing is never created.
    QTest::newRow("a folder of that name") << "taken"
                                           << "Is a directory";
    QTest::newRow("a missing folder") << "missing/out.txt"
                                      << "No such file or directory";
    // sysfs takes no new files, whoever asks (the tests may run as root, whom file modes do not stop).
    if (QFileInfo(QStringLiteral("/sys")).isDir())
        QTest::newRow("a read-only folder") << "/sys/out.txt"
                                            << "Permission denied";
    // On Linux this device opens normally and refuses every write, so the row covers an error that
    // appears only after the file was opened. It is added only where the device exists.
    if (QFileInfo::exists(QStringLiteral("/dev/full")))
        QTest::newRow("a full disk") << "/dev/full"
                                     << "No space left on device";
}

void TestSave::unwritableFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    fill();
    QVERIFY(QDir(dir->path()).mkdir("taken"));
    const QString target = QDir::isAbsolutePath(path) ? path : dir->filePath(path);
    const auto settingsBefore = controllerSnapshot();
    // A named object is needed here, unlike in the successful saves, because the message and the
    // error are read from the same object after the call.
    SqliteActions actions(*query);
    QVERIFY(!actions.save_ngram_results(target, "results", "all"));
    const QString message = actions.errorString();
    // The message shows the path with the separators of the system, while the error's file list
    // further down keeps the path exactly as it was passed in.
    QVERIFY2(message.contains(QDir::toNativeSeparators(target)), qPrintable(message));
    QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    QCOMPARE(actions.lastError().kind, TaskError::Kind::SaveFailed);
    QCOMPARE(actions.lastError().files, QStringList(target));
    // Nothing else changed: the settings, the database, the folder.
    QCOMPARE(controllerSnapshot(), settingsBefore);
    // The failed save must neither replace the folder that is in its way nor create the missing
    // parent folder.
    QVERIFY(QFileInfo(dir->filePath("taken")).isDir());
    QVERIFY(!QFileInfo::exists(dir->filePath("missing")));
    QCOMPARE(TableRows::column("SELECT count(*) FROM results"), QVariantList({3}));
}

void TestSave::failureReachesMainThread()
{
    fill();
    QVERIFY(QDir(dir->path()).mkdir("taken"));
    SqliteActions actions(*query);
    // A save on a worker thread keeps its failure for the caller to hand to the main thread.
    bool saved = true;
    // The lambda uses saved and actions by reference, so both have to outlive the thread. They may
    // be read again only after wait has returned, which guarantees that the worker has finished
    // writing them.
    std::unique_ptr<QThread> worker(
        QThread::create([&] { saved = actions.save_ngram_results(dir->filePath("taken"), "results", "all"); }));
    worker->start();
    QVERIFY(worker->wait(60000));
    // The flag starts as true, so this also fails if the lambda never ran.
    QVERIFY(!saved);
    QCOMPARE(actions.lastError().kind, TaskError::Kind::SaveFailed);
    QVERIFY(actions.errorString().contains(QDir::toNativeSeparators(dir->filePath("taken"))));
}

void TestSave::defaultNames_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("name");
    // Slot 0 stands for the main table. Only the limit "all" puts all in the name; every other
    // text in these rows, the empty one included, gives display.
    QTest::newRow("main, all") << "all" << 0 << "quorvel_gram_all_results.txt";
    QTest::newRow("main, display") << "100" << 0 << "quorvel_gram_display_results.txt";
    QTest::newRow("slot 1, all") << "all" << 1 << "quorvel_slot_1_all_results.txt";
    QTest::newRow("slot 2, display") << "10" << 2 << "quorvel_slot_2_display_results.txt";
    QTest::newRow("slot 10, empty limit") << "" << 10 << "quorvel_slot_10_display_results.txt";
}

void TestSave::defaultNames()
{
    QFETCH(QString, limit);
    QFETCH(int, slot);
    QFETCH(QString, name);
    FakeMainWindow window;
    SaveResultsActions actions(&window);
    QCOMPARE(actions.get_default_file_name(limit, slot), name);
}

void TestSave::saveCommand()
{
    fill();
    FakeMainWindow window;
    // The tab widget takes ownership of each page. Slot tables are numbered one below their slot,
    // so slot 1 is shown from results0 and slot 2 from results1.
    window.tabs->addTab(new Results(QSqlDatabase::database(), "results"), "Main Results");
    window.tabs->addTab(new Results(QSqlDatabase::database(), "results0"), "a * b *: slot 1");
    // A page may also hold its panel inside another widget.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new Results(QSqlDatabase::database(), "results1"));
    window.tabs->addTab(page, "a * b *: slot 2");
    SaveResultsActions actions(&window);
    // The spy records only what is emitted after its creation, so it has to exist before the first
    // save.
    QSignalSpy saves(&actions, &SaveResultsActions::saveRequested);

    QList<FileIOGUI::DialogRequest> requests;
    QString answer = dir->filePath("chosen.txt");
    // The chooser replaces the real dialog. It keeps each request for inspection and reads answer
    // by reference, so the test can change the outcome later: an emptied answer returns no path,
    // which counts as cancelling.
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        requests << request;
        FileIOGUI::DialogAnswer a;
        if (!answer.isEmpty())
            a.paths << answer;
        a.selectedFilter = "Text Documents (*.txt *.TXT)";
        return a;
    });
    const QString start = dir->path() + QLatin1Char('/');
    const auto settingsBefore = controllerSnapshot();

    actions.saveResults(0, start, "all");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].kind, FileIOGUI::DialogRequest::SaveFile);
    QCOMPARE(requests[0].parent, static_cast<QWidget *>(&window));
    QCOMPARE(requests[0].caption, QStringLiteral("Save as"));
    QCOMPARE(requests[0].startPath, start + "quorvel_gram_all_results.txt");
    QCOMPARE(requests[0].filter,
             QStringLiteral("Text Documents (*.txt *.TXT);;CSV (*.csv);;Excel Workbook (*.xlsx);;All Files (*.*)"));
    // The chosen text filter gives format 0, and the title of the tab becomes the sheet name.
    QCOMPARE(requested(saves), QList<QStringList>({{answer, "all", "results", "0", "Main Results"}}));

    // The spy is cleared between saves so that each comparison sees one signal. The list of
    // requests is never cleared, which is why its index goes up with each dialog.
    saves.clear();
    actions.saveResults(2, start, "10");
    QCOMPARE(requests[1].startPath, start + "quorvel_slot_2_display_results.txt");
    QCOMPARE(actions.tableOfTab(2), QStringLiteral("results1"));
    // Excel does not allow an asterisk or a colon in a sheet name, so each becomes an underscore:
    // "a * b *: slot 2" turns into "a _ b __ slot 2".
    QCOMPARE(requested(saves), QList<QStringList>({{answer, "10", "results1", "0", "a _ b __ slot 2"}}));

    // After the tab of slot 1 is closed, the tab of slot 2 has index 1: name and table follow the slot.
    window.tabs->removeTab(1);
    saves.clear();
    actions.saveResults(1, start, "all");
    QCOMPARE(requests[2].startPath, start + "quorvel_slot_2_all_results.txt");
    QCOMPARE(actions.tableOfTab(1), QStringLiteral("results1"));
    // The tab index is 1 but the slot is still 2, so the number cannot come from the position of
    // the tab.
    QCOMPARE(actions.slotNumberOfTab(1), 2);
    QCOMPARE(requested(saves), QList<QStringList>({{answer, "all", "results1", "0", "a _ b __ slot 2"}}));

    // A start folder without a final separator still gets the name as its last component.
    actions.saveResults(0, dir->path(), "5");
    QCOMPARE(requests[3].startPath, dir->path() + "/quorvel_gram_display_results.txt");

    // Cancelled: nothing is asked for.
    answer.clear();
    saves.clear();
    actions.saveResults(0, start, "all");
    QCOMPARE(requested(saves), QList<QStringList>());
    // Covers all the saves above together: neither the limits passed in nor the cancelled dialog
    // changed a stored setting.
    QCOMPARE(controllerSnapshot(), settingsBefore);
}

void TestSave::saveCommandFormats_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format"); // 0 text, 1 CSV, 2 workbook
    QTest::newRow("text") << "Text Documents (*.txt *.TXT)"
                          << "r.txt" << 0;
    QTest::newRow("CSV filter") << "CSV (*.csv)"
                                << "r.csv" << 1;
    QTest::newRow("workbook filter") << "Excel Workbook (*.xlsx)"
                                     << "r.xlsx" << 2;
    // With the filter for all files the extension decides, and upper case counts the same as lower
    // case.
    QTest::newRow("all files, by extension") << "All Files (*.*)"
                                             << "r.XLSX" << 2;
    // An extension that names no known format falls back to plain text.
    QTest::newRow("all files, other extension") << "All Files (*.*)"
                                                << "r.dat" << 0;
}

void TestSave::saveCommandFormats()
{
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(int, format);
    FakeMainWindow window;
    window.tabs->addTab(new Results(QSqlDatabase::database(), "results"), "Main Results");
    SaveResultsActions actions(&window);
    QSignalSpy saves(&actions, &SaveResultsActions::saveRequested);
    const QString path = dir->filePath(name);
    // Answers every dialog with the path and filter of the current row. The table is never filled,
    // because the format is checked in the signal and no file gets written.
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) { return FileIOGUI::DialogAnswer{{path}, filter}; });
    actions.saveResults(0, dir->path(), "all");
    QCOMPARE(requested(saves), QList<QStringList>({{path, "all", "results", QString::number(format), "Main Results"}}));
}

void TestSave::manifestCommand()
{
    FakeMainWindow window;
    SaveResultsActions actions(&window);
    QSignalSpy asked(&actions, &SaveResultsActions::manifestRequested);
    QList<FileIOGUI::DialogRequest> requests;
    QString answer = dir->filePath("run.json");
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        requests << request;
        return FileIOGUI::DialogAnswer{answer.isEmpty() ? QStringList() : QStringList{answer}, "JSON (*.json)"};
    });
    actions.saveManifest(dir->path());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].kind, FileIOGUI::DialogRequest::SaveFile);
    QCOMPARE(requests[0].caption, QStringLiteral("Save Run Manifest As"));
    // The start folder is passed without a final separator, so the command has to add one before
    // the fixed file name.
    QCOMPARE(requests[0].startPath, dir->path() + "/quorvel_run_manifest.json");
    QCOMPARE(requests[0].filter, QStringLiteral("JSON (*.json);;All Files (*.*)"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), answer);

    // Cancelled: nothing is asked for.
    answer.clear();
    actions.saveManifest(dir->path());
    // The count is still 1, so the cancelled dialog emitted no second request.
    QCOMPARE(asked.size(), 1);
}

void TestSave::errorMessageBox()
{
    FakeMainWindow window;
    SaveResultsActions actions(&window);
    QString shownTitle, shownText;
    // showSaveError is expected to block in the event loop of its modal box, so the code that
    // inspects the box must be queued beforehand. The zero timer fires once that loop runs, copies
    // title and text, and accepts the box so that the call returns. If no message box is found,
    // both strings stay empty and the checks fail.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownTitle = box->windowTitle();
            shownText = box->text();
            box->accept();
        }
    });
    actions.showSaveError(QStringLiteral("The results could not be saved to \"/x/y.txt\".\n\nIs a directory"));
    QCOMPARE(shownTitle, QStringLiteral("File Saving Error"));
    QVERIFY(shownText.contains(QStringLiteral("/x/y.txt")));
}

// Widgets, tabs and message boxes need a QApplication, which this macro creates before it runs the
// tests.
QTEST_MAIN(TestSave)
#include "tst_save.moc"
