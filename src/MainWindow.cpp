#include "MainWindow.h"

#include "engine/TokenPattern.h"
#include "helpers/ReportSink.h"

#include "ConcordanceController.h"
#include "ConcordanceTab.h"
#include "FileMenuActions.h"
#include "GenericThread.h"
#include "LargeTableAccessible.h"
#include "PlotController.h"
#include "SaveResultsActions.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SqliteActions.h"
#include "StatusWidget.h"
#include "TaskRunner.h"
#include "except_hook.h"
#include "helpers/RunInputs.h"
#include "helpers/WorkFolder.h"
#include "helpers/helper_OpenDocument.h"
#include "session/RunSession.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QScrollArea>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

static void printLine(const QString &text)
{
    ReportSink::line(text);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), tasks(std::make_unique<TaskRunner>())
{
    setupUi(this);
    // Before any view is asked for its accessible interface.
    LargeTableAccessible::install();
    helpFile = Settings::General().text(SettingsKeys::kHelpFile);

    cwd = Settings::General().text(SettingsKeys::kWorkingPath);
    if (!QDir::setCurrent(cwd))
        throw std::runtime_error(WorkFolder::workingFolderFailureText(cwd).toLocal8Bit().toStdString());

    sqlite_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    sqlite_db.setDatabaseName(Settings::General().text(SettingsKeys::kSqliteDb));
    if (!sqlite_db.isValid() || !sqlite_db.open()) {
        // The results are shown from this database: without it the program cannot work. Started
        // from a desktop, the user sees no standard output: a message says why before the end.
        printLine(QStringLiteral("cannot open the db"));
        const QString why = WorkFolder::startupFailureText(Settings::General().text(SettingsKeys::kSqliteDb),
                                                           sqlite_db.lastError().text());
        printLine(why);
        QMessageBox::critical(nullptr, QStringLiteral("Quorvel"), why, QMessageBox::Ok);
        std::_Exit(1);
    }
    SqliteActions::configure_connection(sqlite_db);
    query = std::make_unique<QSqlQuery>(sqlite_db);
    for (const QString &failure : SqliteActions::create_placeholder_table(*query))
        printLine(failure);

    session = std::make_unique<RunSession>(query.get());
    if (!session->clearCorpus(IndexingOptions::read().storePath))
        throw std::runtime_error(session->errorString().toStdString());

    splitter = new QSplitter(this);
    splitter->setChildrenCollapsible(false);

    widgetCorpusList = new CorpusList(this);
    widgetCorpusList->setObjectName(QStringLiteral("widgetCorpusList"));
    rightFrame = new QFrame(this);
    rightFrame->setObjectName(QStringLiteral("rightFrame"));
    tabWidgetResults = new QTabWidget(this);
    tabWidgetResults->setObjectName(QStringLiteral("tabWidgetResults"));
    widgetController = new Controller(this);
    widgetController->setObjectName(QStringLiteral("widgetController"));
    widgetResults = new Results(sqlite_db, QStringLiteral("results"), this);
    widgetResults->setObjectName(QStringLiteral("widgetResults"));

    tabWidgetResults->setTabsClosable(true);
    tabWidgetResults->addTab(widgetResults, QStringLiteral("Main Results"));
    QTabBar *bar = tabWidgetResults->tabBar();
    bar->setTabButton(0, QTabBar::RightSide, nullptr);
    bar->setTabButton(0, QTabBar::LeftSide, nullptr);

    vBoxLayoutRight = new QVBoxLayout(rightFrame);
    vBoxLayoutRight->setObjectName(QStringLiteral("vBoxLayoutRight"));
    vBoxLayoutRight->setContentsMargins(0, 0, 0, 0);
    vBoxLayoutRight->addWidget(tabWidgetResults);
    // In a small window the panel scrolls rather than cutting or hiding its labels.
    auto *panelScroll = new QScrollArea(this);
    panelScroll->setObjectName(QStringLiteral("scrollAreaController"));
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setWidgetResizable(true);
    panelScroll->setWidget(widgetController);
    panelScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    vBoxLayoutRight->addWidget(panelScroll);

    // The reference corpus's list under the corpus's, smaller.
    referenceList = new CorpusList(this, CorpusList::Kind::Reference);
    auto *lists = new QSplitter(Qt::Vertical, this);
    lists->setObjectName(QStringLiteral("splitterCorpusLists"));
    lists->setChildrenCollapsible(false);
    lists->addWidget(widgetCorpusList);
    lists->addWidget(referenceList);
    lists->setStretchFactor(0, 3);
    lists->setStretchFactor(1, 1);
    splitter->addWidget(lists);
    splitter->addWidget(rightFrame);
    splitter->setSizes({200, 800});
    splitter->setStretchFactor(0, 1);
    horizontalLayout->addWidget(splitter);

    // No larger minimum than the layouts need: the panel scrolls, so a small screen still shows it all.

    widgetResults->labelMain->setText(QStringLiteral("Statistics"));

    statusWidget = new StatusWidget();
    statusWidget->setObjectName(QStringLiteral("statusWidget"));
    statusbar->addPermanentWidget(statusWidget);
    statusbar->setSizeGripEnabled(false);

    resize(1024, 768);
    indexedPattern = IndexingOptions::read().pattern;
    connectActions();
    reset_mainwindow();
}

MainWindow::~MainWindow()
{
    // The runner's destructor waits for a task that still runs (Exit during a task), which works on
    // the session.
    tasks.reset();
    session.reset();
}

void MainWindow::setCopyright(const QString &year)
{
    copyrightYear = year;
}

void MainWindow::setReleaseDate(const QString &date)
{
    releaseDate = date;
}

void MainWindow::setInitialDescription(const QString &text)
{
    description = text;
}

void MainWindow::connectActions()
{
    actionOpen_Files->setShortcut(QKeySequence::Open);
    actionClose_Files->setShortcut(QKeySequence::Close);
    actionQuit->setShortcut(QKeySequence::Quit);
    actionCopy->setShortcut(QKeySequence::Copy);

    connect(tasks.get(), &TaskRunner::taskError, this, &MainWindow::showTaskError);
    connect(tasks.get(), &TaskRunner::taskEnded, this, [this] { widgetController->pushButtonStop->setEnabled(false); });
    fileMenuActions = new FileMenuActions(this);
    saveResultsActions = new SaveResultsActions(this);
    connectSession();

    connect(actionOpen_Files, &QAction::triggered, this,
            [this] { fileMenuActions->openFiles(widgetCorpusList, FileIOGUI::firstFolder()); });
    connect(actionOpen_Dir, &QAction::triggered, this,
            [this] { fileMenuActions->openDir(widgetCorpusList, FileIOGUI::firstFolder()); });
    connect(actionClose_Files, &QAction::triggered, this, [this] {
        // On the reference list (the menu leaves it the focus) its selected files close.
        if (referenceList->listWidget->hasFocus())
            referenceMenuActions->closeFiles(referenceList);
        else
            fileMenuActions->closeFiles(widgetCorpusList);
    });
    connect(actionClose_AllFiles, &QAction::triggered, this,
            [this] { fileMenuActions->closeAllFiles(widgetCorpusList); });
    connect(fileMenuActions, &FileMenuActions::corpusAboutToChange, this, &MainWindow::waitForTask,
            Qt::DirectConnection);
    connect(fileMenuActions, &FileMenuActions::corpusChanged, this, &MainWindow::resetAndIndex);
    connect(fileMenuActions, &FileMenuActions::corpusEmptied, this, &MainWindow::reset_mainwindow);
    connect(actionSave_Results, &QAction::triggered, this, [this] {
        if (!saveConcordance())
            saveResultsActions->saveResults(tabWidgetResults->currentIndex(), FileIOGUI::firstFolder(),
                                            ViewOptions::read().resultSize);
    });
    connect(actionSave_AllResults, &QAction::triggered, this, [this] {
        if (!saveConcordance())
            saveResultsActions->saveResults(tabWidgetResults->currentIndex(), FileIOGUI::firstFolder(),
                                            QStringLiteral("all"));
    });
    connect(saveResultsActions, &SaveResultsActions::saveRequested, this, &MainWindow::saveResults);
    connect(actionSave_RunManifest, &QAction::triggered, this,
            [this] { saveResultsActions->saveManifest(FileIOGUI::firstFolder()); });
    connect(saveResultsActions, &SaveResultsActions::manifestRequested, this, &MainWindow::saveRunManifest);
    connect(actionQuit, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(actionCopy, &QAction::triggered, this, &MainWindow::editCopy);
    connect(actionHelp, &QAction::triggered, this, &MainWindow::helpHelp);
    connect(actionAbout, &QAction::triggered, this, &MainWindow::helpAbout);
    // Kept in the settings store like the panel's options; it counts from the next Start.
    actionExtra_Measures->setChecked(Settings::Controllers().flag(SettingsKeys::kExtraMeasures));
    connect(actionExtra_Measures, &QAction::toggled, this, [this](bool on) {
        Settings::Controllers().setValue(SettingsKeys::kExtraMeasures, on);
        widgetController->updateSortValues();
    });

    // A token option changed: the reference is indexed again with the corpus.
    connect(widgetController, &Controller::loadCorpus, this, [this] {
        session->forgetReference();
        resetAndIndex();
    });
    connect(widgetController, &Controller::tokenDefinitionCommitted, this, [this] {
        // As a click on an indexing option does, but only for a pattern the corpus was not indexed with.
        if (IndexingOptions::read().pattern != indexedPattern) {
            session->forgetReference();
            resetAndIndex();
        }
    });
    connect(widgetCorpusList, &CorpusList::aboutToChangeCorpus, this, &MainWindow::waitForTask, Qt::DirectConnection);
    connect(widgetCorpusList, &CorpusList::filesDropped, this, &MainWindow::resetAndIndex);
    connect(widgetController, &Controller::dbreadytogo, this, &MainWindow::startGramProcessing);
    connect(widgetController, &Controller::sortresults, this, &MainWindow::applyFilters);
    connect(widgetController, &Controller::stopTask, this, &MainWindow::stopTask);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &MainWindow::stopTask);
    connect(widgetResults->tableViewResults, &QAbstractItemView::doubleClicked, this, &MainWindow::startBreakDown);
    // Enter and Return break a frame down as a double-click does, for keyboard users.
    widgetResults->tableViewResults->installEventFilter(this);
    connect(tabWidgetResults, &QTabWidget::tabCloseRequested, this, &MainWindow::closeBreakDownTab);
    connectConcordance();
    connectReference();
    connectPlots();
}

void MainWindow::connectReference()
{
    referenceMenuActions = new FileMenuActions(this);
    connect(actionOpen_Reference_Files, &QAction::triggered, this,
            [this] { referenceMenuActions->openFiles(referenceList, FileIOGUI::firstFolder()); });
    connect(actionOpen_Reference_Dir, &QAction::triggered, this,
            [this] { referenceMenuActions->openDir(referenceList, FileIOGUI::firstFolder()); });
    connect(actionClose_Reference_Files, &QAction::triggered, this,
            [this] { referenceMenuActions->closeAllFiles(referenceList); });
    connect(referenceMenuActions, &FileMenuActions::corpusAboutToChange, this, &MainWindow::waitForTask,
            Qt::DirectConnection);
    connect(referenceMenuActions, &FileMenuActions::corpusChanged, this, &MainWindow::referenceChanged);
    connect(referenceMenuActions, &FileMenuActions::corpusEmptied, this, &MainWindow::referenceChanged);
    connect(referenceList, &CorpusList::aboutToChangeCorpus, this, &MainWindow::waitForTask, Qt::DirectConnection);
    connect(referenceList, &CorpusList::filesDropped, this, &MainWindow::referenceChanged);
}

void MainWindow::referenceChanged()
{
    reset_mainwindow();
    session->forgetReference();
    referenceList->markLeftOut({});
    // The keyness columns are sort keys while a reference is loaded.
    widgetController->updateSortValues();
    if (referenceList->getCorpusSize() == 0)
        return;
    const QString refusal = referenceRefusal();
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Reference Corpus"), refusal, QMessageBox::Ok);
        return;
    }
    if (!session->corpusIndexed())
        return; // refused token settings: the reference is indexed with the corpus once they are mended
    startTask([this] { loadReference(); }, &MainWindow::startedLoadReferenceThread,
              [this] { finishedLoadReferenceThread(); });
}

QString MainWindow::referenceRefusal() const
{
    const QStringList corpus = widgetCorpusList->corpusFiles();
    for (const QString &file : referenceList->corpusFiles()) {
        const QString refusal = RunSession::corpusFileRefusal(file, corpus);
        if (!refusal.isEmpty())
            return QStringLiteral("The reference file %1: a reference file cannot be a corpus file. Close it in one "
                                  "of the two lists.")
                .arg(refusal);
    }
    return QString();
}

void MainWindow::connectSession()
{
    // The steps emit on the task's thread: the window takes their signals queued.
    QProgressBar *bar = widgetCorpusList->progressBarFilesProc;
    connect(session.get(), &RunSession::progressSignal, bar, &QProgressBar::setValue);
    connect(session.get(), &RunSession::progressBusySignal, this, &MainWindow::makeProgressBusy);
    connect(session.get(), &RunSession::fileReadingError, this, &MainWindow::showWarning);
    connect(session.get(), &RunSession::tokenPatternWarning, this, [this](const QString &message) {
        QMessageBox::warning(this, QStringLiteral("Token Definition"), message, QMessageBox::Ok);
    });
    connect(
        session.get(), &RunSession::filesLeftOut, this,
        [this](const QHash<QString, QString> &leftOut) {
            QMetaObject::invokeMethod(
                widgetCorpusList, [this, leftOut] { widgetCorpusList->markLeftOut(leftOut); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void MainWindow::connectConcordance()
{
    concordanceCommands =
        new ConcordanceController(tabWidgetResults, tasks.get(), session.get(), saveResultsActions, this);
    actionShowConcordance = concordanceCommands->action();
    actionShowConcordance->setParent(this);
    // Beside Copy, before the settings of the menu.
    const QList<QAction *> editActions = menuEdit->actions();
    const int copyAt = editActions.indexOf(actionCopy);
    menuEdit->insertAction(copyAt >= 0 && copyAt + 1 < editActions.size() ? editActions.at(copyAt + 1) : nullptr,
                           actionShowConcordance);
    concordanceCommands->offerConcordance(widgetResults->tableViewResults);
    connect(concordanceCommands, &ConcordanceController::taskStarted, this, [this](const QString &text, bool busy) {
        taskStarted(text);
        if (busy)
            makeProgressBusy(true);
    });
    connect(concordanceCommands, &ConcordanceController::taskEnded, this, [this] {
        makeProgressBusy(false);
        enableButtons();
    });
    connect(concordanceCommands, &ConcordanceController::statusChanged, this, &MainWindow::setStatus);
    connect(concordanceCommands, &ConcordanceController::resultsMissing, this, &MainWindow::refuseWithoutResults);
}

void MainWindow::connectPlots()
{
    plotCommands =
        new PlotController(tabWidgetResults, tasks.get(), session.get(), concordanceCommands, saveResultsActions,
                           widgetController->spinBoxMinFreq, widgetController->spinBoxMinRange, this);
    // After Show Concordance, in the order of the commands' use.
    const QList<QAction *> editActions = menuEdit->actions();
    const int concordanceAt = editActions.indexOf(actionShowConcordance);
    QAction *before = concordanceAt >= 0 ? editActions.value(concordanceAt + 1) : nullptr;
    menuEdit->insertAction(before, plotCommands->plotAction());
    menuEdit->insertAction(before, plotCommands->cutOffAction());
    connect(plotCommands, &PlotController::taskStarted, this, [this](const QString &text, bool busy) {
        taskStarted(text);
        if (busy)
            makeProgressBusy(true);
    });
    connect(plotCommands, &PlotController::taskEnded, this, [this] {
        makeProgressBusy(false);
        enableButtons();
    });
    connect(plotCommands, &PlotController::statusChanged, this, &MainWindow::setStatus);
    connect(plotCommands, &PlotController::resultsMissing, this, &MainWindow::refuseWithoutResults);
}

void MainWindow::reset_mainwindow()
{
    waitForTask();
    // The working-store tables belong to the corpus that was shown: Apply Filters and a break-down
    // must not bring them back (after Close All Files no indexing follows to replace them).
    session->forgetResults();
    actionSave_RunManifest->setEnabled(false); // the results it would describe are gone
    removeBreakDownTabs();
    tabWidgetResults->setCurrentIndex(0);
    clearMainResults();
    widgetCorpusList->progressBarFilesProc->setValue(0);
    setStatus(QStringLiteral("Ready"));
}

void MainWindow::clearMainResults()
{
    SqliteActions(*query).delete_results();
    const ViewOptions view = ViewOptions::read();
    widgetResults->updateTableWidget(view.sortKey, view.resultSize);
    widgetResults->labelTypesCount->setText(QStringLiteral("0"));
    widgetResults->labelTokensCount->setText(QStringLiteral("0"));
}

void MainWindow::resetAndIndex()
{
    reset_mainwindow();
    start_load_corpus();
}

void MainWindow::openGivenPaths(const QStringList &paths)
{
    fileMenuActions->openGivenPaths(widgetCorpusList, paths);
}

void MainWindow::removeBreakDownTabs()
{
    while (tabWidgetResults->count() > 1) {
        QWidget *page = tabWidgetResults->widget(1);
        tabWidgetResults->removeTab(1);
        page->deleteLater();
    }
}

void MainWindow::closeBreakDownTab(int index)
{
    QWidget *page = tabWidgetResults->widget(index);
    if (index < 1 || !page)
        return;
    tabWidgetResults->removeTab(index);
    // The view ends its read and closes its own connection now: a read left open would keep the
    // results database's write-ahead log from being checkpointed.
    delete page;
}

void MainWindow::editCopy()
{
    if (plotCommands->copyPicture())
        return;
    if (auto *view = qobject_cast<Results *>(tabWidgetResults->currentWidget()))
        view->copyTableItems();
    else if (auto *concordance = qobject_cast<ConcordanceTab *>(tabWidgetResults->currentWidget()))
        concordance->copyTableItems();
}

void MainWindow::helpHelp()
{
    // Without a word the command would seem to do nothing: say what is missing.
    const QString guide = QDir::toNativeSeparators(helpFile);
    if (!QFileInfo(helpFile).isFile()) {
        QMessageBox::warning(this, QStringLiteral("Help"),
                             QStringLiteral("The user guide \"%1\" is missing. Reinstall Quorvel, or set "
                                            "QUORVEL_RESOURCE_DIR to the folder that holds help.pdf.")
                                 .arg(guide),
                             QMessageBox::Ok);
        return;
    }
    if (openDocument(helpFile))
        return;
    const OpenDocumentCommand command = openDocumentCommand(hostPlatform(), helpFile);
    const QString viewer = command.shellOpen ? QStringLiteral("the program for PDF files") : command.program;
    QMessageBox::warning(this, QStringLiteral("Help"),
                         QStringLiteral("The user guide could not be shown: %1 could not be started. Install a PDF "
                                        "viewer, or open \"%2\" yourself.")
                             .arg(viewer, guide),
                         QMessageBox::Ok);
}

QString MainWindow::aboutTitle() const
{
    return QStringLiteral("About %1").arg(QCoreApplication::applicationName());
}

QString MainWindow::aboutText() const
{
    return QStringLiteral("<b>%1</b> version %2")
               .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()) +
           QStringLiteral("\n        <p>Released on %1</p>").arg(releaseDate) +
           QStringLiteral("\n        <p>Copyright \u00a9 %1 Talvern. All rights reserved.</p>").arg(copyrightYear) +
           QStringLiteral("\n        <p>%1").arg(description);
}

void MainWindow::helpAbout()
{
    QMessageBox::about(this, aboutTitle(), aboutText());
}

void MainWindow::exitProgram()
{
    if (!taskRunning()) {
        QCoreApplication::exit(0);
        return;
    }
    // Waiting for a long task would freeze the window until it ends. Its work is of no use once the
    // program ends: the working files are rebuilt at every start. So the process ends at once, as
    // closing the window does, with the status of Exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window ends the process at once, without waiting for a running task.
    event->accept();
    QCoreApplication::exit(1);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// ---- background tasks ----

void MainWindow::setStatus(const QString &text)
{
    statusWidget->setText(text);
}

void MainWindow::taskStarted(const QString &text)
{
    widgetCorpusList->progressBarFilesProc->setValue(0);
    widgetController->pushButtonStart->setEnabled(false);
    widgetController->pushButtonSort->setEnabled(false);
    widgetController->pushButtonStop->setEnabled(true);
    setStatus(text);
}

void MainWindow::enableButtons()
{
    widgetController->pushButtonStart->setEnabled(true);
    widgetController->pushButtonSort->setEnabled(true);
}

bool MainWindow::endIfStopped()
{
    if (!tasks->taskStopped())
        return false;
    makeProgressBusy(false);
    enableButtons();
    setStatus(tasks->elapsedText(QStringLiteral("Stopped")));
    return true;
}

void MainWindow::showTaskError(const QString &message)
{
    QMessageBox::warning(this, QStringLiteral("Quorvel"), message, QMessageBox::Ok);
}

void MainWindow::showWarning(const QString &message)
{
    QMessageBox::warning(this, QStringLiteral("File Reading Error"), message, QMessageBox::Ok);
}

void MainWindow::makeProgressBusy(bool value)
{
    QProgressBar *bar = widgetCorpusList->progressBarFilesProc;
    if (value) {
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, 100);
        bar->setValue(100);
    }
}

bool MainWindow::engineResultsReady()
{
    return session->resultsReady();
}

void MainWindow::refuseWithoutResults()
{
    makeProgressBusy(false);
    enableButtons();
    setStatus(QStringLiteral("No results to work on yet: press Start first"));
}

// Indexing

void MainWindow::start_load_corpus()
{
    const IndexingOptions indexing = IndexingOptions::read();
    const QString pattern = indexing.pattern;
    // Noted first: the box takes the focus from the field, which commits its text again.
    indexedPattern = pattern;
    // With word boundaries the pattern is not used (its field is greyed out), so it cannot refuse.
    const TokenPatternRefusal refusal = indexing.wordBoundaries ? TokenPatternRefusal() : tokenPatternRefusal(pattern);
    if (refusal.refused()) {
        waitForTask();
        session->setCorpusIndexed(false);
        setStatus(QStringLiteral("Token definition refused: nothing was indexed"));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Token Definition"), refusal.text, QMessageBox::Ok, this);
        if (!refusal.detail.isEmpty())
            box.setDetailedText(refusal.detail);
        box.exec();
        return;
    }
    session->setCorpusIndexed(true);
    startTask([this] { loadCorpus(); }, &MainWindow::startedLoadCorpusThread, [this] { finishedLoadCorpusThread(); });
}

void MainWindow::endIndexingStep(bool indexed)
{
    if (!indexed && session->lastError().kind == TaskError::Kind::Stopped)
        throw StopFlag::Stopped();
    // Files that could not be read are named and the rest indexed; a store that could not be written
    // leaves nothing indexed.
    for (const TaskError &problem : session->indexingProblems())
        if (problem.kind == TaskError::Kind::StoreFailed)
            tasks->markFailed();
}

void MainWindow::loadCorpus()
{
    endIndexingStep(session->index(IndexingOptions::read()));
    // The reference follows unless it is indexed with these token settings already (the corpus list
    // alone changed).
    if (!IndexingOptions::readReference().files.isEmpty() && !session->referenceIndexed())
        loadReference();
}

void MainWindow::loadReference()
{
    endIndexingStep(session->indexReference(IndexingOptions::readReference()));
    const QHash<QString, QString> leftOut = RunSession::leftOutFiles(session->indexingProblems());
    QMetaObject::invokeMethod(
        referenceList, [this, leftOut] { referenceList->markLeftOut(leftOut); }, Qt::QueuedConnection);
}

void MainWindow::startedLoadReferenceThread()
{
    referenceList->markLeftOut({});
    taskStarted(QStringLiteral("Indexing reference files..."));
}

void MainWindow::finishedLoadReferenceThread()
{
    finishIndexing(QStringLiteral("Indexed reference files"), QStringLiteral("Indexing reference files failed"));
}

void MainWindow::finishIndexing(const QString &done, const QString &failed)
{
    if (endIfStopped())
        return;
    widgetCorpusList->progressBarFilesProc->setValue(100);
    enableButtons();
    setStatus(tasks->endOfTaskText(done, failed));
}

void MainWindow::startedLoadCorpusThread()
{
    widgetCorpusList->markLeftOut({});
    taskStarted(QStringLiteral("Indexing corpus files..."));
}

void MainWindow::finishedLoadCorpusThread()
{
    finishIndexing(QStringLiteral("Indexed corpus files"), QStringLiteral("Indexing corpus files failed"));
}

// Processing (Start) and Apply Filters on the main tab

void MainWindow::startGramProcessing()
{
    if (widgetCorpusList->getCorpusSize() == 0) {
        QMessageBox::information(this, QStringLiteral("No Corpus Files"),
                                 QStringLiteral("Start by adding corpus files."), QMessageBox::Ok);
        return;
    }
    waitForTask();
    if (!session->corpusIndexed()) {
        setStatus(QStringLiteral("Nothing is indexed: correct the token definition first"));
        return;
    }
    const IndexingOptions reference = IndexingOptions::readReference();
    const bool withReference = !reference.files.isEmpty();
    if (withReference) {
        const QString refusal = referenceRefusal();
        if (!refusal.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Reference Corpus"), refusal, QMessageBox::Ok);
            return;
        }
    }
    removeBreakDownTabs();
    tabWidgetResults->setCurrentIndex(0);
    actionSave_RunManifest->setEnabled(false);
    session->setManifestIndexing(IndexingOptions::read());
    const RunOptions options = RunOptions::read();
    const Filters filters = Filters::read();
    // A stopped indexing left the corpus table empty, and a damaged working store was found by the
    // last step: this Start indexes the files first.
    const bool indexFirst = session->takeIndexFirst();
    startTask(
        [this, indexFirst, options, filters, reference, withReference] {
            if (indexFirst) {
                // The last Start's results are forgotten before its tokens are replaced.
                session->beginRun(options);
                loadCorpus();
            } else if (withReference && !session->referenceIndexed()) {
                // A stopped indexing of the reference: it is indexed again first.
                loadReference();
            }
            // A failed step has mended the damaged working files for the next Start.
            succeedOrThrow(session->start(options, filters, withReference ? &reference : nullptr), *session);
        },
        &MainWindow::startedProcGramsThread, [this] { finishedProcGramsThread(); });
}

void MainWindow::startedProcGramsThread()
{
    taskStarted(QStringLiteral("Processing ngrams..."));
}

void MainWindow::finishedProcGramsThread()
{
    if (endIfStopped()) {
        // A stopped Start leaves no results to show; a stopped Apply Filters leaves the last ones.
        if (!session->resultsReady()) {
            // Nor the last run's columns: the view's read ends before its table is replaced.
            widgetResults->model->clear();
            for (const QString &failure : SqliteActions::create_placeholder_table(*query))
                printLine(failure);
            clearMainResults();
            widgetCorpusList->progressBarFilesProc->setValue(0);
        }
        return;
    }
    const ViewOptions view = ViewOptions::read();
    const QString sortedBy = widgetResults->updateTableWidget(view.sortKey, view.resultSize);
    makeProgressBusy(false);
    enableButtons();
    actionSave_RunManifest->setEnabled(session->startCompleted());
    const RunSession::Counts counts = session->counts();
    widgetResults->labelTypesCount->setText(QString::number(counts.types));
    widgetResults->labelTokensCount->setText(QString::number(counts.tokens));
    widgetResults->tableViewResults->hide();
    widgetResults->tableViewResults->resizeColumnsToContents();
    widgetResults->tableViewResults->show();
    setStatus(tasks->endOfTaskText(QStringLiteral("Processed ngrams"), QStringLiteral("Processing ngrams failed"),
                                   Results::sortFallbackNote(view.sortKey, sortedBy)));
}

void MainWindow::applyFilters()
{
    waitForTask();
    if (!engineResultsReady()) {
        refuseWithoutResults();
        return;
    }
    const Filters filters = Filters::read();
    if (tabWidgetResults->currentIndex() == 0)
        startTask([this, filters] { succeedOrThrow(session->applyFilters(filters), *session); },
                  &MainWindow::startedProcGramsThread, [this] { finishedProcGramsThread(); });
    else
        startTask([this, filters] { succeedOrThrow(session->applySlotFilters(filters), *session); },
                  &MainWindow::startedProcGramsThread,
                  [this] {
                      if (!endIfStopped())
                          finishedProcBreakDownThread(1);
                  });
}

// Break-down

void MainWindow::startBreakDown()
{
    // The row under the cursor belongs to the table on screen, which the running task's finished
    // handler replaces: a wait here would leave the clicked index pointing into a deleted model, and
    // the row clicked may not exist in the new results.
    if (taskRunning()) {
        setStatus(QStringLiteral("A task is running: double-click the frame again when it has ended"));
        return;
    }
    const QModelIndexList selected = widgetResults->tableViewResults->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex first = selected.first();
    if (first.column() != 0)
        return;
    waitForTask();
    if (!engineResultsReady()) {
        refuseWithoutResults();
        return;
    }
    frame = first.data(Qt::DisplayRole).toString();
    const QString slotMark = Settings::General().text(SettingsKeys::kEmptySlotCharacter);
    break_down_open_slots = int(frame.split(QLatin1Char(' ')).count(slotMark));
    concordanceCommands->setBreakDownFrame(frame);
    const Filters filters = Filters::read();
    startTask([this, filters] { succeedOrThrow(session->breakDown(frame, filters), *session); },
              &MainWindow::startedProcBreakDownThread,
              [this] {
                  if (!endIfStopped()) {
                      finishedProcBreakDownThread(1);
                      return;
                  }
                  // The working store's break-down no longer matches the tabs that are shown.
                  removeBreakDownTabs();
                  tabWidgetResults->setCurrentIndex(0);
              });
}

void MainWindow::breakDownCurrentRow()
{
    QTableView *view = widgetResults->tableViewResults;
    QModelIndex current = view->currentIndex();
    if (!current.isValid() && view->selectionModel() && !view->selectionModel()->selectedIndexes().isEmpty())
        current = view->selectionModel()->selectedIndexes().first();
    if (!current.isValid())
        return;
    if (taskRunning()) {
        setStatus(QStringLiteral("A task is running: press Enter on the frame again when it has ended"));
        return;
    }
    // The row's frame, whichever of its cells is current.
    view->selectionModel()->setCurrentIndex(current.sibling(current.row(), 0), QItemSelectionModel::ClearAndSelect);
    startBreakDown();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widgetResults->tableViewResults && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            breakDownCurrentRow();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::startedProcBreakDownThread()
{
    taskStarted(QStringLiteral("Processing ngram breakdown..."));
}

void MainWindow::finishedProcBreakDownThread(int tabID)
{
    removeBreakDownTabs();
    // A frame whose text holds more "*" than the run has open slots (a token "*" of a user's pattern)
    // gets one tab per count the engine has, never more.
    const RunSession::Counts counts = session->counts();
    const int slotCount = std::min<int>(break_down_open_slots, int(counts.slotTypes.size()));
    const ViewOptions viewOptions = ViewOptions::read();
    const QString &sortKey = viewOptions.sortKey;
    const QString &resultSize = viewOptions.resultSize;
    QString sortedBy = sortKey;
    for (int i = 0; i < slotCount; ++i) {
        auto *view = new Results(sqlite_db, QStringLiteral("results") + QString::number(i));
        view->labelMain->setText(QStringLiteral("Statistics"));
        view->labelTypes->setText(QStringLiteral("Item Types"));
        view->labelTokens->setText(QStringLiteral("Item Tokens"));
        sortedBy = view->updateTableWidget(sortKey, resultSize);
        tabWidgetResults->addTab(view, frame + QStringLiteral(": slot ") + QString::number(i + 1));
        concordanceCommands->offerConcordance(view->tableViewResults);
        view->labelTypesCount->setText(QString::number(counts.slotTypes[std::size_t(i)]));
        view->labelTokensCount->setText(QString::number(counts.slotTokens[std::size_t(i)]));
    }
    setStatus(tasks->endOfTaskText(QStringLiteral("Processed ngram breakdown"),
                                   QStringLiteral("Processing ngram breakdown failed"),
                                   Results::sortFallbackNote(sortKey, sortedBy)));
    makeProgressBusy(false);
    enableButtons();
    if (tabID < tabWidgetResults->count())
        tabWidgetResults->setCurrentIndex(tabID);
}

// Saving

void MainWindow::saveResults(const QString &save_file_name, const QString &max_results, const QString &table,
                             ExportFormat format, const QString &sheetName)
{
    waitForTask();
    // Before any Start, or after one that failed, there are no results of a Start to save.
    if (!session->startCompleted()) {
        setStatus(QStringLiteral("No results to save yet: press Start first"));
        return;
    }
    const QString refusal =
        RunSession::corpusFileRefusal(save_file_name, Settings::General().list(SettingsKeys::kCorpusFiles) +
                                                          Settings::General().list(SettingsKeys::kReferenceFiles));
    if (!refusal.isEmpty()) {
        saveResultsActions->showSaveError(QStringLiteral("The results were not saved: ") + refusal + QLatin1Char('.'));
        return;
    }
    // The file holds the rows that the tab shows: sorted by the key that its table has.
    ViewOptions view = ViewOptions::read();
    view.resultSize = max_results;
    view.format = format;
    view.sheetName = sheetName;
    const QString requestedKey = view.sortKey;
    view.sortKey = Results::usableSortKey(sqlite_db, table, requestedKey);
    saveSortNote = Results::sortFallbackNote(requestedKey, view.sortKey);
    startTask([this, save_file_name, view, table] { saveResultsThread(save_file_name, view, table); },
              &MainWindow::saveResultsThreadStarted, [this] { saveResultsThreadFinished(); });
}

void MainWindow::saveResultsThread(const QString &save_file_name, const ViewOptions &view, const QString &table)
{
    // Before any Start there is nothing to save: no file is written.
    if (!session->hasRun())
        return;
    saveFailed = false;
    saveNote.clear();
    if (session->save(save_file_name, table, view))
        saveNote = session->saveNote();
    else {
        if (session->lastError().kind == TaskError::Kind::Stopped)
            throw StopFlag::Stopped();
        saveFailed = true;
        const QString failure = session->errorString();
        QMetaObject::invokeMethod(
            saveResultsActions, [this, failure] { saveResultsActions->showSaveError(failure); }, Qt::QueuedConnection);
    }
}

void MainWindow::saveResultsThreadStarted()
{
    taskStarted(QStringLiteral("Saving results..."));
}

void MainWindow::saveResultsThreadFinished()
{
    if (endIfStopped())
        return;
    widgetCorpusList->progressBarFilesProc->setValue(100);
    makeProgressBusy(false);
    enableButtons();
    // The box has said why; the status line must not say the opposite.
    if (saveFailed)
        setStatus(QStringLiteral("Results not saved: the file could not be written"));
    else
        setStatus(tasks->elapsedText(QStringLiteral("Saved results")) + saveSortNote +
                  (saveNote.isEmpty() ? QString() : QStringLiteral(" - ") + saveNote));
    if (!saveFailed && !saveNote.isEmpty())
        saveResultsActions->showSaveNote(saveNote);
}

void MainWindow::saveRunManifest(const QString &path)
{
    waitForTask();
    if (!session->startCompleted()) {
        setStatus(QStringLiteral("No results to save yet: press Start first"));
        return;
    }
    const RunManifest::Run run = session->manifest(QStringLiteral("Quorvel"), ViewOptions::read());
    if (!session->saveManifest(path, run)) {
        saveResultsActions->showSaveError(QStringLiteral("The run manifest could not be saved: ") +
                                          session->errorString());
        setStatus(QStringLiteral("Run manifest not saved"));
        return;
    }
    setStatus(QStringLiteral("Saved the run manifest"));
}
