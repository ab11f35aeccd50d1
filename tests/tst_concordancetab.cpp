// The concordance in the window: "Show Concordance" in the context menu of the main and a break-down
// tab and in the Edit menu opens a tab of the frame's (or the filler's) lines, which sorts, copies
// and gives the bytes of its saved file.
#include "ConcordanceModel.h"
#include "ConcordanceTab.h"
#include "MainWindow.h"
#include "StatusWidget.h"
#include "support/AppTestMain.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QtTest>

// Most tests share one window. initTestCase indexes two small files and counts the frames once,
// and the tests then open tabs beside the main results tab, which stays at index 0. Tabs stay open
// from one test to the next, so a test that depends on their number closes the others first or
// compares with the number before. Three tests build a ConcordanceTab of their own and fill it by
// hand, without a search.
class TestConcordanceTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void contextMenuOpensTab_data();
    void contextMenuOpensTab();
    void editMenuOpensTab();
    void sortCopyAndFileText();
    void stoppedConcordanceIsMarked();
    void sameNamesToldApartAndKeptAfterSort();
    void sameConcordanceBroughtForward();
    void showConcordanceOnItsOwnTabSaysWhy();
    void enterBreaksDown_data();
    void enterBreaksDown();
    void accessibleTableOffersVisibleRows();

private:
    void waitForStatus(const QString &prefix);
    // Selects the row of the view whose gram column shows gram; the cell's index.
    QModelIndex selectRow(QTableView *view, const QString &gram);
    ConcordanceTab *lastTab() const;
    // Leaves the main tab alone.
    void closeOtherTabs();

    // Declared before the window, so that the window is destroyed first: members go in the reverse
    // order of their declaration.
    TestFolder dir;
    std::unique_ptr<MainWindow> window;
};

// Waits in three steps: for the task to end, for the events it posted to be delivered, and then up
// to 30 seconds for the status line. Only the beginning of the line is compared, since several
// messages end with the time taken.
void TestConcordanceTab::waitForStatus(const QString &prefix)
{
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusWidget->text().startsWith(prefix), 30000);
}

// Finds the column by its header, so it works for the main table and for a break-down alike. A
// gram that is not in the table gives row -1 and so an invalid index, which selects no cell.
QModelIndex TestConcordanceTab::selectRow(QTableView *view, const QString &gram)
{
    QAbstractItemModel *model = view->model();
    int column = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("gram"))
            column = c;
    }
    const int row = TableRows::modelColumn(model, column).indexOf(gram);
    const QModelIndex cell = model->index(row, column);
    // This changes the selection but not the current cell. A test that presses keys has to set the
    // current cell as well.
    view->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    return cell;
}

// A new concordance is expected at the end of the tab bar. If the last tab is of another kind, the
// cast gives null, which the callers can check.
ConcordanceTab *TestConcordanceTab::lastTab() const
{
    QTabWidget *tabs = window->tabWidgetResults;
    return qobject_cast<ConcordanceTab *>(tabs->widget(tabs->count() - 1));
}

// Prepares what the window tests search: the files are indexed and then counted as frames of four
// words with one open slot. The counting starts only when the status line reports the indexing as
// done. The texts give "in the * of" three times and "the * of the" twice, the numbers expected
// below.
void TestConcordanceTab::initTestCase()
{
    QDir(dir.path()).mkpath("to_include");
    QVERIFY(TestFiles::write(dir.filePath("file1.txt"), "In the Middle, of the night.\nIn the end of the day.\n"));
    QVERIFY(TestFiles::write(dir.filePath("file2.txt"), "They met in the middle of it.\n"));
    window = std::make_unique<MainWindow>();
    window->show();
    // The files are added in reverse, yet the tests expect the lines of file1.txt first: the order
    // of this call is not the order of the lines.
    window->widgetCorpusList->addFiles({dir.filePath("file2.txt"), dir.filePath("file1.txt")});
    window->start_load_corpus();
    waitForStatus("Indexed corpus files - time taken: ");
    Controller *panel = window->widgetController;
    panel->comboBoxMaxGramSize->setCurrentText("4");
    panel->comboBoxMinGramSize->setCurrentText("4");
    panel->comboBoxSlotSize->setCurrentText("1");
    panel->comboBoxResultSize->setCurrentText("all");
    QTest::mouseClick(panel->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
}

// Destroys the window here, while the folder with its files still exists.
void TestConcordanceTab::cleanupTestCase()
{
    window.reset();
}

void TestConcordanceTab::contextMenuOpensTab_data()
{
    QTest::addColumn<bool>("breakDown");
    QTest::addColumn<QString>("gram");
    QTest::addColumn<QString>("title");
    // The matches keep the capital and the comma of the file: "In the Middle, of" belongs to the
    // frame "in the * of".
    QTest::addColumn<QStringList>("matches"); // file|line|match, file order
    QTest::newRow("frame of the main tab")
        << false << "in the * of"
        << "Concordance: in the * of"
        << QStringList{"file1.txt|1|In the Middle, of", "file1.txt|2|In the end of", "file2.txt|1|in the middle of"};
    // For a filler the concordance is that of the frame with the slot filled, so "In the end of"
    // drops out and two of the three lines are left.
    QTest::newRow("filler of a break-down tab")
        << true << "middle"
        << "Concordance: in the middle of"
        << QStringList{"file1.txt|1|In the Middle, of", "file2.txt|1|in the middle of"};
}

void TestConcordanceTab::contextMenuOpensTab()
{
    QFETCH(bool, breakDown);
    QFETCH(QString, gram);
    QFETCH(QString, title);
    QFETCH(QStringList, matches);
    QTabWidget *tabs = window->tabWidgetResults;
    QTableView *view = window->widgetResults->tableViewResults;
    tabs->setCurrentIndex(0);
    // The break-down is opened first, by a double click on its frame. It becomes the current tab,
    // and its table takes the place of the main one for the rest of the test.
    if (breakDown) {
        emit view->doubleClicked(selectRow(view, "in the * of"));
        waitForStatus("Processed ngram breakdown - time taken: ");
        view = qobject_cast<Results *>(tabs->currentWidget())->tableViewResults;
    }
    // Counted after the break-down has opened, so that the one tab more is the concordance alone.
    const int before = tabs->count();
    const QModelIndex cell = selectRow(view, gram);
    QVERIFY(cell.isValid());
    // The signal is sent directly, with the middle of the cell as its place, as a right click
    // there would do. The menu is then found by its object name among the children of the table.
    emit view->customContextMenuRequested(view->visualRect(cell).center());
    auto *menu = view->findChild<QMenu *>("concordanceMenu");
    QVERIFY(menu);
    QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("Show Concordance"));
    // The action is triggered without a click, and the menu is closed by hand so that it does not
    // stay open over the window.
    menu->actions().value(0)->trigger();
    menu->close();
    waitForStatus(QStringLiteral("Found %1 concordance lines").arg(matches.size()));

    QCOMPARE(tabs->count(), before + 1);
    QCOMPARE(tabs->tabText(tabs->count() - 1), title);
    ConcordanceTab *tab = lastTab();
    QVERIFY(tab);
    QCOMPARE(tabs->currentWidget(), tab);
    QCOMPARE(tab->labelLinesCount->text(), QString::number(matches.size()));
    QStringList got;
    // Reads the cells through the model in the order shown. No sort has been chosen, so this is
    // the file order.
    for (int row = 0; row < tab->model->rowCount(); ++row) {
        const auto cellText = [&](int column) { return tab->model->index(row, column).data().toString(); };
        got << QStringList{cellText(ConcordanceModel::File), cellText(ConcordanceModel::Line),
                           cellText(ConcordanceModel::Match)}
                   .join(QLatin1Char('|'));
    }
    QCOMPARE(got, matches);
}

void TestConcordanceTab::editMenuOpensTab()
{
    QAction *action = window->actionShowConcordance;
    QVERIFY(window->menuEdit->actions().contains(action));
    QCOMPARE(action->text(), QStringLiteral("Show Concordance"));
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+K"));
    // The main tab must be in front, because the action takes the frame from the current tab,
    // which may be a concordance left by the test before.
    window->tabWidgetResults->setCurrentIndex(0);
    selectRow(window->widgetResults->tableViewResults, "the * of the");
    action->trigger();
    waitForStatus("Found 2 concordance lines");
    QCOMPARE(window->tabWidgetResults->tabText(window->tabWidgetResults->count() - 1),
             QStringLiteral("Concordance: the * of the"));
}

// Follows two made-up lines through a sort, the clipboard and a saved file. The sort reverses
// them, so the later checks also show that the copy and the file follow the order on screen.
void TestConcordanceTab::sortCopyAndFileText()
{
    ConcordanceTab tab("m", {dir.filePath("a.txt"), dir.filePath("b.txt")});
    // Checks the model's signals and indexes on every change from here on, so faulty row
    // insertions or sorting fail the test by themselves.
    QAbstractItemModelTester tester(tab.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The fields are the file id, the line, the left context, the match, the right context and six
    // words: three to the left, nearest first, then three to the right.
    ConcordanceLine first{0, 3, "b ", "m", " y", {"b", "", "", "y", "", ""}};
    ConcordanceLine second{1, 1, "a ", "m", " x", {"a", "", "", "x", "", ""}};
    tab.appendLines({first});
    tab.appendLines({second});
    QCOMPARE(tab.comboBoxSortBy->itemText(4), QStringLiteral("R1"));
    // The left context is aligned to the right so that its last words stand next to the match.
    // Alignments are bit flags, hence the mask.
    QCOMPARE(tab.model->index(0, ConcordanceModel::Left).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
             int(Qt::AlignRight));
    // Entry 4 sorts by the first word to the right: x comes before y, so the line of b.txt moves
    // to the top.
    tab.comboBoxSortBy->setCurrentIndex(4);
    QCOMPARE(tab.model->index(0, ConcordanceModel::Right).data().toString(), QStringLiteral(" x"));
    QCOMPARE(tab.fileText(), QByteArray("file\tline\tleft\tmatch\tright\n") + dir.filePath("b.txt").toUtf8() +
                                 "\t1\ta \tm\t x\n" + dir.filePath("a.txt").toUtf8() + "\t3\tb \tm\t y\n");
    // Two cells side by side are selected in the first row. The copy has the headers of just these
    // two columns, then the cells, parted by tabs.
    tab.tableView->selectionModel()->select(tab.model->index(0, ConcordanceModel::Left),
                                            QItemSelectionModel::ClearAndSelect);
    tab.tableView->selectionModel()->select(tab.model->index(0, ConcordanceModel::Match), QItemSelectionModel::Select);
    tab.copyTableItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("left\tmatch\na \tm\n"));
    QString error;
    const QString saved = dir.filePath("saved.txt");
    QVERIFY(ConcordanceTab::writeFile(saved, tab.fileText(), error));
    QCOMPARE(TestFiles::read(saved), tab.fileText());
    // The folder does not exist, so the write must return false and fill in the reason.
    QVERIFY(!ConcordanceTab::writeFile(dir.filePath("no/such/folder.txt"), tab.fileText(), error));
    QVERIFY(!error.isEmpty());
}

void TestConcordanceTab::stoppedConcordanceIsMarked()
{
    QTabWidget *tabs = window->tabWidgetResults;
    while (tabs->count() > 1) {
        // removeTab only takes the page out of the tab bar and does not delete it, so the page is
        // kept in a variable and deleted afterwards.
        QWidget *page = tabs->widget(1);
        tabs->removeTab(1);
        delete page;
    }
    tabs->setCurrentIndex(0);
    selectRow(window->widgetResults->tableViewResults, "in the * of");
    // The stop has to be set before the action starts the search, since it takes effect while the
    // search runs.
    window->taskStopFlag().requestAfter(1); // at the search's first check
    window->actionShowConcordance->trigger();
    waitForStatus("Stopped - time taken: ");
    ConcordanceTab *tab = lastTab();
    QVERIFY(tab);
    QVERIFY(!tab->isComplete());
    // How many lines were found before the stop is not fixed, so the number is read from the tab
    // and only its label is checked.
    const int found = tab->lineCount();
    QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Concordance: in the * of (stopped)"));
    QCOMPARE(tab->labelLinesCount->text(), QStringLiteral("%1 (stopped: incomplete)").arg(found));

    // Its save is refused with the reason, before any file is asked for; no file is written.
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
    QString shownTitle, shownText;
    // The message box blocks the save action in its own event loop, so the timer is set beforehand
    // and fires inside that loop. It notes the texts and closes the box, without which the trigger
    // below would not return. If no box appears, the texts stay empty and the comparisons fail.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownTitle = box->windowTitle();
            shownText = box->text();
            box->accept();
        }
    });
    window->actionSave_AllResults->trigger();
    QCOMPARE(shownTitle, QStringLiteral("File Saving Error"));
    QVERIFY2(shownText.startsWith("This concordance was stopped before all its lines were found, so it was not "
                                  "saved"),
             qPrintable(shownText));
    QCOMPARE(window->statusWidget->text(),
             QStringLiteral("Concordance not saved: it was stopped before all its lines were found"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);

    // Found again to its end, the tab is complete and says nothing more.
    tab->comboBoxContext->setCurrentText("30");
    waitForStatus("Found 3 concordance lines");
    QVERIFY(tab->isComplete());
    QCOMPARE(tabs->tabText(tabs->indexOf(tab)), QStringLiteral("Concordance: in the * of"));
    QCOMPARE(tab->labelLinesCount->text(), QStringLiteral("3"));
    QCOMPARE(tab->saveRefusal(), QString());
}

// Closes by way of the window, always at index 1, since the tabs behind move up by one each time.
void TestConcordanceTab::closeOtherTabs()
{
    QTabWidget *tabs = window->tabWidgetResults;
    while (tabs->count() > 1)
        window->closeBreakDownTab(1);
    tabs->setCurrentIndex(0);
}

// Two files share the name book1.txt, so each is shown with its folder. The name book12.txt only
// begins alike, occurs once and is shown alone. The tooltip gives the whole path.
void TestConcordanceTab::sameNamesToldApartAndKeptAfterSort()
{
    const QStringList files{dir.filePath("corp/book1.txt"), dir.filePath("x16/book1.txt"),
                            dir.filePath("corp/book12.txt")};
    ConcordanceTab tab("m", files);
    tab.resize(600, 300);
    tab.show();
    tab.appendLines({{0, 1, "b ", "m", " z", {"b", "", "", "z", "", ""}},
                     {1, 2, "c ", "m", " y", {"c", "", "", "y", "", ""}},
                     {2, 3, "a ", "m", " x", {"a", "", "", "x", "", ""}}});
    const auto fileCell = [&](int row, int role) { return tab.model->index(row, ConcordanceModel::File).data(role); };
    QCOMPARE(fileCell(0, Qt::DisplayRole).toString(), QDir::toNativeSeparators("corp/book1.txt"));
    QCOMPARE(fileCell(1, Qt::DisplayRole).toString(), QDir::toNativeSeparators("x16/book1.txt"));
    QCOMPARE(fileCell(2, Qt::DisplayRole).toString(), QStringLiteral("book12.txt"));
    QCOMPARE(fileCell(1, Qt::ToolTipRole).toString(), QDir::toNativeSeparators(files.at(1)));
    // A sort keeps the column as wide as its names and the selected line selected.
    const int width = tab.tableView->columnWidth(ConcordanceModel::File);
    QVERIFY(width >= tab.tableView->fontMetrics().horizontalAdvance(QStringLiteral("corp/book1.txt")));
    tab.tableView->selectionModel()->select(tab.model->index(0, ConcordanceModel::Match),
                                            QItemSelectionModel::ClearAndSelect);
    // The words to the right are z, y and x, so the order turns round: the line selected in row 0
    // is afterwards in row 2, and the selection must have moved with it.
    tab.comboBoxSortBy->setCurrentIndex(4); // R1: x, y, z
    QCOMPARE(tab.tableView->columnWidth(ConcordanceModel::File), width);
    QCOMPARE(fileCell(2, Qt::DisplayRole).toString(), QDir::toNativeSeparators("corp/book1.txt"));
    QVERIFY(tab.tableView->selectionModel()->isSelected(tab.model->index(2, ConcordanceModel::Match)));
    // Saved lines keep the whole paths.
    QVERIFY(tab.fileText().contains(files.at(1).toUtf8() + "\t2\t"));
}

void TestConcordanceTab::sameConcordanceBroughtForward()
{
    closeOtherTabs();
    QTabWidget *tabs = window->tabWidgetResults;
    selectRow(window->widgetResults->tableViewResults, "the * of the");
    window->actionShowConcordance->trigger();
    waitForStatus("Found 2 concordance lines");
    ConcordanceTab *first = lastTab();
    QCOMPARE(tabs->count(), 2);
    tabs->setCurrentIndex(0);
    selectRow(window->widgetResults->tableViewResults, "the * of the");
    window->actionShowConcordance->trigger();
    // There is no wait here: the open tab is brought forward at once and no new search runs. The
    // unchanged number of lines below shows that none were added a second time.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentWidget(), first);
    QCOMPARE(window->statusWidget->text(), QStringLiteral("The concordance of \"the * of the\" is open: 2 lines"));
    QCOMPARE(first->lineCount(), 2);
}

void TestConcordanceTab::showConcordanceOnItsOwnTabSaysWhy()
{
    closeOtherTabs();
    QTabWidget *tabs = window->tabWidgetResults;
    // Without a chosen row nothing opens, and the status line says so.
    window->widgetResults->tableViewResults->clearSelection();
    window->actionShowConcordance->trigger();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(window->statusWidget->text(),
             QStringLiteral("No concordance: choose a frame or a filler in the table first"));
    selectRow(window->widgetResults->tableViewResults, "the * of the");
    window->actionShowConcordance->trigger();
    waitForStatus("Found 2 concordance lines");
    // The concordance tab is now in front and one of its own cells is selected. The action must
    // still open nothing, because a line of a concordance is neither a frame nor a filler.
    lastTab()->tableView->selectionModel()->select(lastTab()->model->index(0, 0), QItemSelectionModel::ClearAndSelect);
    window->actionShowConcordance->trigger();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(window->statusWidget->text(), QStringLiteral("This tab is the concordance of \"the * of the\": for "
                                                          "another, choose a frame or a filler in a results tab"));
}

void TestConcordanceTab::enterBreaksDown_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("column"); // of the current cell
    // The column is that of the current cell. The second row shows that the key breaks down the
    // frame of the row, whichever cell is current.
    QTest::newRow("Return on the frame") << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter on another cell of the row") << int(Qt::Key_Enter) << 1;
}

void TestConcordanceTab::enterBreaksDown()
{
    QFETCH(int, key);
    QFETCH(int, column);
    closeOtherTabs();
    QTableView *view = window->widgetResults->tableViewResults;
    const QModelIndex frame = selectRow(view, "in the * of");
    view->setFocus();
    // Moves the current cell and the selection together, since a key press acts on the current
    // cell. The sibling keeps the row and changes only the column.
    view->selectionModel()->setCurrentIndex(frame.sibling(frame.row(), column), QItemSelectionModel::ClearAndSelect);
    // Qt tells the Enter key of the number pad from Return and marks it with the keypad modifier,
    // so the key press is sent with it.
    QTest::keyClick(view, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    waitForStatus("Processed ngram breakdown - time taken: ");
    QTabWidget *tabs = window->tabWidgetResults;
    QCOMPARE(tabs->count(), 2);
    // The frame has a single slot, and the title counts slots from 1.
    QCOMPARE(tabs->tabText(1), QStringLiteral("in the * of: slot 1"));
    QCOMPARE(tabs->currentIndex(), 1);
}

// With 20,000 lines, checks that the table offers a screen reader only the cells on screen as
// children, while its table interface still reaches every row.
void TestConcordanceTab::accessibleTableOffersVisibleRows()
{
    ConcordanceTab tab("m", {dir.filePath("a.txt")});
    QVector<ConcordanceLine> lines;
    for (int i = 0; i < 20000; ++i)
        lines.append({0, i + 1, "a ", "m", " x", {"a", "", "", "x", "", ""}});
    tab.appendLines(lines);
    tab.resize(500, 300);
    tab.show();
    // The rows on screen are known only once the window is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(tab.tableView);
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    // The cells of the rows on screen, not of the model's 20,000.
    const int cells = table->childCount();
    // At a height of 300 pixels fewer than 40 rows fit, so this bound tells the visible rows from
    // the whole model. The next check asks for whole rows only.
    QVERIFY(cells > 0 && cells <= 40 * ConcordanceModel::ColumnCount);
    QCOMPARE(cells % ConcordanceModel::ColumnCount, 0);
    // The children are counted row by row and without headers: one full row and then the line
    // column is the second row, whose line number is 2.
    QAccessibleInterface *cell = table->child(ConcordanceModel::ColumnCount + ConcordanceModel::Line);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("2"));
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->parent(), table);
    QCOMPARE(table->indexOfChild(cell), ConcordanceModel::ColumnCount + ConcordanceModel::Line);
    tab.tableView->scrollToBottom();
    // After the scroll the children are those of the last rows. The last of them closes a row, so
    // it is a right context.
    QCOMPARE(table->child(table->childCount() - 1)->text(QAccessible::Name), QStringLiteral(" x"));
    // A screen reader's table navigation still reaches every row, by its place, with its header.
    QAccessibleTableInterface *grid = table->tableInterface();
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 20000);
    QCOMPARE(grid->columnCount(), int(ConcordanceModel::ColumnCount));
    QCOMPARE(grid->cellAt(12345, ConcordanceModel::Line)->text(QAccessible::Name), QStringLiteral("12346"));
    // The last row is 19999. The one after it must give null and not a cell.
    QVERIFY(!grid->cellAt(20000, 0));
    QAccessibleTableCellInterface *place = grid->cellAt(7, ConcordanceModel::Line)->tableCellInterface();
    QVERIFY(place);
    QCOMPARE(place->rowIndex(), 7);
    QCOMPARE(place->columnIndex(), int(ConcordanceModel::Line));
    QCOMPARE(grid->columnDescription(ConcordanceModel::Line), QStringLiteral("line"));
    QVERIFY(grid->selectRow(3) && grid->isRowSelected(3));
    QCOMPARE(grid->selectedRows(), QList<int>{3});
}

QUORVEL_APP_TEST_MAIN(TestConcordanceTab)
#include "tst_concordancetab.moc"
