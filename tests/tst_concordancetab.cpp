// The concordance in the window: "Show Concordance" in the context menu of the main and a break-down
// tab and in the Edit menu opens a tab of the frame's (or the filler's) lines, which sorts, copies
// and gives the bytes of its saved file.
#include "AppTestMain.h"
#include "ConcordanceModel.h"
#include "ConcordanceTab.h"
#include "MainWindow.h"
#include "StatusWidget.h"
#include "TableRows.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QtTest>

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

private:
    void waitForStatus(const QString &prefix);
    // Selects the row of the view whose gram column shows gram; the cell's index.
    QModelIndex selectRow(QTableView *view, const QString &gram);
    ConcordanceTab *lastTab() const;

    TestFolder dir;
    std::unique_ptr<MainWindow> window;
};

void TestConcordanceTab::waitForStatus(const QString &prefix)
{
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusWidget->text().startsWith(prefix), 30000);
}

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
    view->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    return cell;
}

ConcordanceTab *TestConcordanceTab::lastTab() const
{
    QTabWidget *tabs = window->tabWidgetResults;
    return qobject_cast<ConcordanceTab *>(tabs->widget(tabs->count() - 1));
}

void TestConcordanceTab::initTestCase()
{
    QDir(dir.path()).mkpath("to_include");
    QVERIFY(TestFiles::write(dir.filePath("file1.txt"), "In the Middle, of the night.\nIn the end of the day.\n"));
    QVERIFY(TestFiles::write(dir.filePath("file2.txt"), "They met in the middle of it.\n"));
    window = std::make_unique<MainWindow>();
    window->show();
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

void TestConcordanceTab::cleanupTestCase()
{
    window.reset();
}

void TestConcordanceTab::contextMenuOpensTab_data()
{
    QTest::addColumn<bool>("breakDown");
    QTest::addColumn<QString>("gram");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("matches"); // file|line|match, file order
    QTest::newRow("frame of the main tab")
        << false << "in the * of"
        << "Concordance: in the * of"
        << QStringList{"file1.txt|1|In the Middle, of", "file1.txt|2|In the end of", "file2.txt|1|in the middle of"};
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
    if (breakDown) {
        emit view->doubleClicked(selectRow(view, "in the * of"));
        waitForStatus("Processed ngram breakdown - time taken: ");
        view = qobject_cast<Results *>(tabs->currentWidget())->tableViewResults;
    }
    const int before = tabs->count();
    const QModelIndex cell = selectRow(view, gram);
    QVERIFY(cell.isValid());
    emit view->customContextMenuRequested(view->visualRect(cell).center());
    auto *menu = view->findChild<QMenu *>("concordanceMenu");
    QVERIFY(menu);
    QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("Show Concordance"));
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
    window->tabWidgetResults->setCurrentIndex(0);
    selectRow(window->widgetResults->tableViewResults, "the * of the");
    action->trigger();
    waitForStatus("Found 2 concordance lines");
    QCOMPARE(window->tabWidgetResults->tabText(window->tabWidgetResults->count() - 1),
             QStringLiteral("Concordance: the * of the"));
}

void TestConcordanceTab::sortCopyAndFileText()
{
    ConcordanceTab tab("m", {dir.filePath("a.txt"), dir.filePath("b.txt")});
    QAbstractItemModelTester tester(tab.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ConcordanceLine first{0, 3, "b ", "m", " y", {"b", "", "", "y", "", ""}};
    ConcordanceLine second{1, 1, "a ", "m", " x", {"a", "", "", "x", "", ""}};
    tab.appendLines({first});
    tab.appendLines({second});
    QCOMPARE(tab.comboBoxSortBy->itemText(4), QStringLiteral("R1"));
    QCOMPARE(tab.model->index(0, ConcordanceModel::Left).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
             int(Qt::AlignRight));
    tab.comboBoxSortBy->setCurrentIndex(4);
    QCOMPARE(tab.model->index(0, ConcordanceModel::Right).data().toString(), QStringLiteral(" x"));
    QCOMPARE(tab.fileText(), QByteArray("file\tline\tleft\tmatch\tright\n") + dir.filePath("b.txt").toUtf8() +
                                 "\t1\ta \tm\t x\n" + dir.filePath("a.txt").toUtf8() + "\t3\tb \tm\t y\n");
    tab.tableView->selectionModel()->select(tab.model->index(0, ConcordanceModel::Left),
                                            QItemSelectionModel::ClearAndSelect);
    tab.tableView->selectionModel()->select(tab.model->index(0, ConcordanceModel::Match), QItemSelectionModel::Select);
    tab.copyTableItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("left\tmatch\na \tm\n"));
    QString error;
    const QString saved = dir.filePath("saved.txt");
    QVERIFY(ConcordanceTab::writeFile(saved, tab.fileText(), error));
    QCOMPARE(TestFiles::read(saved), tab.fileText());
    QVERIFY(!ConcordanceTab::writeFile(dir.filePath("no/such/folder.txt"), tab.fileText(), error));
    QVERIFY(!error.isEmpty());
}

void TestConcordanceTab::stoppedConcordanceIsMarked()
{
    QTabWidget *tabs = window->tabWidgetResults;
    while (tabs->count() > 1) {
        QWidget *page = tabs->widget(1);
        tabs->removeTab(1);
        delete page;
    }
    tabs->setCurrentIndex(0);
    selectRow(window->widgetResults->tableViewResults, "in the * of");
    window->taskStopFlag().requestAfter(1); // at the search's first check
    window->actionShowConcordance->trigger();
    waitForStatus("Stopped - time taken: ");
    ConcordanceTab *tab = lastTab();
    QVERIFY(tab);
    QVERIFY(!tab->isComplete());
    const int found = tab->lineCount();
    QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Concordance: in the * of (stopped)"));
    QCOMPARE(tab->labelLinesCount->text(), QStringLiteral("%1 (stopped: incomplete)").arg(found));

    // Its save is refused with the reason, before any file is asked for; no file is written.
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);
    QString shownTitle, shownText;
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

QUORVEL_APP_TEST_MAIN(TestConcordanceTab)
#include "tst_concordancetab.moc"
