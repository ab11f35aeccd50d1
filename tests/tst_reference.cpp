// A corpus against a reference corpus in the window: the reference list, its indexing with the
// corpus's token settings, the keyness columns of Start, the |ll| filter, the break-down's reference
// counts, the reference's concordance, and the refusals.
#include "ConcordanceController.h"
#include "ConcordanceModel.h"
#include "ConcordanceTab.h"
#include "DispersionTab.h"
#include "DispersionView.h"
#include "MainWindow.h"
#include "PlotController.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "StatusWidget.h"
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
#include <QTimer>
#include <QtTest>

class TestReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listAndColumns();
    void minLlFilter();
    void breakDownCountsTheReference();
    void concordanceInReference();
    void plotShowsTheReference();
    void tokenSettingsFollowTheCorpus();
    void refusals();
    void closingTheReference();

private:
    void waitForStatus(const QString &prefix);
    // The main table's rows as tab-separated lines, header first.
    QStringList mainRows() const;
    // Runs action and returns the title and text of the message box it shows (accepted).
    QPair<QString, QString> boxOf(const std::function<void()> &action);

    TestFolder dir;
    std::unique_ptr<MainWindow> window;
};

void TestReference::waitForStatus(const QString &prefix)
{
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY2_WITH_TIMEOUT(window->statusWidget->text().startsWith(prefix), qPrintable(window->statusWidget->text()),
                              30000);
    QTRY_VERIFY(window->widgetController->pushButtonStart->isEnabled());
}

QStringList TestReference::mainRows() const
{
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    QStringList header;
    for (int c = 0; c < model->columnCount(); ++c)
        header << model->headerData(c, Qt::Horizontal).toString();
    QStringList lines{header.join('\t')};
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        lines << cells.join('\t');
    }
    return lines;
}

QPair<QString, QString> TestReference::boxOf(const std::function<void()> &action)
{
    // The box may come at once (a refusal) or when a task ends: looked for until it is there.
    QPair<QString, QString> shown;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = {box->windowTitle(), box->text()};
            box->accept();
            poll.stop();
        }
    });
    poll.start(10);
    action();
    QElapsedTimer waited;
    waited.start();
    while (shown.first.isEmpty() && waited.elapsed() < 30000)
        QTest::qWait(20);
    return shown;
}

void TestReference::initTestCase()
{
    // Corpus: a b 3, b a 2, b c 1, c d 1 in 8 tokens. Reference: 8 tokens in 3 files, a b 1, b a 3
    // (one in each file), b c 1; the values are those quorvel-batch gives for the same files.
    QDir(dir.path()).mkpath("to_include"); // the working files
    QVERIFY(TestFiles::write(dir.filePath("c1.txt"), "a b a b a b c d\n"));
    QVERIFY(QDir(dir.path()).mkpath("reference"));
    QVERIFY(TestFiles::write(dir.filePath("reference/r1.txt"), "b a\n"));
    QVERIFY(TestFiles::write(dir.filePath("reference/r2.txt"), "b a\n"));
    QVERIFY(TestFiles::write(dir.filePath("reference/r3.txt"), "B A b c\n"));
    window = std::make_unique<MainWindow>();
    window->show();
    window->widgetCorpusList->addFiles({dir.filePath("c1.txt")});
    window->start_load_corpus();
    waitForStatus("Indexed corpus files - time taken: ");
    Controller *panel = window->widgetController;
    panel->comboBoxMaxGramSize->setCurrentText("2");
    panel->comboBoxMinGramSize->setCurrentText("2");
    panel->comboBoxSlotSize->setCurrentText("0");
    panel->comboBoxResultSize->setCurrentText("all");
    panel->comboBoxSortFilter->setCurrentText("alphabetical");
}

void TestReference::cleanupTestCase()
{
    window.reset();
}

void TestReference::listAndColumns()
{
    CorpusList *list = window->referenceList;
    QCOMPARE(list->filename_label->text(), QStringLiteral("Reference corpus"));
    QVERIFY(list->isVisible());
    QVERIFY(window->widgetController->comboBoxSortFilter->findText("ll") < 0);
    window->referenceList->addFiles(
        {dir.filePath("reference/r3.txt"), dir.filePath("reference/r1.txt"), dir.filePath("reference/r2.txt")});
    window->referenceChanged();
    waitForStatus("Indexed reference files - time taken: ");
    QCOMPARE(list->listWidget->count(), 3);
    QCOMPARE(list->listWidget->item(0)->text(), QStringLiteral("r1.txt"));
    QCOMPARE(window->widgetCorpusList->getCorpusSize(), 1); // the corpus list is its own
    // The keyness columns are sort keys while a reference is loaded.
    for (const char *key : {"ref_freq", "ref_doc_freq", "ref_freq_pm", "ll", "log_ratio"})
        QVERIFY2(window->widgetController->comboBoxSortFilter->findText(key) >= 0, key);

    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    // Over-used, under-used, used alike, absent from the reference.
    QCOMPARE(mainRows(), (QStringList{"gram\tfreq\tdoc_freq\tref_freq\tref_doc_freq\tref_freq_pm\tll\tlog_ratio",
                                      "a b\t3\t1\t1\t1\t125000\t1.05\t1.58", "b a\t2\t1\t3\t3\t375000\t-0.2\t-0.58",
                                      "b c\t1\t1\t1\t1\t125000\t0\t0", "c d\t1\t1\t0\t0\t0\t1.39\t1"}));

    // The run manifest names the reference's files and tokens.
    const QString manifest = dir.filePath("run.json");
    window->saveRunManifest(manifest);
    const QJsonObject m = QJsonDocument::fromJson(TestFiles::read(manifest)).object();
    QCOMPARE(m.value("reference_files").toArray().size(), 3);
    QCOMPARE(m.value("reference_tokens").toInt(), 8);
    QCOMPARE(m.value("keyness_formulas").toArray().size(), 2);
}

void TestReference::minLlFilter()
{
    Controller *panel = window->widgetController;
    panel->doubleSpinBoxMinLl->setValue(1.0);
    QCOMPARE(Settings::Controllers().value(SettingsKeys::kMinLl).toDouble(), 1.0);
    panel->comboBoxSortFilter->setCurrentText("ll");
    QTest::mouseClick(panel->pushButtonSort, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QCOMPARE(mainRows().mid(1), (QStringList{"c d\t1\t1\t0\t0\t0\t1.39\t1", "a b\t3\t1\t1\t1\t125000\t1.05\t1.58"}));
    panel->doubleSpinBoxMinLl->setValue(0.0);
    panel->comboBoxSortFilter->setCurrentText("alphabetical");
    QTest::mouseClick(panel->pushButtonSort, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QCOMPARE(mainRows().size(), 5);
}

void TestReference::breakDownCountsTheReference()
{
    window->widgetController->comboBoxSlotSize->setCurrentText("1");
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    const int row = TableRows::modelColumn(model).indexOf(QStringLiteral("b *"));
    QVERIFY(row >= 0);
    window->widgetResults->tableViewResults->selectionModel()->setCurrentIndex(model->index(row, 0),
                                                                               QItemSelectionModel::ClearAndSelect);
    window->startBreakDown();
    waitForStatus("Processed ngram breakdown - time taken: ");
    auto *slot = qobject_cast<Results *>(window->tabWidgetResults->widget(1));
    QVERIFY(slot);
    QAbstractItemModel *fillers = slot->tableViewResults->model();
    QStringList header;
    for (int c = 0; c < fillers->columnCount(); ++c)
        header << fillers->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(header.mid(header.size() - 2), (QStringList{"ref_freq", "ref_doc_freq"}));
    // "b *" takes a twice and c once in the corpus; a three times (in 3 files) and c once in the reference.
    QHash<QString, QString> counts;
    for (int r = 0; r < fillers->rowCount(); ++r)
        counts.insert(fillers->index(r, header.indexOf("gram")).data().toString(),
                      fillers->index(r, header.size() - 2).data().toString() + "/" +
                          fillers->index(r, header.size() - 1).data().toString());
    QCOMPARE(counts.value("a"), QStringLiteral("3/3"));
    QCOMPARE(counts.value("c"), QStringLiteral("1/1"));
    window->tabWidgetResults->setCurrentIndex(0);
    window->widgetController->comboBoxSlotSize->setCurrentText("0");
}

void TestReference::concordanceInReference()
{
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    const int row = TableRows::modelColumn(model).indexOf(QStringLiteral("b a"));
    QVERIFY(row >= 0);
    QTableView *view = window->widgetResults->tableViewResults;
    view->selectionModel()->setCurrentIndex(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
    // The context menu offers both concordances.
    view->customContextMenuRequested(view->visualRect(model->index(row, 0)).center());
    auto *menu = view->findChild<QMenu *>(QStringLiteral("concordanceMenu"));
    QVERIFY(menu);
    QStringList offered;
    for (QAction *action : menu->actions())
        offered << action->text();
    QVERIFY2(offered.contains("Show Concordance in Reference"), qPrintable(offered.join(", ")));
    QAction *inReference = menu->actions().at(offered.indexOf("Show Concordance in Reference"));
    menu->close();
    inReference->trigger();
    waitForStatus("Found 3 concordance lines - time taken: ");
    QTabWidget *tabs = window->tabWidgetResults;
    auto *tab = qobject_cast<ConcordanceTab *>(tabs->currentWidget());
    QVERIFY(tab);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Concordance (reference): b a"));
    QCOMPARE(tab->lineCount(), 3);
    // The reference's text as written: "B A" of r3.txt, lower-cased only in its tokens.
    QVERIFY2(tab->fileText().contains("r3.txt\t1\t\tB A\t b c "), tab->fileText().constData());

    // The corpus's own concordance is a tab of its own.
    tabs->setCurrentIndex(0);
    window->showConcordance();
    waitForStatus("Found 2 concordance lines - time taken: ");
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Concordance: b a"));
}

void TestReference::plotShowsTheReference()
{
    // The plot of "b a": the corpus's file, then the reference's three under their heading.
    QTabWidget *tabs = window->tabWidgetResults;
    tabs->setCurrentIndex(0);
    window->plotCommands->showDispersionPlot();
    window->waitForTask();
    auto *tab = qobject_cast<DispersionTab *>(tabs->currentWidget());
    QVERIFY(tab);
    QTRY_VERIFY(tab->plot() != nullptr);
    const std::vector<DispersionGroup> &groups = tab->plot()->groups();
    QCOMPARE(int(groups.size()), 2);
    QCOMPARE(groups[0].rows.at(0).hits, qint64(2));
    QCOMPARE(groups[1].heading, QStringLiteral("Reference corpus"));
    QCOMPARE(groups[1].names, (QStringList{"r1.txt", "r2.txt", "r3.txt"}));
    QVector<qint64> hits, tokens;
    for (const DispersionRow &row : groups[1].rows) {
        hits << row.hits;
        tokens << row.tokens;
    }
    QCOMPARE(hits, (QVector<qint64>{1, 1, 1}));
    QCOMPARE(tokens, (QVector<qint64>{2, 2, 4}));

    // A click on the mark of r3.txt's hit: the reference's concordance, at its third line.
    QTRY_VERIFY(tab->view->isVisible() && tab->view->width() > 0);
    const QPoint mark = tab->plot()->markPoint({1, 2, 0});
    QVERIFY(!mark.isNull());
    QTest::mouseClick(tab->view, Qt::LeftButton, Qt::NoModifier, mark);
    window->waitForTask();
    QCoreApplication::sendPostedEvents();
    ConcordanceTab *concordance = nullptr;
    QTRY_VERIFY((concordance = qobject_cast<ConcordanceTab *>(tabs->currentWidget())));
    QVERIFY(concordance->isReference());
    QTRY_VERIFY(concordance->tableView->selectionModel()->currentIndex().isValid());
    const int row = concordance->tableView->selectionModel()->currentIndex().row();
    QVERIFY(concordance->model->index(row, ConcordanceModel::File).data().toString().endsWith("r3.txt"));
    QCOMPARE(concordance->model->index(row, ConcordanceModel::Match).data().toString(), QStringLiteral("B A"));
}

void TestReference::tokenSettingsFollowTheCorpus()
{
    // Case kept: the reference's "B A" is no longer "b a", so ref_freq of "b a" falls from 3 to 2.
    QTest::mouseClick(window->widgetController->radioButtonCaseSens, Qt::LeftButton);
    waitForStatus("Indexed corpus files - time taken: ");
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QVERIFY2(mainRows().contains("b a\t2\t1\t2\t2\t250000\t0\t0"), qPrintable(mainRows().join('\n')));
    QTest::mouseClick(window->widgetController->radioButtonCaseInsens, Qt::LeftButton);
    waitForStatus("Indexed corpus files - time taken: ");
}

void TestReference::refusals()
{
    // A reference file that is also a corpus file: a box when it is added, and Start refuses.
    window->referenceList->addFiles({dir.filePath("c1.txt")});
    const auto added = boxOf([this] { window->referenceChanged(); });
    QCOMPARE(added.first, QStringLiteral("Reference Corpus"));
    QVERIFY2(added.second.contains("a reference file cannot be a corpus file"), qPrintable(added.second));
    const auto started = boxOf([this] { window->startGramProcessing(); });
    QCOMPARE(started.first, QStringLiteral("Reference Corpus"));
    QCOMPARE(window->widgetResults->tableViewResults->model()->rowCount(), 0); // nothing half-done
    window->referenceList->closeAllFiles();

    // A reference without a single token: Start says so and leaves no results.
    QVERIFY(TestFiles::write(dir.filePath("empty.txt"), "!!! ...\n"));
    window->referenceList->addFiles({dir.filePath("empty.txt")});
    window->referenceChanged();
    waitForStatus("Indexed reference files - time taken: ");
    const auto empty = boxOf([this] { QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton); });
    QVERIFY2(empty.second.contains("The reference corpus has no tokens"), qPrintable(empty.second));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processing ngrams failed"));
    QVERIFY(!window->actionSave_RunManifest->isEnabled());
    window->referenceList->closeAllFiles();
}

void TestReference::closingTheReference()
{
    window->referenceList->addFiles({dir.filePath("reference/r1.txt"), dir.filePath("reference/r2.txt")});
    window->referenceChanged();
    waitForStatus("Indexed reference files - time taken: ");
    // Close File(s) closes the files selected in the list that has the focus: here the reference's.
    QApplication::setActiveWindow(window.get());
    QListWidget *list = window->referenceList->listWidget;
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    list->item(1)->setSelected(true);
    window->actionClose_Files->trigger();
    waitForStatus("Indexed reference files - time taken: ");
    QCOMPARE(window->referenceList->corpusFiles(), QStringList{dir.filePath("reference/r1.txt")});
    QCOMPARE(window->widgetCorpusList->getCorpusSize(), 1);
    window->actionClose_Reference_Files->trigger();
    QCOMPARE(window->referenceList->listWidget->count(), 0);
    QVERIFY(window->widgetController->comboBoxSortFilter->findText("ll") < 0);
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    waitForStatus("Processed ngrams - time taken: ");
    QCOMPARE(mainRows().first(), QStringLiteral("gram\tfreq\tdoc_freq"));
}

QUORVEL_APP_TEST_MAIN(TestReference)
#include "tst_reference.moc"
