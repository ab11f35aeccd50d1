// A linguist's session in the window, end to end: add files, index, Start, read the main results,
// break a frame down, filter, and save.
#include "MainWindow.h"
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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSqlQueryModel>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

// Drives one real main window through a whole session and checks the tables, labels, saved files
// and settings that result. Qt Test runs the private slots in the order they are declared, with
// initTestCase first and cleanupTestCase last, and they share one window and one folder. Each step
// therefore builds on the tabs, filters and index left by the step before: the break-down needs
// the frames of the first Start, and the manifest step needs the filter applied on the main tab.
// Work that runs as a task is started by a click or a call and then awaited through waitForStatus
// before its results are read.
class TestWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startShowsFrames();
    void breakDownBuildsSlotTabs();
    void applyFiltersOnSlotTab();
    void applyFiltersOnMainTab();
    void saveAllResults();
    void saveAsCsv();
    void runManifest();
    void optionClickResetsAndReindexes();
    void wordBoundariesListWords();

private:
    int rowOf(QAbstractItemModel *model, const QString &gram);
    void waitForStatus(const QString &prefix);

    // Members are destroyed in reverse order, so the folder, declared first, outlives the window
    // that works on its files.
    TestFolder dir;
    std::unique_ptr<MainWindow> window;
};

// Only the start of the text is compared, because the time taken differs from run to run. The
// Start button must also be enabled again, so that the caller's next click is not lost on a
// disabled button.
void TestWorkflow::waitForStatus(const QString &prefix)
{
    // The end text of the task started just before (its started handler replaced the last one).
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusWidget->text().startsWith(prefix), 30000);
    QTRY_VERIFY(window->widgetController->pushButtonStart->isEnabled());
}

// Exact, case-sensitive match on the whole gram; gives -1 when the gram is not listed, so callers
// check for row >= 0 before using the row.
int TestWorkflow::rowOf(QAbstractItemModel *model, const QString &gram)
{
    return TableRows::modelColumn(model).indexOf(gram);
}

void TestWorkflow::initTestCase()
{
    QDir(dir.path()).mkpath("to_include");
    // The expected numbers of the later steps come from these sentences: 6 + 6 tokens here and 7
    // in the second file, with "in the ... of" three times, filled by "middle" twice and "end"
    // once.
    QVERIFY(TestFiles::write(dir.filePath("file1.txt"), "In the middle of the night.\nIn the end of the day.\n"));
    QVERIFY(TestFiles::write(dir.filePath("file2.txt"), "They met in the middle of it.\n"));
    window = std::make_unique<MainWindow>();
    window->show();

    window->widgetCorpusList->addFiles({dir.filePath("file2.txt"), dir.filePath("file1.txt")});
    window->start_load_corpus();
    waitForStatus("Indexed corpus files - time taken: ");

    Controller *panel = window->widgetController;
    // Equal minimum and maximum restrict the run to grams of 4 words, and one open slot gives
    // frames such as "in the * of".
    panel->comboBoxMaxGramSize->setCurrentText("4");
    panel->comboBoxMinGramSize->setCurrentText("4");
    panel->comboBoxSlotSize->setCurrentText("1");
    panel->comboBoxResultSize->setCurrentText("all");
    // The choice is read back from the settings before any Start, so changing the box alone must
    // have stored it.
    QCOMPARE(Settings::Controllers().text("comboBoxSlotSize"), QStringLiteral("1"));
}

void TestWorkflow::cleanupTestCase()
{
    // Ends the window inside the test run, while the folder member still exists.
    window.reset();
}

void TestWorkflow::startShowsFrames()
{
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    QCOMPARE(model->columnCount(), 5);
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("ttr_s1"));
    const int row = rowOf(model, "in the * of");
    QVERIFY(row >= 0);
    // "In the middle of", "In the end of" and "in the middle of" count together as 3, since case
    // is ignored at this point, and they occur in 2 files. The slot has 2 different words in 3
    // places, 2/3, which must come rounded to 0.67.
    QCOMPARE(model->index(row, 1).data().toInt(), 3);
    QCOMPARE(model->index(row, 2).data().toInt(), 2);
    QCOMPARE(model->index(row, 3).data().toDouble(), 0.67);
    // Row count and type count agree only while no row has been filtered out; the filter steps
    // below rely on the label keeping the full count.
    QCOMPARE(window->widgetResults->labelTypesCount->text().toInt(), model->rowCount());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 100);
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->maximum(), 100);
}

void TestWorkflow::breakDownBuildsSlotTabs()
{
    QTableView *view = window->widgetResults->tableViewResults;
    const int row = rowOf(view->model(), "in the * of");
    const QModelIndex cell = view->model()->index(row, 0);
    // Emitting doubleClicked by hand does not select anything as a real click would, so the cell
    // is selected first.
    view->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    emit view->doubleClicked(cell);
    waitForStatus("Processed ngram breakdown - time taken: ");

    QCOMPARE(window->tabWidgetResults->count(), 2);
    QCOMPARE(window->tabWidgetResults->currentIndex(), 1);
    QCOMPARE(window->tabWidgetResults->tabText(1), QStringLiteral("in the * of: slot 1"));
    auto *slot = qobject_cast<Results *>(window->tabWidgetResults->widget(1));
    QVERIFY(slot);
    QCOMPARE(slot->labelTypes->text(), QStringLiteral("Item Types"));
    QCOMPARE(slot->labelTokens->text(), QStringLiteral("Item Tokens"));
    QCOMPARE(slot->labelTypesCount->text(), QStringLiteral("2"));
    QCOMPARE(slot->labelTokensCount->text(), QStringLiteral("3"));
    QAbstractItemModel *model = slot->tableViewResults->model();
    QCOMPARE(model->rowCount(), 2);
    // The more frequent filler comes first: "middle" with 2, then "end" with 1.
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("middle"));
    QCOMPARE(model->index(0, 2).data().toInt(), 2);

    // a cell outside the gram column starts nothing
    const QModelIndex freqCell = view->model()->index(row, 1);
    view->selectionModel()->select(freqCell, QItemSelectionModel::ClearAndSelect);
    window->tabWidgetResults->setCurrentIndex(0);
    emit view->doubleClicked(freqCell);
    QCOMPARE(window->tabWidgetResults->count(), 2);
}

void TestWorkflow::applyFiltersOnSlotTab()
{
    window->tabWidgetResults->setCurrentIndex(1);
    // Stays set in the panel after this step, so the main tab is filtered with a minimum frequency
    // of 2 as well.
    window->widgetController->spinBoxMinFreq->setValue(2);
    // The same button works on whichever tab is current: here it reruns the break-down, on tab 0
    // the main results, and the awaited status text differs accordingly.
    QTest::mouseClick(window->widgetController->pushButtonSort, Qt::LeftButton);
    waitForStatus("Processed ngram breakdown - time taken: ");
    // The filtered break-down takes the place of the old one instead of opening a third tab.
    QCOMPARE(window->tabWidgetResults->count(), 2);
    QCOMPARE(window->tabWidgetResults->currentIndex(), 1);
    auto *slot = qobject_cast<Results *>(window->tabWidgetResults->widget(1));
    QCOMPARE(slot->tableViewResults->model()->rowCount(), 1);     // "end" occurs once
    QCOMPARE(slot->labelTypesCount->text(), QStringLiteral("2")); // counts of the break-down itself
}

void TestWorkflow::applyFiltersOnMainTab()
{
    window->tabWidgetResults->setCurrentIndex(0);
    const QString typesBefore = window->widgetResults->labelTypesCount->text();
    window->widgetController->spinBoxMinRange->setValue(2);
    QTest::mouseClick(window->widgetController->pushButtonSort, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    for (int r = 0; r < model->rowCount(); ++r)
        QVERIFY(model->index(r, 2).data().toInt() >= 2);
    QVERIFY(rowOf(model, "in the * of") >= 0);
    QCOMPARE(window->widgetResults->labelTypesCount->text(), typesBefore);
    // Puts the panel back without pressing Apply Filters, so the main table keeps its filtered
    // state, which runManifest checks. The grams looked up in the last step each occur in a single
    // file and would not meet a minimum range of 2.
    window->widgetController->spinBoxMinRange->setValue(1);
    window->widgetController->spinBoxMinFreq->setValue(1);
}

void TestWorkflow::saveAllResults()
{
    window->tabWidgetResults->setCurrentIndex(0);
    const QString path = dir.filePath("saved.txt");
    window->saveResults(path, "all", "results");
    waitForStatus("Saved results - time taken: ");
    const QList<QByteArray> lines = TestFiles::readLines(path);
    QCOMPARE(lines.first(), QByteArray("gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1"));
    // The last value is the entropy of the slot: shares of 2/3 and 1/3 give about 0.918 bits,
    // divided by the maximum of 1 bit for two words, shown as 0.92.
    QVERIFY(lines.contains(QByteArray("in the * of\t3\t2\t0.67\t0.92")));
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), QStringLiteral("all"));
}

void TestWorkflow::saveAsCsv()
{
    const QString path = dir.filePath("saved.csv");
    window->saveResults(path, "all", "results", ExportFormat::Csv, "Main Results");
    waitForStatus("Saved results - time taken: ");
    const QByteArray saved = TestFiles::read(path);
    QVERIFY2(saved.startsWith("gram,freq,doc_freq,ttr_s1,norm_ent_s1\r\n"), saved.constData());
    // The line ends on both sides make this match a complete row, not a part of a longer one.
    QVERIFY2(saved.contains("\r\nin the * of,3,2,0.67,0.92\r\n"), saved.constData());
}

void TestWorkflow::runManifest()
{
    QVERIFY(window->actionSave_RunManifest->isEnabled());
    const QString path = dir.filePath("run.json");
    window->saveRunManifest(path);
    // No wait here: the manifest is written by the time the call returns.
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Saved the run manifest"));
    const QJsonObject manifest = QJsonDocument::fromJson(TestFiles::read(path)).object();
    QCOMPARE(manifest.value("program").toString(), QStringLiteral("Quorvel"));
    const QJsonObject options = manifest.value("options").toObject();
    QCOMPARE(options.value("min_length").toInt(), 4);
    QCOMPARE(options.value("open_slots").toInt(), 1);
    QCOMPARE(options.value("sort").toString(), QStringLiteral("freq"));
    QCOMPARE(options.value("limit").toString(), QStringLiteral("all"));
    // The main table was last filtered with minimum range 2; the panel's 1 has not been applied.
    QCOMPARE(options.value("min_range").toInt(), 2);
    QCOMPARE(manifest.value("corpus_tokens").toInt(), 19);
    // The number of types found by the run, not the number of rows left by the filter.
    QCOMPARE(manifest.value("frame_types").toInt(), window->widgetResults->labelTypesCount->text().toInt());
    const QJsonArray files = manifest.value("files").toArray();
    QCOMPARE(files.size(), 2);
    // file1.txt, with 12 tokens, comes first although file2.txt was added before it.
    QCOMPARE(files.at(0).toObject().value("tokens").toInt(), 12);
    QCOMPARE(files.at(1).toObject().value("tokens").toInt(), 7);

    // A file that cannot be written: the save error box names it.
    const QString unwritable = dir.filePath("missing/run.json");
    QString shownTitle, shownText;
    // The error box blocks inside saveRunManifest and runs its own event loop, so the code that
    // reads and closes it must be queued before the call. Without accept() the call would not
    // return. If no box appears, both strings stay empty and the comparison below fails.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownTitle = box->windowTitle();
            shownText = box->text();
            box->accept();
        }
    });
    window->saveRunManifest(unwritable);
    QCOMPARE(shownTitle, QStringLiteral("File Saving Error"));
    // The path is expected with the platform's own separators; the reason after the colon varies
    // by system and is not compared.
    QVERIFY2(shownText.startsWith(QStringLiteral("The run manifest could not be saved: cannot write \"%1\": ")
                                      .arg(QDir::toNativeSeparators(unwritable))),
             qPrintable(shownText));
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Run manifest not saved"));
}

void TestWorkflow::optionClickResetsAndReindexes()
{
    // Case handling changes what counts as the same token, so the click itself drops the results
    // and indexes again, with no Start.
    QTest::mouseClick(window->widgetController->radioButtonCaseSens, Qt::LeftButton);
    waitForStatus("Indexed corpus files - time taken: ");
    QVERIFY(!window->actionSave_RunManifest->isEnabled()); // the results it would describe are gone
    QCOMPARE(window->tabWidgetResults->count(), 1);
    QCOMPARE(window->widgetResults->labelTypesCount->text(), QStringLiteral("0"));
    QCOMPARE(window->widgetResults->tableViewResults->model()->rowCount(), 0);
    // the working tables of the last Start are gone: Apply Filters asks for a Start
    QTest::mouseClick(window->widgetController->pushButtonSort, Qt::LeftButton);
    QVERIFY(window->statusWidget->text().contains("press Start first"));
}

void TestWorkflow::wordBoundariesListWords()
{
    // A Chinese text has no blanks between its words: the pattern takes a whole sentence as one token,
    // the word boundaries its words.
    QVERIFY(TestFiles::write(dir.filePath("zh.txt"), "我们今天去北京大学看朋友。\n他们明天去北京大学。\n"));
    window->widgetCorpusList->addFiles({dir.filePath("zh.txt")});
    window->resetAndIndex();
    waitForStatus("Indexed corpus files - time taken: ");
    Controller *panel = window->widgetController;
    // The minimum is lowered first: going from 4 to 2 in this order never leaves it above the
    // maximum.
    panel->comboBoxMinGramSize->setCurrentText("2");
    panel->comboBoxMaxGramSize->setCurrentText("2");
    panel->comboBoxSlotSize->setCurrentText("0");
    QVERIFY(panel->lineEditTokenDefinition->isEnabled());
    // This click also indexes again, so Start has to wait for the index to finish. The pattern
    // field is disabled while word boundaries decide the tokens.
    QTest::mouseClick(panel->checkBoxWordBoundaries, Qt::LeftButton);
    waitForStatus("Indexed corpus files - time taken: ");
    QVERIFY(!panel->lineEditTokenDefinition->isEnabled());
    QTest::mouseClick(panel->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    // Both Chinese pairs occur once in each sentence, so 2 times. "of the" comes from "of the
    // night" and "of the day", which shows that text with blanks still splits into words; it is
    // lower case in both places, so the case option set earlier does not change its count.
    for (const QString &gram : {QStringLiteral("北京 大学"), QStringLiteral("去 北京"), QStringLiteral("of the")}) {
        const int row = rowOf(model, gram);
        QVERIFY2(row >= 0, qPrintable(gram));
        QCOMPARE(model->index(row, 1).data().toInt(), 2);
    }
    QTest::mouseClick(panel->checkBoxWordBoundaries, Qt::LeftButton); // back to the pattern for what follows
    waitForStatus("Indexed corpus files - time taken: ");
}

// The .moc include after this is needed because a Q_OBJECT class is defined in a source file;
// without it the meta-object code would be missing at link time.
QUORVEL_APP_TEST_MAIN(TestWorkflow)
#include "tst_workflow.moc"
