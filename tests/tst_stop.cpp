// Stop in the main window: a running indexing, Start, Apply Filters, break-down or save ends when
// asked, leaves the window usable and what was complete before it, and the next task gives exact
// results. A task is caught part-way by a named pipe that holds it, or by the stop flag's countdown,
// which requests the stop at a chosen check of the task's loops (no timing).
#include "MainWindow.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "StatusWidget.h"
#include "helpers/helper_SetupMain.h"
#include "support/AppTestMain.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QtTest>

#include <sys/stat.h>
#include <thread>

namespace {

const QRegularExpression kStopped(QStringLiteral("^Stopped - time taken: \\d+\\.\\d\\d secs$"));
constexpr qint64 kUnreached = qint64(1) << 40;

// A corpus of a few thousand words over a small vocabulary, the same at every call.
QByteArray corpusText(int lines, unsigned seed)
{
    static const char *const kWords[] = {"the", "of", "and", "to", "in", "a", "that", "he", "it", "was", "for", "on"};
    QByteArray text;
    unsigned state = seed;
    for (int line = 0; line < lines; ++line) {
        for (int word = 0; word < 12; ++word) {
            state = state * 1103515245u + 12345u;
            text += kWords[(state >> 16) % 12];
            text += word < 11 ? ' ' : '\n';
        }
    }
    return text;
}

} // namespace

class TestStop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stopWhileIndexingWaits_data();
    void stopWhileIndexingWaits();
    void stopPartWay_data();
    void stopPartWay();
    void stoppedSaveKeepsEarlierFile_data();
    void stoppedSaveKeepsEarlierFile();

private:
    void setUpCorpus();
    // Runs task (a name of the table below) and waits until its finished handler has run.
    void run(const QString &task);
    // The rows of every results table the task writes, for comparing runs.
    QStringList resultRows(const QString &task) const;
    // The checks of the task's loops when it runs to its end.
    qint64 checksOf(const QString &task);
    void verifyUsableAfterStop();

    std::unique_ptr<TestFolder> dir;
    std::unique_ptr<MainWindow> window;
};

void TestStop::init()
{
    dir = std::make_unique<TestFolder>();
    QDir(dir->path()).mkpath("to_include");
    window = std::make_unique<MainWindow>();
    window->show();
}

void TestStop::cleanup()
{
    window.reset();
    dir.reset();
    NGramProcessor::setMemoryBudget(0);
}

void TestStop::setUpCorpus()
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << dir->filePath(QStringLiteral("part%1.txt").arg(i));
        TestFiles::write(files.last(), corpusText(400, unsigned(i + 1)));
    }
    Controller *panel = window->widgetController;
    panel->comboBoxMaxGramSize->setCurrentText("4");
    panel->comboBoxMinGramSize->setCurrentText("3");
    panel->comboBoxSlotSize->setCurrentText("1");
    panel->comboBoxResultSize->setCurrentText("all");
    window->widgetCorpusList->addFiles(files);
    window->start_load_corpus();
    window->waitForTask();
    // A small budget makes the sort spill to temporary files, which a stop must remove.
    NGramProcessor::setMemoryBudget(std::size_t(64) << 10);
}

void TestStop::run(const QString &task)
{
    if (task == "Start") {
        window->startGramProcessing();
    } else if (task == "Apply Filters") {
        window->applyFilters();
    } else if (task == "break-down") {
        QTableView *view = window->widgetResults->tableViewResults;
        view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        window->startBreakDown();
    } else if (task == "save") {
        window->saveResults(dir->filePath("saved.txt"), "all", "results");
    }
    window->waitForTask();
}

QStringList TestStop::resultRows(const QString &task) const
{
    if (task == "save")
        return QStringList(QString::fromUtf8(TestFiles::read(dir->filePath("saved.txt"))));
    QStringList rows = TableRows::rows("SELECT * FROM results ORDER BY gram");
    if (task == "break-down")
        rows << TableRows::rows("SELECT * FROM results0 ORDER BY gram");
    return rows;
}

qint64 TestStop::checksOf(const QString &task)
{
    window->taskStopFlag().requestAfter(kUnreached);
    run(task);
    const qint64 checks = kUnreached - window->taskStopFlag().checksLeft();
    window->taskStopFlag().requestAfter(0);
    return checks;
}

void TestStop::verifyUsableAfterStop()
{
    QVERIFY2(window->statusWidget->text().contains(kStopped), qPrintable(window->statusWidget->text()));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
    QVERIFY(!window->widgetController->pushButtonStop->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->maximum(), 100);
    // Temporary files of the sort are gone.
    const QDir temp(Settings::General().text("index_temp_path"));
    QCOMPARE(temp.entryList({"quorvel_*"}, QDir::Files), QStringList());
}

void TestStop::stopWhileIndexingWaits_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc") << true;
}

void TestStop::stopWhileIndexingWaits()
{
    // A named pipe as corpus file holds the indexing until a writer comes: Stop ends the wait.
    QFETCH(bool, byKey);
    const QString words = dir->filePath("words.txt");
    TestFiles::write(words, "a b a\n");
    const QString fifo = dir->filePath("slow.txt");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window->widgetController->comboBoxMaxGramSize->setCurrentText("1");
    window->widgetController->comboBoxMinGramSize->setCurrentText("1");
    window->widgetCorpusList->addFiles({words, fifo});
    window->start_load_corpus();
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    QVERIFY(window->widgetController->pushButtonStop->isEnabled());
    if (byKey)
        QTest::keyClick(window.get(), Qt::Key_Escape);
    else
        QTest::mouseClick(window->widgetController->pushButtonStop, Qt::LeftButton);
    QTRY_VERIFY(!window->taskRunning());
    verifyUsableAfterStop();
    QCOMPARE(window->widgetCorpusList->getCorpusSize(), 2);

    // The next Start indexes the files again, the pipe's words included, and counts exactly.
    std::thread writer([&fifo] {
        QFile pipe(fifo);
        if (pipe.open(QIODevice::WriteOnly))
            pipe.write("b c\n");
    });
    run("Start");
    writer.join();
    QVERIFY(window->statusWidget->text().startsWith("Processed ngrams - time taken: "));
    QCOMPARE(TableRows::rows("SELECT * FROM results ORDER BY gram"), QStringList({"a|2|1", "b|2|2", "c|1|1"}));
}

void TestStop::stopPartWay_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<double>("part"); // of the task's checks, before the stop
    for (const char *task : {"Start", "Apply Filters", "break-down", "save"})
        for (double part : {0.0, 0.2, 0.5, 0.8, 1.0})
            QTest::addRow("%s, stopped at %d%%", task, int(part * 100)) << QString::fromLatin1(task) << part;
}

void TestStop::stopPartWay()
{
    QFETCH(QString, task);
    QFETCH(double, part);
    setUpCorpus();
    run("Start");
    const QStringList lastStart = TableRows::rows("SELECT * FROM results ORDER BY gram");
    QVERIFY(lastStart.size() > 100);
    // The task once to its end: its results, and how many checks its loops make.
    const qint64 checks = checksOf(task);
    QVERIFY(checks > 1);
    const QStringList complete = resultRows(task);
    QFile::remove(dir->filePath("saved.txt"));

    window->taskStopFlag().requestAfter(std::clamp<qint64>(qint64(double(checks) * part), 1, checks));
    run(task);
    verifyUsableAfterStop();
    QCOMPARE(window->tabWidgetResults->count(), 1);
    if (task == "Start") {
        // No results are left to work on; the indexed corpus is. The view shows no column of the
        // last run, and the progress starts again.
        QCOMPARE(TableRows::rows("SELECT * FROM results"), QStringList());
        const QAbstractItemModel *shown = window->widgetResults->tableViewResults->model();
        QStringList headers;
        for (int c = 0; c < shown->columnCount(); ++c)
            headers << shown->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({"gram", "freq", "docfreq", "ttr", "norm_ent"}));
        QCOMPARE(shown->rowCount(), 0);
        QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 0);
        window->applyFilters();
        QCOMPARE(window->statusWidget->text(), QStringLiteral("No results to work on yet: press Start first"));
    } else {
        // The last Start's results stay, and so does what a save would write.
        QCOMPARE(TableRows::rows("SELECT * FROM results ORDER BY gram"), lastStart);
        QVERIFY(!QFile::exists(dir->filePath("saved.txt")));
    }
    // The next run of the task gives exactly the results of a run that was not stopped.
    run(task);
    QVERIFY(!window->statusWidget->text().startsWith("Stopped"));
    QCOMPARE(resultRows(task), complete);
}

void TestStop::stoppedSaveKeepsEarlierFile_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("part"); // of the save's checks, before the stop (0: before the first row)
    const std::pair<ExportFormat, const char *> formats[] = {
        {ExportFormat::Tsv, "saved.txt"}, {ExportFormat::Csv, "saved.csv"}, {ExportFormat::Xlsx, "saved.xlsx"}};
    for (const auto &[format, name] : formats) {
        QTest::addRow("%s, before the first row", name) << format << QString::fromLatin1(name) << 0.0;
        QTest::addRow("%s, mid-way", name) << format << QString::fromLatin1(name) << 0.5;
    }
}

void TestStop::stoppedSaveKeepsEarlierFile()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, name);
    QFETCH(double, part);
    setUpCorpus();
    run("Start");
    // The checks of a whole save of this format, made to another file.
    window->taskStopFlag().requestAfter(kUnreached);
    window->saveResults(dir->filePath("whole_" + name), "all", "results", format, "Main Results");
    window->waitForTask();
    const qint64 checks = kUnreached - window->taskStopFlag().checksLeft();
    window->taskStopFlag().requestAfter(0);
    QVERIFY(checks > 100); // a check a row at least

    const QString path = dir->filePath(name);
    const QByteArray earlier = "the file saved before\n";
    TestFiles::write(path, earlier);
    const QStringList filesBefore = QDir(dir->path()).entryList(QDir::Files);
    window->taskStopFlag().requestAfter(std::max<qint64>(1, qint64(double(checks) * part)));
    window->saveResults(path, "all", "results", format, "Main Results");
    window->waitForTask();
    verifyUsableAfterStop();
    QCOMPARE(TestFiles::read(path), earlier);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), filesBefore); // no new file is left beside it
}

QUORVEL_APP_TEST_MAIN(TestStop)
#include "tst_stop.moc"
