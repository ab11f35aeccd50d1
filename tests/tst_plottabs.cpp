// The window's pictures: "Show Dispersion Plot" in the context menus and the Edit menu opens a tab of
// the query's hits per corpus file, whose marks lead to the concordance's lines and which saves and
// copies as a picture; "Frame Counts by Cut-off" charts how many frames each pair of minimums keeps,
// and a click on a point puts its minimums in the panel.
#include "ConcordanceModel.h"
#include "ConcordanceTab.h"
#include "CutOffTab.h"
#include "DispersionTab.h"
#include "DispersionView.h"
#include "MainWindow.h"
#include "PlotController.h"
#include "StatusWidget.h"
#include "engine/CutOffs.h"
#include "helpers/RunInputs.h"
#include "support/AppTestMain.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSvgRenderer>
#include <QTableView>
#include <QToolTip>
#include <QXmlStreamReader>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtTest>

using namespace QtCharts;

// Drives one real MainWindow over a three-file corpus, with initTestCase indexing the files and
// running Start once so that the later cases share its results. Cases that need a clean tab bar
// close the extra tabs first, then trigger an action, wait for its status text and inspect the tab
// that came to the front. Qt Test runs the slots in the order declared here, and the last one
// resets the window, so a case that needs results has to stand before it. Cases that change the
// panel's minimums put them back to 1.
class TestPlotTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void plotOpens_data();
    void plotOpens();
    void onlyFilesWithHits_data();
    void onlyFilesWithHits();
    void markShowsConcordanceLine_data();
    void markShowsConcordanceLine();
    void savePicture_data();
    void savePicture();
    void cutOffChart();
    void pointSetsMinimums_data();
    void pointSetsMinimums();
    void startRemovesTabsAndCutOffsNeedResults();

private:
    void waitForStatus(const QString &prefix);
    QModelIndex selectRow(QTableView *view, const QString &gram);
    void closeOtherTabs();
    // Opens the plot of a frame of the main tab by the Edit menu; the tab.
    DispersionTab *plotOfFrame(const QString &gram, const QString &status);
    CutOffTab *cutOffs();
    // Triggers the action of text in the last context menu of view called name.
    void chooseFromMenu(QWidget *view, const QString &name, const QString &text);

    // Declared before window, so it is destroyed after it and the corpus files outlive the window
    // that loaded them.
    TestFolder dir;
    std::unique_ptr<MainWindow> window;
};

// Waits for the background task first, then delivers queued events, then polls the status text for
// up to 30 seconds. The order matters because a text left by an earlier call with the same prefix
// would satisfy the check at once. Only the start is compared, since several messages end in a
// time that varies.
void TestPlotTabs::waitForStatus(const QString &prefix)
{
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY2_WITH_TIMEOUT(window->statusWidget->text().startsWith(prefix), qPrintable(window->statusWidget->text()),
                              30000);
}

// Finds the column by its "gram" header, since both the main tab's view and a break-down tab's
// view are passed in; without such a header column 0 is used. The returned cell lets callers
// double-click it or work out where to open a menu. A gram that isn't listed gives row -1, which
// names no cell.
QModelIndex TestPlotTabs::selectRow(QTableView *view, const QString &gram)
{
    QAbstractItemModel *model = view->model();
    int column = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("gram"))
            column = c;
    }
    const QModelIndex cell = model->index(TableRows::modelColumn(model, column).indexOf(gram), column);
    view->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    return cell;
}

// Leaves only the main results tab, at index 0. Index 1 is closed repeatedly because the later
// tabs move left each time, so closeBreakDownTab has to remove the tab before it returns or the
// loop would not end.
void TestPlotTabs::closeOtherTabs()
{
    QTabWidget *tabs = window->tabWidgetResults;
    while (tabs->count() > 1)
        window->closeBreakDownTab(1);
    tabs->setCurrentIndex(0);
}

DispersionTab *TestPlotTabs::plotOfFrame(const QString &gram, const QString &status)
{
    // The main tab must be current before the row is selected and the action triggered, as an
    // earlier call may have left another tab in front.
    window->tabWidgetResults->setCurrentIndex(0);
    selectRow(window->widgetResults->tableViewResults, gram);
    window->plotCommands->plotAction()->trigger();
    // The caller gives the expected text because it differs: a new plot reports "Found 3 hits",
    // while one that is already there reports that it is open.
    waitForStatus(status);
    // Null when the tab in front is of another type, which callers check before using it.
    return qobject_cast<DispersionTab *>(window->tabWidgetResults->currentWidget());
}

// Triggers the count and returns the tab in front once the status reports it done, or null if that
// tab is no CutOffTab. The count uses the panel's minimums, so a caller sets them before this call
// and may change them after it.
CutOffTab *TestPlotTabs::cutOffs()
{
    window->plotCommands->cutOffAction()->trigger();
    waitForStatus("Counted frames by cut-off - time taken: ");
    return qobject_cast<CutOffTab *>(window->tabWidgetResults->currentWidget());
}

void TestPlotTabs::chooseFromMenu(QWidget *view, const QString &name, const QString &text)
{
    const QList<QMenu *> menus = view->findChildren<QMenu *>(name);
    QVERIFY(!menus.isEmpty());
    // Menus are children of the view and new children are appended, so the last one found is the
    // one just opened.
    QMenu *menu = menus.last();
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            chosen = action;
    }
    QVERIFY2(chosen, qPrintable(text));
    chosen->trigger();
    menu->close();
    // Takes the menu out of the view's children so that the next search by name can't find it
    // again. This comes after the trigger because the chosen action was taken from this menu.
    delete menu;
}

void TestPlotTabs::initTestCase()
{
    QDir(dir.path()).mkpath("to_include");
    // These texts fix the numbers used below. Case and the comma don't separate matches, so "in
    // the * of" occurs twice in file1 (middle, end), once in file2 and never in file3. "the * of
    // the" occurs twice in file1 only, as file2 goes on with "it".
    QVERIFY(TestFiles::write(dir.filePath("file1.txt"), "In the Middle, of the night.\nIn the end of the day.\n"));
    QVERIFY(TestFiles::write(dir.filePath("file2.txt"), "They met in the middle of it.\n"));
    QVERIFY(TestFiles::write(dir.filePath("file3.txt"), "Nothing here at all today.\n"));
    window = std::make_unique<MainWindow>();
    window->show();
    window->widgetCorpusList->addFiles(
        {dir.filePath("file1.txt"), dir.filePath("file2.txt"), dir.filePath("file3.txt")});
    window->start_load_corpus();
    // Indexing runs as a task, so it has to finish before Start is clicked.
    waitForStatus("Indexed corpus files - time taken: ");
    Controller *panel = window->widgetController;
    // Size 4 with a slot of 1 yields frames of four words with one left open, such as "in the *
    // of", which the cases look up by that text.
    panel->comboBoxMaxGramSize->setCurrentText("4");
    panel->comboBoxMinGramSize->setCurrentText("4");
    panel->comboBoxSlotSize->setCurrentText("1");
    panel->comboBoxResultSize->setCurrentText("all");
    QTest::mouseClick(panel->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
}

// Destroys the window right after the last case rather than leaving it to the test object's own
// destruction.
void TestPlotTabs::cleanupTestCase()
{
    window.reset();
}

void TestPlotTabs::plotOpens_data()
{
    QTest::addColumn<QString>("from"); // main, break-down, edit menu, concordance
    QTest::addColumn<QString>("gram");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("hits"); // file:hits, corpus order
    QTest::newRow("frame, context menu of the main tab")
        << "main"
        << "in the * of"
        << "Plot: in the * of" << QStringList{"file1.txt:2", "file2.txt:1", "file3.txt:0"};
    // The filler is put into the frame's open place for the title, and only hits with that filler
    // count: file1 drops from 2 to 1 because its other hit has "end".
    QTest::newRow("filler, context menu of a break-down tab")
        << "break-down"
        << "middle"
        << "Plot: in the middle of" << QStringList{"file1.txt:1", "file2.txt:1", "file3.txt:0"};
    QTest::newRow("frame, Edit menu") << "edit menu"
                                      << "the * of the"
                                      << "Plot: the * of the"
                                      << QStringList{"file1.txt:2", "file2.txt:0", "file3.txt:0"};
    QTest::newRow("context menu of a concordance tab")
        << "concordance"
        << "in the * of"
        << "Plot: in the * of" << QStringList{"file1.txt:2", "file2.txt:1", "file3.txt:0"};
}

// Opens the plot from each starting place, checks its title and hits, asks again to see that no
// second tab appears, and finally compares the hits with the concordance of the same query.
void TestPlotTabs::plotOpens()
{
    QFETCH(QString, from);
    QFETCH(QString, gram);
    QFETCH(QString, title);
    QFETCH(QStringList, hits);
    closeOtherTabs();
    QTabWidget *tabs = window->tabWidgetResults;
    QTableView *view = window->widgetResults->tableViewResults;
    if (from == "break-down") {
        // A double click on a frame opens its break-down, whose table then replaces the main one
        // as the view the gram is selected in.
        emit view->doubleClicked(selectRow(view, "in the * of"));
        waitForStatus("Processed ngram breakdown - time taken: ");
        view = qobject_cast<Results *>(tabs->currentWidget())->tableViewResults;
    } else if (from == "concordance") {
        selectRow(view, gram);
        window->actionShowConcordance->trigger();
        waitForStatus("Found 3 concordance lines");
        view = qobject_cast<ConcordanceTab *>(tabs->currentWidget())->tableView;
    }
    // Kept because the new plot comes to the front, and the second request must start from the
    // same tab as the first.
    QWidget *origin = tabs->currentWidget();
    QAction *editAction = window->plotCommands->plotAction();
    QVERIFY(window->menuEdit->actions().contains(editAction));
    QCOMPARE(editAction->text(), QStringLiteral("Show Dispersion Plot"));
    const auto ask = [&] {
        tabs->setCurrentWidget(origin);
        if (from == "edit menu") {
            selectRow(view, gram);
            editAction->trigger();
        } else if (from == "concordance") {
            // No row is selected here: the plot is of the tab's whole query, so any point inside
            // the view will do.
            emit view->customContextMenuRequested(QPoint(5, 5));
            chooseFromMenu(view, "plotMenu", "Show Dispersion Plot");
        } else {
            const QModelIndex cell = selectRow(view, gram);
            // The menu is requested at the middle of the selected cell, so that the position and
            // the selection point to the same row.
            emit view->customContextMenuRequested(view->visualRect(cell).center());
            chooseFromMenu(view, "concordanceMenu", "Show Dispersion Plot");
        }
    };
    const int before = tabs->count();
    ask();
    // Sums the numbers after the colons: 2, 1 and 0 give "Found 3 hits in 3 files". The file count
    // is that of the corpus, so file3 is included although it has no hit.
    qint64 total = 0;
    for (const QString &file : hits)
        total += file.section(':', 1).toInt();
    waitForStatus(QStringLiteral("Found %1 hits in 3 files - time taken: ").arg(total));
    QCOMPARE(tabs->count(), before + 1);
    QCOMPARE(tabs->tabText(tabs->count() - 1), title);
    auto *tab = qobject_cast<DispersionTab *>(tabs->currentWidget());
    QVERIFY(tab);
    QVERIFY(tab->plot());
    QStringList got;
    // The first group is the corpus. It is read again after the concordance has opened, so the
    // plot tab must stay open until the end of the case.
    const DispersionGroup &corpus = tab->plot()->groups().front();
    for (std::size_t i = 0; i < corpus.rows.size(); ++i) {
        got << corpus.names.value(int(i)) + ':' + QString::number(corpus.rows[i].hits);
        // One position per hit, so the count shown and the marks drawn can't drift apart.
        QCOMPARE(qint64(corpus.rows[i].positions.size()), corpus.rows[i].hits);
    }
    QCOMPARE(got, hits);

    // The same query's tab is brought forward, not opened twice.
    ask();
    // No wait is needed after the second request, as bringing an existing tab forward starts no
    // search.
    QCOMPARE(tabs->count(), before + 1);
    QCOMPARE(tabs->currentWidget(), tab);

    // Its hits per file are the concordance's lines per file.
    if (from != "concordance") {
        tabs->setCurrentWidget(origin);
        selectRow(view, gram);
        window->actionShowConcordance->trigger();
        waitForStatus(QStringLiteral("Found %1 concordance lines").arg(total));
    }
    // Looks the tab up by the plot's own query and files, which shows that both tabs were opened
    // for the same search.
    ConcordanceTab *concordance = window->openConcordance(tab->query(), tab->files());
    QVERIFY(concordance);
    const QStringList lineFiles = TableRows::modelColumn(concordance->model, ConcordanceModel::File);
    // A file without hits is checked too: file3 must have 0 lines for its 0 hits.
    for (std::size_t i = 0; i < corpus.rows.size(); ++i)
        QCOMPARE(qint64(lineFiles.count(corpus.names.value(int(i)))), corpus.rows[i].hits);
}

void TestPlotTabs::onlyFilesWithHits_data()
{
    QTest::addColumn<QList<int>>("hits");
    QTest::addColumn<QList<int>>("referenceHits");
    QTest::addColumn<bool>("only");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("summary");
    const QString some = "3 hits in 2 of 3 files";
    const QString none = "No hits: \"a * b\" occurs in no corpus file";
    QTest::newRow("files without a hit listed")
        << QList<int>{2, 1, 0} << QList<int>{} << false << QStringList{"a.txt", "b.txt", "c.txt"} << some;
    QTest::newRow("only files with hits")
        << QList<int>{2, 0, 1} << QList<int>{} << true << QStringList{"a.txt", "c.txt"} << some;
    QTest::newRow("no hits: every file listed")
        << QList<int>{0, 0, 0} << QList<int>{} << false << QStringList{"a.txt", "b.txt", "c.txt"} << none;
    // With the box ticked and no hits the list is empty, yet the summary still says why.
    QTest::newRow("no hits, only files with hits")
        << QList<int>{0, 0, 0} << QList<int>{} << true << QStringList{} << none;
    // The summary counts the corpus alone: b.txt's 3 hits give "3 hits in 1 of 3 files", and the 1
    // hit in r1.txt adds nothing to it.
    QTest::newRow("reference corpus after the corpus") << QList<int>{0, 3, 0} << QList<int>{1, 0} << true
                                                       << QStringList{"b.txt", "r1.txt"} << "3 hits in 1 of 3 files";
}

// Builds the tab directly with made-up rows, so neither the window nor files on disk are involved.
void TestPlotTabs::onlyFilesWithHits()
{
    QFETCH(QList<int>, hits);
    QFETCH(QList<int>, referenceHits);
    QFETCH(bool, only);
    QFETCH(QStringList, shown);
    QFETCH(QString, summary);
    // Turns hit counts into rows of 100 words with hits 10 words apart: a count of 3 gives
    // positions 0, 10 and 20. Counts up to 10 stay inside the 100 words.
    const auto rowsOf = [](const QList<int> &counts) {
        std::vector<DispersionRow> rows;
        for (int count : counts) {
            DispersionRow row;
            row.tokens = 100;
            row.hits = count;
            for (int i = 0; i < count; ++i)
                row.positions.push_back(10 * i);
            rows.push_back(row);
        }
        return rows;
    };
    DispersionTab tab("a * b", {dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")});
    tab.resize(900, 400);
    tab.show();
    const QStringList referenceFiles{dir.filePath("ref/r1.txt"), dir.filePath("ref/r2.txt")};
    tab.setRows(rowsOf(hits), referenceFiles, rowsOf(referenceHits));
    QCOMPARE(tab.labelSummary->text(), summary);
    // Before the box is ticked every file has a row, with hits or not: 3 corpus files and 2
    // reference files make 5.
    const int allRows = tab.plot()->shownFiles().size();
    QCOMPARE(allRows, hits.size() + referenceHits.size());
    QCOMPARE(tab.checkBoxOnlyWithHits->text(), QStringLiteral("Only files with hits"));
    tab.checkBoxOnlyWithHits->setChecked(only);
    QCOMPARE(tab.plot()->shownFiles(), shown);
    // The view is as high as the files it shows, the reference corpus's heading with them.
    const int heading = referenceHits.isEmpty() ? 0 : 1;
    QCOMPARE(tab.view->minimumHeight(), tab.plot()->size().height());
    // The height is 50 plus 22 for each row, the heading counting as one. Two files shown with a
    // heading give 50 + 3 * 22 = 116; an empty list still keeps the height of one row, 72.
    QCOMPARE(tab.plot()->size().height() - 50, 22 * std::max(1, int(shown.size()) + heading));
}

// The rows depend on their order: the first one's click opens the concordance, and the second
// expects both that tab and the plot to be there still. Without a concordance the tooltip can only
// give the word's position; with one it quotes the line.
void TestPlotTabs::markShowsConcordanceLine_data()
{
    QTest::addColumn<bool>("concordanceOpen");
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("hit");
    QTest::addColumn<QString>("tooltip"); // its start
    QTest::addColumn<QString>("line");    // file|line|match of the row selected
    QTest::newRow("second hit of the first file, no concordance yet")
        << false << 0 << 1 << "file1.txt: hit 2 of 2, at word "
        << "file1.txt|2|In the end of";
    QTest::newRow("hit of the second file, the concordance open")
        << true << 1 << 0 << "file2.txt, line 1: They met [in the middle of]"
        << "file2.txt|1|in the middle of";
}

void TestPlotTabs::markShowsConcordanceLine()
{
    QFETCH(bool, concordanceOpen);
    QFETCH(int, file);
    QFETCH(int, hit);
    QFETCH(QString, tooltip);
    QFETCH(QString, line);
    QTabWidget *tabs = window->tabWidgetResults;
    if (!concordanceOpen)
        closeOtherTabs();
    // In the second row the plot from the first is still open, so the status says that instead of
    // reporting hits.
    DispersionTab *tab =
        plotOfFrame("in the * of", concordanceOpen ? "The dispersion plot of \"in the * of\" is open" : "Found 3 hits");
    QVERIFY(tab);
    QCOMPARE(bool(window->openConcordance(tab->query(), tab->files())), concordanceOpen);
    // The view must be laid out before a mark's place in it is asked for.
    QTRY_VERIFY(tab->view->isVisible() && tab->view->width() > 0);
    // The three numbers are the group (0, the corpus), the file's row and the hit within that
    // file, each counted from 0, so hit 1 is the tooltip's "hit 2 of 2".
    const QPoint mark = tab->plot()->markPoint({0, file, hit});
    QVERIFY(!mark.isNull());

    // Sending the event directly shows the tooltip without moving the pointer or waiting for the
    // hover delay.
    QHelpEvent help(QEvent::ToolTip, mark, tab->view->mapToGlobal(mark));
    QCoreApplication::sendEvent(tab->view, &help);
    QVERIFY2(QToolTip::text().startsWith(tooltip), qPrintable(QToolTip::text()));
    QToolTip::hideText();

    QTest::mouseClick(tab->view, Qt::LeftButton, Qt::NoModifier, mark);
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    ConcordanceTab *concordance = nullptr;
    // The assignment sits inside the polled condition so that the cast is made afresh on each try,
    // until the concordance is the tab in front.
    QTRY_VERIFY((concordance = qobject_cast<ConcordanceTab *>(tabs->currentWidget())));
    QCOMPARE(concordance->query(), tab->query());
    // The line is selected separately from the tab coming forward, so this waits until a current
    // row exists.
    QTRY_VERIFY(concordance->tableView->selectionModel()->currentIndex().isValid());
    const int row = concordance->tableView->selectionModel()->currentIndex().row();
    const auto cell = [&](int column) { return concordance->model->index(row, column).data().toString(); };
    QCOMPARE(QStringList({cell(ConcordanceModel::File), cell(ConcordanceModel::Line), cell(ConcordanceModel::Match)})
                 .join('|'),
             line);
}

void TestPlotTabs::savePicture_data()
{
    QTest::addColumn<bool>("chart");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal"); // the box's text, "" when saved
    QTest::newRow("plot as SVG") << false << "plot.svg"
                                 << "";
    QTest::newRow("plot as PNG, capital extension") << false << "plot.PNG"
                                                    << "";
    QTest::newRow("chart as SVG") << true << "chart.svg"
                                  << "";
    QTest::newRow("chart as PNG") << true << "chart.png"
                                  << "";
    // %T stands for the test folder, whose path is known only at run time. The texts are compared
    // by their start, which leaves room for the system's reason after "not be written: ".
    QTest::newRow("plot as PDF") << false << "plot.pdf"
                                 << "The plot was not saved: \"%T/plot.pdf\" must end in .png or .svg.";
    QTest::newRow("chart into a missing folder") << true << "no/chart.png"
                                                 << "The file \"%T/no/chart.png\" could "
                                                    "not be written: ";
}

// Saves the picture of the tab in front and checks either the refusal or the file's format and
// size, then copies the same picture.
void TestPlotTabs::savePicture()
{
    QFETCH(bool, chart);
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    closeOtherTabs();
    QSize size;
    if (chart) {
        CutOffTab *tab = cutOffs();
        QVERIFY(tab);
        size = tab->chartView->size();
    } else {
        DispersionTab *tab = plotOfFrame("in the * of", "Found 3 hits");
        QVERIFY(tab);
        QCOMPARE(tab->pushButtonSave->text(), QStringLiteral("Save Plot As..."));
        // A copy is widened to the file width, so the plot in the tab keeps its own size. The
        // height is read afterwards, from the same copy.
        DispersionPlot file = *tab->plot();
        file.setWidth(DispersionPlot::kFileWidth);
        size = file.size();
    }
    const QString path = dir.filePath(name);
    QString shownText;
    // A message box runs its own event loop inside savePicture, which returns only when the box is
    // closed. The timer is therefore started before the call; it fires in that loop, keeps the
    // text and accepts the box.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownText = box->text();
            box->accept();
        }
    });
    const bool saved = window->plotCommands->savePicture(path);
    QCOMPARE(saved, refusal.isEmpty());
    if (!saved) {
        QVERIFY2(shownText.startsWith(QString(refusal).replace("%T", QDir::toNativeSeparators(dir.path()))),
                 qPrintable(shownText));
        // A refused or failed save must leave no file behind.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(window->statusWidget->text().startsWith("Plot not saved"));
        return;
    }
    QCOMPARE(window->statusWidget->text(),
             QStringLiteral("Saved the plot to \"%1\"").arg(QDir::toNativeSeparators(path)));
    if (name.endsWith(".svg")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        // Reading to the end makes the parser go through the whole document, so an error near its
        // end is found as well.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(QSvgRenderer(path).isValid());
        QCOMPARE(QSvgRenderer(path).viewBox().size(), size);
    } else {
        // Naming the format makes the reader expect PNG data whatever the extension's case.
        const QImage image(path, "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size);
    }
    // Copy puts the same picture on the clipboard.
    QGuiApplication::clipboard()->clear();
    window->actionCopy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), size);
}

// Compares the tab's table, its lines and the panel's marker with a count made separately from the
// results table.
void TestPlotTabs::cutOffChart()
{
    closeOtherTabs();
    QAction *action = window->plotCommands->cutOffAction();
    QVERIFY(window->menuEdit->actions().contains(action));
    QCOMPARE(action->text(), QStringLiteral("Frame Counts by Cut-off"));
    // The panel's minimums join the usual ones; the results hold every frame (Start's were 1 and 1).
    window->widgetController->spinBoxMinFreq->setValue(2);
    window->widgetController->spinBoxMinRange->setValue(3);
    CutOffTab *tab = cutOffs();
    // The count has finished by now, so the panel can go back to 1 and 1 without changing what the
    // tab shows.
    window->widgetController->spinBoxMinFreq->setValue(1);
    window->widgetController->spinBoxMinRange->setValue(1);
    QVERIFY(tab);
    QCOMPARE(window->tabWidgetResults->tabText(window->tabWidgetResults->indexOf(tab)), QStringLiteral("Cut-offs"));

    // The session's count, made again from the frames the main tab shows.
    CutOffs expected(2, 3);
    // Each row arrives as text with its fields joined by a bar, so field 0 is the frequency and
    // field 1 the number of files.
    for (const QString &row : TableRows::rows("SELECT freq, doc_freq FROM results"))
        expected.add(row.section('|', 0, 0).toLongLong(), row.section('|', 1, 1).toLongLong());
    // Writes rows as minimum frequency, minimum range and frames, so a mismatch shows readable
    // text.
    const auto text = [](const std::vector<CutOffRow> &rows) {
        QStringList lines;
        for (const CutOffRow &row : rows)
            lines << QStringLiteral("%1|%2|%3").arg(row.minFreq).arg(row.minRange).arg(row.frames);
        return lines;
    };
    QCOMPARE(text(tab->rows()), text(expected.table()));
    QCOMPARE(expected.minRanges(), (std::vector<qint64>{1, 2, 3, 5, 10}));

    // A line per minimum range, a point per pair that keeps a frame (a log scale has no 0).
    for (qint64 range : expected.minRanges()) {
        QLineSeries *line = tab->lineOf(range);
        QVERIFY(line);
        QStringList points;
        // The coordinates are doubles, but whole ones print without decimals, so a point at x = 2
        // gives "2" and matches the text of the table's row.
        for (const QPointF &point : line->pointsVector())
            points << QStringLiteral("%1|%2|%3").arg(point.x()).arg(range).arg(point.y());
        QStringList kept;
        for (const QString &row : text(expected.table())) {
            if (row.section('|', 1, 1).toLongLong() == range && row.section('|', 2, 2) != "0")
                kept << row;
        }
        QCOMPARE(points, kept);
    }
    // No frame of the corpus is in 3 files: the panel's minimums have no point to mark.
    QVERIFY(tab->marker() == nullptr);
    QVERIFY(tab->labelSummary->text().startsWith("The panel's minimum frequency 2 and minimum range 3 keep 0 frames"));
    window->widgetController->spinBoxMinFreq->setValue(2);
    window->widgetController->spinBoxMinRange->setValue(2);
    // Counted again with 2 and 2, which "in the * of" satisfies with 3 hits in 2 files, so this
    // pair has a point to mark. The variable is reassigned because the new tab need not be the old
    // one.
    tab = cutOffs();
    window->widgetController->spinBoxMinFreq->setValue(1);
    window->widgetController->spinBoxMinRange->setValue(1);
    QVERIFY(tab->marker());
    // The anchored pattern takes just the row for the pair 2 and 2, not "12|2|" or "2|20|". If
    // there is no such row the empty text converts to 0 and the next check fails.
    const qint64 kept = text(tab->rows()).filter(QRegularExpression("^2\\|2\\|")).value(0).section('|', 2).toLongLong();
    QVERIFY(kept > 0);
    QCOMPARE(tab->marker()->count(), 1);
    QCOMPARE(tab->marker()->at(0), QPointF(2, double(kept)));
    QCOMPARE(tab->marker()->pointLabelsFormat(), QStringLiteral("%1 frames").arg(kept));
}

void TestPlotTabs::pointSetsMinimums_data()
{
    QTest::addColumn<bool>("mouse"); // a click on screen, or the line's click a little off the point
    QTest::addColumn<qint64>("range");
    QTest::addColumn<int>("pointIndex");
    QTest::addColumn<double>("offset"); // the factor the click is off the point by
    QTest::newRow("mouse on a point of the line of range 1") << true << qint64(1) << 1 << 1.0;
    // Index -1 means the line's last point. The factor 1.1 moves the click away from it, so a
    // point at 2 is clicked at 2.2 and the panel must still receive 2.
    QTest::newRow("near the last point of the line of range 2") << false << qint64(2) << -1 << 1.1;
}

void TestPlotTabs::pointSetsMinimums()
{
    QFETCH(bool, mouse);
    QFETCH(qint64, range);
    QFETCH(int, pointIndex);
    QFETCH(double, offset);
    closeOtherTabs();
    CutOffTab *tab = cutOffs();
    QVERIFY(tab);
    QLineSeries *line = tab->lineOf(range);
    // More than one point is needed because the first data row uses index 1.
    QVERIFY(line && line->count() > 1);
    const QPointF point = line->at(pointIndex < 0 ? line->count() - 1 : pointIndex);
    if (mouse) {
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(tab->chart()->plotArea().width() > 0);
        // Converts in steps: series values to chart coordinates, those to the scene, and the scene
        // to the view's pixels. The chart must have a plot area by then, hence the wait above.
        const QPointF inChart = tab->chart()->mapToPosition(point, line);
        const QPoint onScreen = tab->chartView->mapFromScene(tab->chart()->mapToScene(inChart));
        // The click goes to the viewport, the widget that receives mouse events in a graphics
        // view.
        QTest::mouseClick(tab->chartView->viewport(), Qt::LeftButton, Qt::NoModifier, onScreen);
    } else {
        // Emits the line's own signal with chart values, which tests the choice of the nearest
        // point without depending on pixels.
        emit line->clicked(QPointF(point.x() * offset, point.y() * offset));
    }
    Controller *panel = window->widgetController;
    QCOMPARE(panel->spinBoxMinFreq->value(), int(point.x()));
    QCOMPARE(panel->spinBoxMinRange->value(), int(range));
    // Apply Filters reads them from the settings.
    QCOMPARE(Filters::read().minFreq, int(point.x()));
    QCOMPARE(Filters::read().minRange, int(range));
    QCOMPARE(window->statusWidget->text(),
             QStringLiteral("Minimum frequency %1 and minimum range %2 are in the panel: Apply Filters uses them")
                 .arg(point.x())
                 .arg(range));
    // Back to 1 and 1 so that the next row, and the Start in the last case, don't work with these
    // minimums.
    panel->spinBoxMinFreq->setValue(1);
    panel->spinBoxMinRange->setValue(1);
}

void TestPlotTabs::startRemovesTabsAndCutOffsNeedResults()
{
    closeOtherTabs();
    QVERIFY(plotOfFrame("in the * of", "Found 3 hits"));
    QVERIFY(cutOffs());
    // The main tab, the plot and the cut-offs.
    QCOMPARE(window->tabWidgetResults->count(), 3);
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    // A new Start replaces the results that the plot and the chart were made from, so both tabs
    // must go.
    QCOMPARE(window->tabWidgetResults->count(), 1);

    // Drops the results that the other cases work on, which is why this case comes last.
    window->reset_mainwindow();
    window->plotCommands->cutOffAction()->trigger();
    // The refusal is checked at once, as no task is started, and no tab may be added by it.
    QCOMPARE(window->statusWidget->text(), QStringLiteral("No results to work on yet: press Start first"));
    QCOMPARE(window->tabWidgetResults->count(), 1);
}

QUORVEL_APP_TEST_MAIN(TestPlotTabs)
#include "tst_plottabs.moc"
