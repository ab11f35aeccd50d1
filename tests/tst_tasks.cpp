// The background-task protocol of the main window: status texts, the Start and Apply Filters
// buttons, the progress bar, the message boxes, one task at a time, and errors in a task body.
#include "GenericThread.h"
#include "MainWindow.h"
#include "Settings.h"
#include "StatusWidget.h"
#include "TaskRunner.h"
#include "helpers/helper_FileIOGUI.h"
#include "helpers/helper_GetBaseNames.h"
#include "helpers/helper_SetupMain.h"
#include "support/AppTestMain.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QMessageBox>
#include <QMimeData>
#include <QSemaphore>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>
#include <thread>

// Drives a real main window through its background tasks and checks what the user would see:
// status line, buttons, tabs, tables, boxes and saved files. A test sets up a corpus, starts a
// task through a window method, an action or a panel signal, and calls waitForTask before it reads
// results. Where a second request has to meet a running task, a semaphore or a named pipe holds
// the first one open. Modal boxes are closed by a polling timer, and file dialogs are answered by
// a chooser that is installed before the action and cleared after it. The last test drives the
// task runner without a window.
class TestTasks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void indexingStatusAndButtons();
    void secondTaskWaitsForTheFirst();
    void errorInTaskBodyStillFinishes();
    void failedEngineStepShowsItsMessage();
    void dropWaitsForRunningIndexing();
    void fileCommandWaitsForRunningTask_data();
    void fileCommandWaitsForRunningTask();
    void startWithEmptyCorpus();
    void filtersAndBreakDownBeforeAnyStart();
    void busyProtocol();
    void invalidFileWarning();
    void tokenPatternWarning();
    void windowKeepsRunningWhileWaiting();
    void tasksRequestedWhileWaitingNeverOverlap();
    void optionAndDropDuringLongTask();
    void handlerRunsBeforeWhatFollows_data();
    void handlerRunsBeforeWhatFollows();
    void saveNeedsACompletedStart_data();
    void saveNeedsACompletedStart();
    void saveTakesTheTableOfItsTab();
    void doubleClickDuringTask_data();
    void missingSortKeyFallsBack_data();
    void missingSortKeyFallsBack();
    void filtersAfterClosingEveryFile_data();
    void filtersAfterClosingEveryFile();
    void cancelledOpenKeepsResults_data();
    void cancelledOpenKeepsResults();
    void tokenPatternRefused_data();
    void tokenPatternRefused();
    void committedPatternIndexesAgain_data();
    void committedPatternIndexesAgain();
    void resultSizeNotANumber_data();
    void resultSizeNotANumber();
    void dialogsStartInTheLastFolder_data();
    void dialogsStartInTheLastFolder();
    void leftOutFilesAreMarked_data();
    void leftOutFilesAreMarked();
    void failedSaveSaysSo_data();
    void failedSaveSaysSo();
    void damagedWorkingStoreMidRun();
    void saveRefusesACorpusFile_data();
    void saveRefusesACorpusFile();
    void doubleClickDuringTask();
    void runnerEndsEachWay_data();
    void runnerEndsEachWay();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    // Drags the file onto the corpus list and drops it there, as from a file manager.
    void dropFile(const QString &path);
    // Indexes a small corpus of frames of four tokens with `openSlots` open slots.
    void indexFrames(int openSlots);
    // Selects the first frame of the main view with `openSlots` open slots and breaks it down.
    void breakDownFirstFrame(int openSlots);
    // Double-clicks, with the mouse, the first frame of the main view with `openSlots` open slots.
    void doubleClickFirstFrame(int openSlots);
    // Closes the next modal message box and returns its title and text.
    QPair<QString, QString> closeNextBox(int timeoutMs = 5000);

    // Declared before the window, so that even without cleanup the members would be destroyed in
    // the order the tests need: window first, then the folder its files lie in.
    std::unique_ptr<TestFolder> dir;
    std::unique_ptr<MainWindow> window;
    // The detailed text of the box that closeNextBox closed last.
    QString lastBoxDetail;
};

static const QRegularExpression kElapsed(QStringLiteral(" - time taken: \\d+\\.\\d\\d secs$"));

// Returns the full path, so that a call can stand directly inside addFiles or a chooser's answer.
// A name with a subfolder, such as "more/d.txt", is used only after the test has made that folder.
QString TestTasks::writeFile(const QString &name, const QByteArray &bytes)
{
    TestFiles::write(dir->filePath(name), bytes);
    return dir->filePath(name);
}

// Both events go to the viewport, which is the part of a scrolling list that receives drags.
// sendEvent delivers them before it returns, so the mime data may live on the stack, and a drop
// handler that waits for a task holds this function until the wait is over. The tests of drops
// during a task rely on that.
void TestTasks::dropFile(const QString &path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget *viewport = window->widgetCorpusList->listWidget->viewport();
    // The enter event has to come first: Qt passes a drop on to the widget that took the preceding
    // drag enter, and without one the drop would reach nobody.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

// Returns two empty strings when no box appears within the timeout, so a missing box shows up as a
// failed comparison in the caller and not as a hanging test. A caller whose next call opens the
// box itself has to queue this function with a zero timer beforehand; otherwise the box would
// block before this function is reached.
QPair<QString, QString> TestTasks::closeNextBox(int timeoutMs)
{
    // A timer, because the box runs its own event loop: its ticks are delivered inside that loop too.
    QPair<QString, QString> seen;
    // A flag of its own, because the strings cannot tell "no box yet" from a box whose title and
    // text are empty.
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&] {
        // activeModalWidget is null while nothing modal is open, and the cast gives null for a
        // modal window of another kind; in both cases the tick does nothing and the next one, 20
        // ms later, looks again.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text()};
            lastBoxDetail = box->detailedText();
            done = true;
            // Ends the box's own event loop as a press on Ok would. The title, text and details
            // are read before this, because the box may be gone once its caller continues.
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    QElapsedTimer t;
    t.start();
    // If a box opens inside this processEvents call, the call returns only when that box is
    // closed. The time limit therefore bounds the wait for a box to appear, and the timer above
    // does the closing.
    while (!done && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
}

// Leaves the window with an indexed corpus and no task running, but without a Start. The lines
// repeat "In the ... of" with middle, end and heart, so one open slot gives a frame with several
// fillers, which the break-down tests need.
void TestTasks::indexFrames(int openSlots)
{
    window->widgetCorpusList->addFiles(
        {writeFile("frames.txt", "In the middle of the night.\nIn the end of the day.\n"
                                 "They met in the middle of it.\nIn the heart of it.\n")});
    Controller *panel = window->widgetController;
    // Largest and smallest size are both 4, so just one gram length is counted.
    panel->comboBoxMaxGramSize->setCurrentText("4");
    panel->comboBoxMinGramSize->setCurrentText("4");
    panel->comboBoxSlotSize->setCurrentText(QString::number(openSlots));
    // No cut-off, so that the row count of the table can be compared with the number of types.
    panel->comboBoxResultSize->setCurrentText("all");
    // This call returns while the indexing still runs. Without the wait below, the first step of
    // the calling test would meet a running task.
    window->start_load_corpus();
    window->waitForTask();
}

// Only starts the break-down; the caller has to wait for the task before it looks at the new tabs.
// A frame's open slots are counted by its asterisks in column 0, so for 2 a text like "a * * b" is
// taken and "a * b c" is passed over.
void TestTasks::breakDownFirstFrame(int openSlots)
{
    QTableView *view = window->widgetResults->tableViewResults;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex cell = view->model()->index(row, 0);
        if (cell.data().toString().count(QLatin1Char('*')) == openSlots) {
            // ClearAndSelect drops an earlier selection, so that exactly this one cell is selected
            // when the break-down reads it.
            view->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
            window->startBreakDown();
            return;
        }
    }
    // QFAIL returns from this helper, not from the test that called it: the test is recorded as
    // failed but its next lines still run. The same holds for the double-click helper.
    QFAIL("no frame with that many open slots");
}

// Goes through real mouse events, unlike breakDownFirstFrame, so the view's own double-click
// handling is part of what is tested.
void TestTasks::doubleClickFirstFrame(int openSlots)
{
    QTableView *view = window->widgetResults->tableViewResults;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex cell = view->model()->index(row, 0);
        if (cell.data().toString().count(QLatin1Char('*')) == openSlots) {
            // The click position is taken in viewport coordinates, so the row has to be scrolled
            // into view before its rectangle is asked for. A row below the visible part would give
            // a point outside the viewport.
            view->scrollTo(cell);
            const QPoint at = view->visualRect(cell).center();
            // The single click comes first because an item view accepts a double-click only on the
            // cell that was pressed last; on another cell it counts as a plain press.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            return;
        }
    }
    QFAIL("no frame with that many open slots");
}

// Qt Test calls this before every test function and again before every data row, so no row sees
// the corpus, tabs or settings changes that an earlier row made in its window.
void TestTasks::init()
{
    dir = std::make_unique<TestFolder>();
    QDir(dir->path()).mkpath("to_include");
    window = std::make_unique<MainWindow>();
    // Focus changes and cell rectangles need a visible window, and several tests use both.
    window->show();
}

// The window goes first, while the folder still exists, so that whatever it closes or writes on
// its way out still finds its files.
void TestTasks::cleanup()
{
    window.reset();
    dir.reset();
}

void TestTasks::indexingStatusAndButtons()
{
    // A named pipe as corpus file holds the indexing task until the test writes to it.
    const QString fifo = dir->filePath("slow.txt");
    // Opening a named pipe for reading blocks until someone opens it for writing, so the task
    // stays in its file step for as long as the checks below take. This is a POSIX call; 0 means
    // that the pipe was made.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window->widgetCorpusList->addFiles({fifo});
    window->start_load_corpus();

    // The started handler sets this text through the event loop, so the check has to retry while
    // events are processed. Once the text is there, the buttons and the bar can be read directly.
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    QVERIFY(!window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(!window->widgetController->pushButtonSort->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 0);
    // the menus stay usable
    QVERIFY(window->actionOpen_Dir->isEnabled());

    {
        QFile pipe(fifo);
        // Opening the writing end lets the blocked reader go on. The end of the block closes the
        // pipe, which gives the reader its end of file after "a b c"; kept open, the pipe would
        // leave the indexing waiting for more.
        QVERIFY(pipe.open(QIODevice::WriteOnly));
        pipe.write("a b c\n");
    }
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    QVERIFY(window->statusWidget->text().contains(kElapsed));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 100);
}

// Starts a task that runs until another thread releases it, after `released` is set; then the
// task runs `atEnd`, if given.
struct GatedTask
{
    // Starts with no permits, so the body's acquire blocks until the releasing thread adds one.
    QSemaphore gate;
    // Atomic because the releasing thread writes it and the test reads it on the main thread. A
    // test reads it right after a call that should have waited: false means that the call came
    // back while the task was still held.
    std::atomic<bool> released{false};
    std::thread releaser;
    // Runs on the task's thread, as the last thing in the body. It has to be set before start,
    // since the body reads it without a lock.
    std::function<void()> atEnd;

    // Returns with the task still held. The handlers are the indexing ones, so the status shows
    // the indexing texts although nothing is indexed.
    void start(MainWindow *window)
    {
        window->startTask(
            [this] {
                gate.acquire();
                if (atEnd)
                    atEnd();
            },
            &MainWindow::startedLoadCorpusThread, [window] { window->finishedLoadCorpusThread(); });
        // A thread of its own, not a timer of the main thread: the release comes even if the call
        // under test blocks the main thread. The 300 ms have to be long enough for the test to
        // make its second request before the gate opens.
        releaser = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Set before the release. In the other order the task could end and the test read the
            // flag while it was still false.
            released = true;
            gate.release();
        });
    }
    // Destroying a std::thread that is still joinable terminates the program, and the thread uses
    // members of this struct, so it has to be joined here. The body uses them as well, which is
    // why a test lets its gated task end before this object goes out of scope.
    ~GatedTask()
    {
        if (releaser.joinable())
            releaser.join();
    }
};

void TestTasks::secondTaskWaitsForTheFirst()
{
    GatedTask first;
    first.start(window.get());
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    // A plain int is enough although the body changes it on another thread: it is read only after
    // waitForTask has returned.
    int runsOfSecond = 0;
    bool firstHadEnded = false;
    // Starting another task blocks until the first has ended; the second then runs on its own.
    window->startTask([&] { ++runsOfSecond; }, &MainWindow::startedLoadCorpusThread,
                      [this] { window->finishedLoadCorpusThread(); });
    // Read at once after the second startTask. Had that call not waited, it would have come back
    // well within the 300 ms, and the flag would still be false.
    firstHadEnded = first.released;
    QVERIFY(firstHadEnded);
    window->waitForTask();
    QCOMPARE(runsOfSecond, 1);
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    QTRY_VERIFY(window->widgetController->pushButtonStart->isEnabled());
}

void TestTasks::dropWaitsForRunningIndexing()
{
    GatedTask running;
    running.start(window.get());
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    // A running task may read the corpus list: a drop changes it only after that task has ended.
    dropFile(writeFile("dropped.txt", "new words\n"));
    // dropFile returns when the drop handler does, so a true flag here means that the handler sat
    // out the running task.
    const bool taskHadEnded = running.released;
    QVERIFY(taskHadEnded);
    // The window started with an empty list and the gated task added nothing, so the one entry is
    // the dropped file.
    QCOMPARE(window->widgetCorpusList->getCorpusSize(), 1);
    // the drop ends like Open File(s): reset, then indexing
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

// The test begins with a.txt and b.txt in the list and a.txt selected. Files opened come after
// those already there, closing the selection leaves b.txt, and a folder adds the file inside it.
// Only closing everything ends with "Ready"; the other three end with a new indexing.
void TestTasks::fileCommandWaitsForRunningTask_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("files"); // after the command
    QTest::addColumn<QString>("status");
    QTest::newRow("Open File(s)") << "Open File(s)" << QStringList{"a.txt", "b.txt", "c.txt"} << "Indexed";
    QTest::newRow("Open Dir") << "Open Dir" << QStringList{"a.txt", "b.txt", "more/d.txt"} << "Indexed";
    QTest::newRow("Close File(s)") << "Close File(s)" << QStringList{"b.txt"} << "Indexed";
    QTest::newRow("Close All Files") << "Close All Files" << QStringList{} << "Ready";
}

void TestTasks::fileCommandWaitsForRunningTask()
{
    QFETCH(QString, command);
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    QDir(dir->path()).mkdir("more");
    writeFile("more/d.txt", "a folder's words\n");
    window->widgetCorpusList->addFiles({writeFile("a.txt", "one two\n"), writeFile("b.txt", "three four\n")});
    // Only Close File(s) looks at the selection; the rows for the other commands show that a
    // selected file makes no difference to them.
    window->widgetCorpusList->listWidget->item(0)->setSelected(true);
    // Stands in for the file dialog: the folder "more" for Open Dir, otherwise the new c.txt. The
    // two closing commands run with it installed as well, which keeps the test body the same for
    // the four rows.
    FileIOGUI::setChooser([this, command](const FileIOGUI::DialogRequest &) {
        FileIOGUI::DialogAnswer a;
        a.paths << (command == "Open Dir" ? dir->filePath("more") : writeFile("c.txt", "five six\n"));
        return a;
    });
    const QStringList before = Settings::General().list("corpusFiles");

    // A running task reads the corpus list: it sees the list unchanged until it ends.
    GatedTask running;
    // Filled on the task's thread at the very end of its body. It equals the list from before only
    // if the command did not touch the corpus while the task was running.
    QStringList seenAtEnd;
    running.atEnd = [&] { seenAtEnd = Settings::General().list("corpusFiles"); };
    running.start(window.get());
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    QAction *action = command == "Open File(s)"    ? window->actionOpen_Files
                      : command == "Open Dir"      ? window->actionOpen_Dir
                      : command == "Close File(s)" ? window->actionClose_Files
                                                   : window->actionClose_AllFiles;
    // trigger runs the connected slots before it returns, so the wait for the running task happens
    // inside this call.
    action->trigger();
    FileIOGUI::setChooser({});
    const bool taskHadEnded = running.released;
    QVERIFY(taskHadEnded);
    QCOMPARE(seenAtEnd, before);

    QStringList expected;
    for (const QString &name : files)
        expected << dir->filePath(name);
    QCOMPARE(Settings::General().list("corpusFiles"), expected);
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith(status));
    QCOMPARE(window->tabWidgetResults->count(), 1);
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
}

void TestTasks::errorInTaskBodyStillFinishes()
{
    // The text given to the exception is what the box has to show, word for word. The finished
    // handler is the one of a successful task; it still has to run, because it is what enables the
    // buttons again.
    window->startTask([] { throw std::runtime_error("the working store could not be read"); },
                      &MainWindow::startedLoadCorpusThread, [this] { window->finishedLoadCorpusThread(); });
    // Can be called directly here: the error reaches the main thread through the event loop, so no
    // box is open yet when startTask returns.
    const auto box = closeNextBox();
    QCOMPARE(box.second, QStringLiteral("the working store could not be read"));
    // The box has said why; the status line says the task failed, not that it was done.
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexing corpus files failed - time taken: "));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
}

void TestTasks::failedEngineStepShowsItsMessage()
{
    // An engine step that fails ends its task with the step's message in the task's box.
    window->widgetCorpusList->addFiles({writeFile("words.txt", "some words here\n")});
    window->start_load_corpus();
    window->waitForTask();
    QVERIFY(QFile::remove(Settings::General().text("h5_db"))); // the working store is gone: Start makes an empty one
    QPair<QString, QString> box;
    // Queued before the Start, because the box may open inside waitForTask, where the next line of
    // the test is not reached until the box is closed. The zero timer fires in whichever event
    // loop runs first.
    QTimer::singleShot(0, [&] { box = closeNextBox(); });
    emit window->widgetController->dbreadytogo();
    window->waitForTask();
    QTRY_COMPARE(box.first, QStringLiteral("Quorvel"));
    QCOMPARE(box.second, QStringLiteral("The working store holds no token table: index the corpus files before "
                                        "pressing Start."));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processing ngrams failed - time taken: "));
}

void TestTasks::startWithEmptyCorpus()
{
    QPair<QString, QString> box;
    // The box opens inside the emit below and blocks it. Its event loop fires this timer, which
    // closes the box and fills the pair, so both strings are there when the emit returns and need
    // no retry.
    QTimer::singleShot(0, [&] { box = closeNextBox(); });
    emit window->widgetController->dbreadytogo();
    QCOMPARE(box.first, QStringLiteral("No Corpus Files"));
    QCOMPARE(box.second, QStringLiteral("Start by adding corpus files."));
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Ready"));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    // The window has no thread object at all: the request was turned down before a task was
    // created, not run and ended early.
    QVERIFY(!window->genericThread());
}

void TestTasks::filtersAndBreakDownBeforeAnyStart()
{
    // A range from 0 to 0 is how a Qt progress bar shows "busy". It is set by hand so that the
    // test can see the refused request put the range back to 100; otherwise the check below could
    // pass without anything having been done.
    window->widgetCorpusList->progressBarFilesProc->setRange(0, 0);
    emit window->widgetController->sortresults();
    QVERIFY(!window->genericThread());
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->maximum(), 100);
    QVERIFY(window->statusWidget->text().contains("press Start first"));
}

// Busy means minimum and maximum both 0, which Qt draws as an endless movement. Leaving that state
// has to restore the maximum and also fill the bar, since a range change alone does not move it to
// 100.
void TestTasks::busyProtocol()
{
    QProgressBar *bar = window->widgetCorpusList->progressBarFilesProc;
    window->makeProgressBusy(true);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    window->makeProgressBusy(false);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 100);
}

void TestTasks::invalidFileWarning()
{
    // The byte 0xff cannot occur in UTF-8. The space after \xfe matters too: it ends the hex
    // escape, which would otherwise take in the "b" of "broken" as another hex digit.
    const QString bad = writeFile("bad.txt", QByteArray("ok line\n\xff\xfe broken\n"));
    const QString good = writeFile("good.txt", "fine words here\n");
    window->widgetCorpusList->addFiles({bad, good});
    window->start_load_corpus();
    const auto box = closeNextBox();
    QCOMPARE(box.first, QStringLiteral("File Reading Error"));
    // The box lists bad.txt alone, not good.txt, and the indexing still ends with its normal
    // status: one unreadable file does not make the task a failed one.
    QCOMPARE(box.second, QStringLiteral("The following files could not be processed. Please check to make sure "
                                        "the encoding is set to UTF8:\n") +
                             bad);
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

void TestTasks::windowKeepsRunningWhileWaiting()
{
    // The task ends only when a timer of the main thread releases it: a wait that blocked the
    // main thread would hold both for ever (here: until the body gives up).
    QSemaphore gate;
    std::atomic<bool> releasedInTime{false};
    // The 20 seconds are a way out: if the main thread were blocked, tryAcquire would give up and
    // return false, and the test would fail instead of hanging.
    window->startTask([&] { releasedInTime = gate.tryAcquire(1, 20000); }, &MainWindow::startedLoadCorpusThread,
                      [this] { window->finishedLoadCorpusThread(); });
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    bool cursorWasBusy = false;
    // Set before the click, because the click does not return until the task has ended. At 50 ms
    // the timer fires inside that wait, the one moment at which the wait cursor can be seen, and
    // then opens the gate.
    QTimer::singleShot(50, [&] {
        cursorWasBusy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        gate.release();
    });
    // Changing this option while a task runs makes the window wait for that task, so the body's
    // result is already stored when the next line reads it.
    QTest::mouseClick(window->widgetController->radioButtonCaseSens, Qt::LeftButton);
    QVERIFY(releasedInTime);
    QVERIFY(cursorWasBusy);
    // Override cursors form a stack: a wait that pushed one and did not pop it would leave the
    // window with a busy cursor for good.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

void TestTasks::tasksRequestedWhileWaitingNeverOverlap()
{
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    QStringList finishedOrder;
    QSemaphore gate;
    auto body = [&](bool gated) {
        // The increment returns the number of bodies inside at that moment: 1 for a body on its
        // own, 2 for one that enters while another is still running.
        const int now = ++running;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        if (gated)
            gate.tryAcquire(1, 20000);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
    };
    // The name is copied into the finished handler, because that handler runs after this call is
    // over. The body and the list are held by reference, so the tasks have to end before the test
    // function does.
    auto start = [&](const QString &name, bool gated) {
        window->startTask([&body, gated] { body(gated); }, &MainWindow::startedLoadCorpusThread,
                          [this, &finishedOrder, name] {
                              finishedOrder << name;
                              window->finishedLoadCorpusThread();
                          });
    };
    // At 20 ms, while "last" waits for "first", the timer asks for "inner". That request is nested
    // inside the waiting one, so it has to finish waiting and start its task before the outer
    // request can go on. At 60 ms the gate opens, and the tasks end as first, inner, last.
    start("first", true);
    // While the next request waits for the first task, a handler asks for yet another task.
    QTimer::singleShot(20, [&] { start("inner", false); });
    QTimer::singleShot(60, [&] { gate.release(); });
    start("last", false);
    window->waitForTask();
    // A retry and not a plain comparison, since the names are added by the finished handlers on
    // the main thread. With fewer than three names, one of the requests would have been lost.
    QTRY_COMPARE(finishedOrder.size(), 3);
    QCOMPARE(mostAtOnce.load(), 1);
    QCOMPARE(finishedOrder.first(), QStringLiteral("first"));
    QCOMPARE(finishedOrder.last(), QStringLiteral("last"));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 100);
}

void TestTasks::optionAndDropDuringLongTask()
{
    window->widgetCorpusList->addFiles({writeFile("a.txt", "The cat THE cat\n")});
    window->start_load_corpus();
    window->waitForTask();

    // A long task runs while the user clicks an option and drops a file.
    QSemaphore gate;
    window->startTask([&] { gate.tryAcquire(1, 20000); }, &MainWindow::startedLoadCorpusThread,
                      [this] { window->finishedLoadCorpusThread(); });
    // Both the click and the drop below have to cope with the held task. The click comes first and
    // does not get past it until this timer opens the gate.
    QTimer::singleShot(50, [&] { gate.release(); });
    QTest::mouseClick(window->widgetController->radioButtonCaseSens, Qt::LeftButton);
    dropFile(writeFile("b.txt", "The cat sat\n"));
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));

    // The last indexing saw both files and the new option: a Start counts case-sensitive trigrams.
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processed"));
    QStringList grams = TableRows::modelColumn(window->widgetResults->tableViewResults->model());
    // The order among equal frequencies is not what is tested, so the texts are sorted. QString
    // compares by character code and puts capitals first: "The cat THE" comes before "The cat
    // sat".
    grams.sort();
    // The four tokens of a.txt give "The cat THE" and "cat THE cat", the three of b.txt give "The
    // cat sat". Counted without regard to case, the capitals would be gone; indexed without the
    // drop, the last one would be missing.
    QCOMPARE(grams, QStringList({"The cat THE", "The cat sat", "cat THE cat"}));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
}

void TestTasks::tokenPatternWarning()
{
    // A pattern of the user's that lets the open-slot mark through: the tokens are kept, the user is told.
    window->widgetController->lineEditTokenDefinition->setText("\\S+");
    // The pattern is \S+ once C++ has read the escape. Checking the setting first shows that the
    // edit has been stored, so that a missing box later cannot be blamed on the panel.
    QCOMPARE(Settings::Controllers().text("lineEditTokenDefinition"), QStringLiteral("\\S+"));
    // The asterisk stands alone between blanks once in each line, so \S+ finds it as a token
    // twice: the "(2 times)" of the message.
    window->widgetCorpusList->addFiles({writeFile("marks.txt", "in * of it\n* again\n")});
    window->start_load_corpus();
    const auto box = closeNextBox();
    QCOMPARE(box.first, QStringLiteral("Token Definition"));
    QCOMPARE(box.second, QStringLiteral("The token definition \"\\S+\" let the token \"*\" through (2 times). In "
                                        "frame texts \"*\" marks an open slot, so these tokens cannot be told apart "
                                        "from open slots."));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

// Two tasks crossed with two ways to clear the window. The finished handler of a Start fills the
// main table, that of a break-down adds tabs, so a late handler would leave different traces in
// the two.
void TestTasks::handlerRunsBeforeWhatFollows_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("then");
    QTest::newRow("Start, then a reset") << "Start"
                                         << "reset";
    QTest::newRow("Start, then Close All Files") << "Start"
                                                 << "Close All Files";
    QTest::newRow("break-down, then a reset") << "break-down"
                                              << "reset";
    QTest::newRow("break-down, then Close All Files") << "break-down"
                                                      << "Close All Files";
}

void TestTasks::handlerRunsBeforeWhatFollows()
{
    QFETCH(QString, task);
    QFETCH(QString, then);
    indexFrames(1);
    window->startGramProcessing();
    if (task == "break-down") {
        // The break-down needs rows to choose from, so the Start has to be handled completely
        // first. In the "Start" rows this wait is left out on purpose, so that the Start itself is
        // the unhandled task.
        window->waitForTask();
        breakDownFirstFrame(1);
    }
    // The task's thread has ended; its finished handler has not run yet.
    QVERIFY(window->genericThread()->wait(60000));
    if (then == "reset")
        window->reset_mainwindow();
    else
        window->actionClose_AllFiles->trigger();
    // Delivers whatever is still queued. A finished handler that had been left pending would run
    // here and bring back rows or a tab, which the checks below would see.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // What followed the task stays: the handler ran before it, not after.
    QCOMPARE(window->tabWidgetResults->count(), 1);
    QCOMPARE(window->tabWidgetResults->currentIndex(), 0);
    QCOMPARE(window->widgetResults->labelTypesCount->text(), QStringLiteral("0"));
    QCOMPARE(window->widgetResults->labelTokensCount->text(), QStringLiteral("0"));
    QCOMPARE(window->widgetResults->tableViewResults->model()->rowCount(), 0);
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Ready"));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
}

// The list of steps is replayed in order. A new indexing after a Start leaves its results open to
// saving, while a failed Start takes away those of an earlier good one.
void TestTasks::saveNeedsACompletedStart_data()
{
    QTest::addColumn<QStringList>("before"); // what the user did before the save
    QTest::addColumn<bool>("saved");
    QTest::newRow("before any Start") << QStringList{} << false;
    QTest::newRow("after a failed Start") << QStringList{"failed Start"} << false;
    QTest::newRow("after a Start") << QStringList{"Start"} << true;
    QTest::newRow("after a Start, then a failed one") << QStringList{"Start", "failed Start"} << false;
    QTest::newRow("after a Start, then indexing") << QStringList{"Start", "index"} << true;
}

void TestTasks::saveNeedsACompletedStart()
{
    QFETCH(QStringList, before);
    QFETCH(bool, saved);
    indexFrames(1);
    for (const QString &step : before) {
        if (step == "index") {
            window->start_load_corpus();
        } else if (step == "Start") {
            window->startGramProcessing();
        } else {
            // The working store cannot be read: the Start fails with a message.
            QVERIFY(QFile::remove(Settings::General().text("h5_db")));
            QVERIFY(QDir().mkdir(Settings::General().text("h5_db")));
            window->startGramProcessing();
            // The box opens from the failed task, so it is closed here before the wait below; 30
            // seconds leave room for a slow machine.
            const auto box = closeNextBox(30000);
            QVERIFY(!box.second.isEmpty());
        }
        window->waitForTask();
    }
    const QString path = dir->filePath("saved.txt");
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) { return FileIOGUI::DialogAnswer{{path}, {}}; });
    window->actionSave_AllResults->trigger();
    FileIOGUI::setChooser({});
    // Both lines are needed whichever way the row goes: a save that is allowed writes its file in
    // a task, and one that is refused has to be given the chance to do something wrong before the
    // file is looked for.
    window->waitForTask();
    QCoreApplication::processEvents();

    QCOMPARE(QFile::exists(path), saved);
    if (saved) {
        QVERIFY(window->statusWidget->text().startsWith("Saved results - time taken: "));
    } else {
        // Compared in full, while the successful status above is compared only at its start
        // because the time taken differs from run to run.
        QCOMPARE(window->statusWidget->text(), QStringLiteral("No results to save yet: press Start first"));
        QVERIFY(window->widgetController->pushButtonStart->isEnabled());
        QVERIFY(window->widgetController->pushButtonSort->isEnabled());
    }
}

// Two open slots give three tabs: the main table and one for each slot. The test then changes the
// tabs while the save dialog is open, and the file still has to hold the table for which the save
// was asked.
void TestTasks::saveTakesTheTableOfItsTab()
{
    indexFrames(2);
    window->startGramProcessing();
    window->waitForTask();
    breakDownFirstFrame(2);
    window->waitForTask();
    QCOMPARE(window->tabWidgetResults->count(), 3);
    // Kept now, because it is needed for the tab title after the tabs have been rebuilt.
    const QString frame = window->frame;
    // Reads a slot's fillers straight from its database table, so the saved file is compared with
    // the stored data and not with another view of it. A failed query gives an empty list.
    const auto fillers = [this](const QString &table) {
        QSqlQuery q(window->sqlite_db);
        QStringList out;
        if (q.exec("SELECT gram FROM " + table))
            while (q.next())
                out << q.value(0).toString();
        out.sort();
        return out;
    };
    // If the two slots had the same fillers, a file with the wrong slot would pass unnoticed. Two
    // failed queries would also be equal, so this check catches that case too.
    QVERIFY(fillers("results0") != fillers("results1"));

    // The tab of slot 1 is closed; the save is asked on the tab of slot 2. While its dialog is open,
    // Apply Filters ends and rebuilds the tabs with the tab of slot 1 current.
    emit window->tabWidgetResults->tabCloseRequested(1);
    // With slot 1 closed, slot 2 has moved from index 2 to index 1. Position and slot number now
    // differ, so code that took the table from the tab's position would pick the wrong one.
    window->tabWidgetResults->setCurrentIndex(1);
    const QString path = dir->filePath("chosen.txt");
    QString proposed;
    // Runs where the dialog would be open. It first notes the proposed file name, then lets Apply
    // Filters run to its end, and only after that returns the path.
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        proposed = QFileInfo(request.startPath).fileName();
        emit window->widgetController->sortresults();
        window->waitForTask();
        return FileIOGUI::DialogAnswer{{path}, {}};
    });
    window->actionSave_AllResults->trigger();
    FileIOGUI::setChooser({});
    window->waitForTask();
    QCOMPARE(window->tabWidgetResults->count(), 3);
    // The precondition of the final check: by the time the file was written, the current tab was
    // the wrong one, and the closed tab had come back.
    QCOMPARE(window->tabWidgetResults->tabText(window->tabWidgetResults->currentIndex()), frame + ": slot 1");

    // The file named for slot 2 holds slot 2.
    QCOMPARE(proposed, QStringLiteral("quorvel_slot_2_all_results.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file ends with a line break, so splitting it leaves an empty last element. Taking that
    // off proves the final line break and leaves only the data rows.
    QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.takeFirst(), QByteArray("slot\tgram\tfreq\tdoc_freq"));
    QCOMPARE(lines.takeLast(), QByteArray());
    QStringList saved;
    for (const QByteArray &line : lines)
        saved << QString::fromUtf8(line.split('\t').value(1));
    saved.sort();
    QCOMPARE(saved, fillers("results1"));
}

void TestTasks::doubleClickDuringTask_data()
{
    QTest::addColumn<QString>("task");
    QTest::newRow("Start") << "Start";
    QTest::newRow("Apply Filters") << "Apply Filters";
}

// Catches the moment between the end of the task's thread and its finished handler, when the old
// rows can still be clicked although the results behind them have been replaced or are about to
// be.
void TestTasks::doubleClickDuringTask()
{
    QFETCH(QString, task);
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    // Without rows from a first Start there would be nothing to double-click while the second task
    // is pending.
    QVERIFY(window->widgetResults->tableViewResults->model()->rowCount() > 0);

    if (task == "Start")
        window->startGramProcessing();
    else
        window->applyFilters();
    // The task's thread has ended; its finished handler, which replaces the table on screen, has not run.
    QVERIFY(window->genericThread()->wait(60000));
    // The click is answered in the status line. The single tab after the wait shows that it was
    // refused and not merely put off until the task had ended.
    doubleClickFirstFrame(1);
    QCOMPARE(window->statusWidget->text(),
             QStringLiteral("A task is running: double-click the frame again when it has ended"));
    window->waitForTask();
    QCoreApplication::processEvents();
    QCOMPARE(window->tabWidgetResults->count(), 1);
    QVERIFY(window->statusWidget->text().startsWith("Processed ngrams - time taken: "));

    // Once the task has ended, the same double-click breaks the frame down.
    doubleClickFirstFrame(1);
    window->waitForTask();
    QCOMPARE(window->tabWidgetResults->count(), 2);
    QVERIFY(window->tabWidgetResults->tabText(1).endsWith(": slot 1"));
    QVERIFY(TableRows::modelColumn(
                qobject_cast<Results *>(window->tabWidgetResults->widget(1))->tableViewResults->model(), 1)
                .size() > 0);
}

// The reasons are the system's own texts for opening a missing path and for opening a folder as a
// file. The test ignores their case.
void TestTasks::failedSaveSaysSo_data()
{
    QTest::addColumn<QString>("target"); // in the test folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("a missing folder") << "missing/out.txt"
                                      << "No such file or directory";
    QTest::newRow("a folder of that name") << "taken"
                                           << "Is a directory";
}

void TestTasks::failedSaveSaysSo()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QVERIFY(QDir(dir->path()).mkdir("taken"));
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    const QString path = dir->filePath(target);
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) { return FileIOGUI::DialogAnswer{{path}, {}}; });
    QPair<QString, QString> box;
    // Queued before the save, because the box can open during the action or during the wait that
    // follows it.
    QTimer::singleShot(0, [&] { box = closeNextBox(30000); });
    window->actionSave_AllResults->trigger();
    FileIOGUI::setChooser({});
    window->waitForTask();
    QTRY_VERIFY(!box.first.isEmpty());
    QCoreApplication::processEvents();

    QCOMPARE(box.first, QStringLiteral("File Saving Error"));
    QVERIFY2(box.second.contains(reason, Qt::CaseInsensitive), qPrintable(box.second));
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Results not saved: the file could not be written"));
    // True both for the path that does not exist and for the folder: a failed save leaves no file
    // behind, not even an empty one.
    QVERIFY(!QFileInfo(path).isFile());
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());

    // The next save that can write its file says so again.
    const QString good = dir->filePath("good.txt");
    // Without this second save, a failure mark that was set once and not cleared would go
    // unnoticed. One open slot adds the two columns ending in _s1 to the header of the main table.
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) { return FileIOGUI::DialogAnswer{{good}, {}}; });
    window->actionSave_AllResults->trigger();
    FileIOGUI::setChooser({});
    window->waitForTask();
    QVERIFY(window->statusWidget->text().startsWith("Saved results - time taken: "));
    QVERIFY(TestFiles::read(good).startsWith("gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\n"));
}

// Three spellings of one file. A plain comparison of path texts would catch only the first.
void TestTasks::saveRefusesACorpusFile_data()
{
    QTest::addColumn<QString>("target"); // below the test folder; "link" is a link to frames.txt
    QTest::newRow("the corpus file") << "frames.txt";
    QTest::newRow("through ..") << "sub/../frames.txt";
    QTest::newRow("through a link") << "link";
}

void TestTasks::saveRefusesACorpusFile()
{
    // A save onto a corpus file would destroy the corpus: the box names both, the file stays.
    QFETCH(QString, target);
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    // The folder has to exist: the system resolves "sub/.." only when "sub" is there, and
    // otherwise the path would lead nowhere.
    QVERIFY(QDir(dir->path()).mkdir("sub"));
    const QString corpus = dir->filePath("frames.txt");
    QVERIFY(QFile::link(corpus, dir->filePath("link")));
    // The bytes from before the save. Comparing them at the end shows that the file was neither
    // emptied nor opened for writing before the refusal.
    const QByteArray before = TestFiles::read(corpus);
    const QString path = dir->filePath(target);
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) { return FileIOGUI::DialogAnswer{{path}, {}}; });
    QPair<QString, QString> box;
    QTimer::singleShot(0, [&] { box = closeNextBox(30000); });
    window->actionSave_AllResults->trigger();
    FileIOGUI::setChooser({});
    window->waitForTask();
    QTRY_VERIFY(!box.first.isEmpty());
    QCOMPARE(box.first, QStringLiteral("File Saving Error"));
    // The first name is the path as it was chosen, with its ".." or link, and the second is the
    // entry in the corpus. Filling both places in one arg call keeps a percent sign in the first
    // path from being taken as a placeholder.
    QCOMPARE(box.second, QStringLiteral("The results were not saved: \"%1\" is the corpus file \"%2\".")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(corpus)));
    QCOMPARE(TestFiles::read(corpus), before);
}

// In the first row the key is a column of the main table, but a slot tab has no such column. In
// the second, the Start ran without open slots, and raising the slot size to 2 afterwards allows a
// key that its table does not have.
void TestTasks::missingSortKeyFallsBack_data()
{
    QTest::addColumn<int>("runSlots");   // open slots of the Start
    QTest::addColumn<int>("laterSlots"); // chosen after it, before the sort key
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<bool>("onSlotTab");
    QTest::addColumn<QString>("header"); // of the table shown and saved
    QTest::newRow("slot key on a slot tab") << 1 << 1 << "ttr_s1" << true << "slot\tgram\tfreq\tdoc_freq";
    QTest::newRow("key of a slot the Start did not have") << 0 << 2 << "ttr_s2" << false << "gram\tfreq\tdoc_freq";
}

void TestTasks::missingSortKeyFallsBack()
{
    QFETCH(int, runSlots);
    QFETCH(int, laterSlots);
    QFETCH(QString, sortKey);
    QFETCH(bool, onSlotTab);
    QFETCH(QString, header);
    indexFrames(runSlots);
    window->startGramProcessing();
    window->waitForTask();
    if (onSlotTab) {
        breakDownFirstFrame(runSlots);
        window->waitForTask();
        QCOMPARE(window->tabWidgetResults->currentIndex(), 1);
    }
    Controller *panel = window->widgetController;
    panel->comboBoxSlotSize->setCurrentText(QString::number(laterSlots));
    panel->comboBoxSortFilter->setCurrentText(sortKey);
    // setCurrentText does nothing on a combo box that is not editable and lacks the text. Without
    // this check, such a miss would leave the old key in force and the fallback untested.
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), sortKey);

    emit panel->sortresults();
    window->waitForTask();
    // The note stands at the very end of the status, behind the time taken. The save further down
    // has to repeat it, because the file is written in the same substitute order.
    const QString note = " (sorted by freq: the table has no column " + sortKey + ")";
    QVERIFY2(window->statusWidget->text().endsWith(note), qPrintable(window->statusWidget->text()));
    auto *shown = qobject_cast<Results *>(window->tabWidgetResults->currentWidget());
    QVERIFY(shown);
    QAbstractItemModel *model = shown->tableViewResults->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles.join('\t'), header);
    const int freqColumn = titles.indexOf("freq");
    QVector<int> freqs;
    for (const QString &value : TableRows::modelColumn(model, freqColumn))
        freqs << value.toInt();
    QVERIFY(!freqs.isEmpty());
    // Running backwards and asking for rising order is the same as falling order from the top,
    // with ties allowed: 5, 3, 3, 1 passes. The check for an empty list comes first, since an
    // empty list counts as sorted.
    QVERIFY(std::is_sorted(freqs.rbegin(), freqs.rend()));

    // The saved file holds the rows shown, in the order shown.
    const QString path = dir->filePath("saved.txt");
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) { return FileIOGUI::DialogAnswer{{path}, {}}; });
    window->actionSave_AllResults->trigger();
    FileIOGUI::setChooser({});
    window->waitForTask();
    QVERIFY(window->statusWidget->text().startsWith("Saved results - time taken: "));
    QVERIFY2(window->statusWidget->text().endsWith(note), qPrintable(window->statusWidget->text()));
    QList<QByteArray> lines = TestFiles::read(path).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(QString::fromUtf8(lines.takeFirst()), header);
    QCOMPARE(lines.size(), model->rowCount());
    // The column is looked up by its title because it is not in a fixed place: "gram" is column 0
    // in the main table and column 1 on a slot tab.
    const QStringList grams = TableRows::modelColumn(model, titles.indexOf("gram"));
    for (int r = 0; r < lines.size(); ++r)
        QCOMPARE(QString::fromUtf8(lines[r].split('\t').value(titles.indexOf("gram"))), grams[r]);
}

// Closing a selection that covers the whole list has to end in the same state as the command that
// closes everything.
void TestTasks::filtersAfterClosingEveryFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Close All Files") << "Close All Files";
    QTest::newRow("Close File(s) on every file") << "Close File(s)";
}

void TestTasks::filtersAfterClosingEveryFile()
{
    QFETCH(QString, command);
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    QVERIFY(window->widgetResults->tableViewResults->model()->rowCount() > 0);
    if (command == "Close All Files") {
        window->actionClose_AllFiles->trigger();
    } else {
        window->widgetCorpusList->listWidget->selectAll();
        window->actionClose_Files->trigger();
    }
    window->waitForTask();
    QCOMPARE(window->widgetCorpusList->getCorpusSize(), 0);
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Ready"));

    // Apply Filters does what it does before any Start: nothing comes back.
    emit window->widgetController->sortresults();
    window->waitForTask();
    QCOMPARE(window->statusWidget->text(), QStringLiteral("No results to work on yet: press Start first"));
    QCOMPARE(window->widgetResults->tableViewResults->model()->rowCount(), 0);
    QCOMPARE(window->widgetResults->labelTypesCount->text(), QStringLiteral("0"));
    // The view alone could be empty while the old rows were still stored. This counts them in the
    // table itself, so a later Apply Filters has nothing to bring back.
    QCOMPARE(TableRows::rows("SELECT count(*) FROM results"), QStringList({"0"}));
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
}

void TestTasks::cancelledOpenKeepsResults_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Open File(s)") << "Open File(s)";
    QTest::newRow("Open Dir") << "Open Dir";
}

void TestTasks::cancelledOpenKeepsResults()
{
    QFETCH(QString, command);
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    // A slot tab is opened first, so that the test can see whether a cancelled dialog closes tabs
    // as well as whether it clears the main table.
    breakDownFirstFrame(1);
    window->waitForTask();
    const QString types = window->widgetResults->labelTypesCount->text();
    const QStringList grams = TableRows::modelColumn(window->widgetResults->tableViewResults->model());
    const QString status = window->statusWidget->text();
    QCOMPARE(window->tabWidgetResults->count(), 2);
    QVERIFY(types != "0");
    // The same pointer after the command means that no new task has replaced this one.
    GenericThread *lastTask = window->genericThread();

    int asked = 0;
    // An answer without paths is a cancelled dialog. The counter shows that the dialog was really
    // asked for; a command that did nothing at all would otherwise pass every check below.
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) {
        ++asked;
        return FileIOGUI::DialogAnswer{};
    });
    (command == "Open Dir" ? window->actionOpen_Dir : window->actionOpen_Files)->trigger();
    FileIOGUI::setChooser({});
    window->waitForTask();
    QCoreApplication::processEvents();

    QCOMPARE(asked, 1);
    QCOMPARE(window->genericThread(), lastTask); // no indexing started
    QCOMPARE(window->statusWidget->text(), status);
    QCOMPARE(window->tabWidgetResults->count(), 2);
    QCOMPARE(window->widgetResults->labelTypesCount->text(), types);
    QCOMPARE(TableRows::modelColumn(window->widgetResults->tableViewResults->model()), grams);
    QCOMPARE(Settings::General().list("corpusFiles"), QStringList{dir->filePath("frames.txt")});
    // The results are still those of the Start: Apply Filters works on them.
    window->tabWidgetResults->setCurrentIndex(0);
    emit window->widgetController->sortresults();
    window->waitForTask();
    QVERIFY(window->statusWidget->text().startsWith("Processed ngrams - time taken: "));
    QCOMPARE(TableRows::modelColumn(window->widgetResults->tableViewResults->model()), grams);
}

void TestTasks::tokenPatternRefused_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // The closing words shared by the four refusals.
    const QString what = "\n\nNothing was indexed. Correct the pattern in \"Token Definition (Regex)\".";
    // Positions count from 1, and the mark stands in front of the character named. "[ab" has three
    // characters, so position 4 lies behind its end and the mark comes last.
    QTest::newRow("unclosed set")
        << "[ab"
        << "The token definition \"[ab\" is not a valid pattern: a set opened with \"[\" is not "
           "closed with \"]\".\n\nThe problem is at character 4, marked \u25b6: [ab\u25b6" +
               what
        << "U_REGEX_MISSING_CLOSE_BRACKET at position 4";
    // Here the position is inside the pattern: character 5 is the closing bracket, so the mark
    // falls after "[z-a". The detail text carries the ICU name of the error beside the same
    // position.
    QTest::newRow("backward range")
        << "[z-a]+"
        << "The token definition \"[z-a]+\" is not a valid pattern: a range in a set such as "
           "[z-a] runs backwards.\n\nThe problem is at character 5, marked \u25b6: [z-a\u25b6]+" +
               what
        << "U_REGEX_INVALID_RANGE at position 5";
    QTest::newRow("unpaired bracket")
        << "(ab"
        << "The token definition \"(ab\" is not a valid pattern: the round brackets \"(\" "
           "and \")\" do not pair up.\n\nThe problem is at character 4, marked \u25b6: "
           "(ab\u25b6" +
               what
        << "U_REGEX_MISMATCHED_PAREN at position 4";
    // An empty pattern has no position to point at, so neither a mark nor a detail text is
    // expected.
    QTest::newRow("empty") << ""
                           << "The token definition is empty: it would find no tokens." + what << "";
}

void TestTasks::tokenPatternRefused()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    QVERIFY(window->widgetResults->tableViewResults->model()->rowCount() > 0);

    // setText by itself does not count as a finished edit in Qt, so nothing is indexed yet;
    // resetAndIndex below is what tries the new pattern.
    window->widgetController->lineEditTokenDefinition->setText(pattern);
    QPair<QString, QString> box;
    QTimer::singleShot(0, [&] { box = closeNextBox(); });
    window->resetAndIndex();
    // Read without a retry: the pattern is refused inside resetAndIndex, so the box has been
    // closed and its texts stored when that call returns.
    QCOMPARE(box.first, QStringLiteral("Token Definition"));
    QCOMPARE(box.second, text);
    QCOMPARE(lastBoxDetail, detail);
    window->waitForTask();
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Token definition refused: nothing was indexed"));

    // Start says that nothing is indexed, and shows nothing.
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    window->waitForTask();
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Nothing is indexed: correct the token definition first"));
    QCOMPARE(window->widgetResults->tableViewResults->model()->rowCount(), 0);
    QCOMPARE(window->widgetResults->labelTypesCount->text(), QStringLiteral("0"));
    emit window->widgetController->sortresults();
    // No wait is needed before this line, because the request is turned down during the emit.
    QCOMPARE(window->statusWidget->text(), QStringLiteral("No results to work on yet: press Start first"));

    // A usable pattern indexes again; Start then counts.
    window->widgetController->lineEditTokenDefinition->setText("[\\p{Letter}\\p{Number}]+");
    // The refusal must not stick: one usable pattern makes both indexing and Start work again in
    // the same window.
    window->resetAndIndex();
    window->waitForTask();
    QVERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    window->startGramProcessing();
    window->waitForTask();
    QVERIFY(window->widgetResults->tableViewResults->model()->rowCount() > 0);
}

void TestTasks::committedPatternIndexesAgain_data()
{
    QTest::addColumn<QString>("commit"); // how the edit is committed
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("the field loses the focus") << "focus";
}

void TestTasks::committedPatternIndexesAgain()
{
    QFETCH(QString, commit);
    window->widgetCorpusList->addFiles({writeFile("dots.txt", "end. end. end.\n")});
    Controller *panel = window->widgetController;
    // Single tokens without open slots, so the result table is simply the list of distinct tokens
    // and shows directly which pattern was used.
    panel->comboBoxMaxGramSize->setCurrentText("1");
    panel->comboBoxMinGramSize->setCurrentText("1");
    panel->comboBoxSlotSize->setCurrentText("0");
    window->start_load_corpus();
    window->waitForTask();
    // Keyboard focus belongs to the active window. Without this, the field might not get the
    // focus, and losing it would then commit nothing.
    window->activateWindow();
    QLineEdit *field = panel->lineEditTokenDefinition;
    // Both ways end in a wait, so the caller can read the status whether or not the commit started
    // a task.
    const auto commitField = [&] {
        if (commit == "Enter") {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            panel->spinBoxMinFreq->setFocus();
            QCoreApplication::processEvents();
        }
        window->waitForTask();
    };

    // Committing the text the corpus was indexed with starts nothing.
    field->setFocus();
    QCoreApplication::processEvents();
    // A space is typed and taken back. The field has then been edited but holds its old text, so
    // the commit has to compare texts and not merely notice that keys were pressed.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Space);
    QTest::keyClick(field, Qt::Key_Backspace);
    commitField();
    QVERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    // Taken after the commit that should start nothing, and compared after the one that should
    // start an indexing.
    const GenericThread *indexing = window->genericThread();

    // A new pattern, committed, indexes again: Start counts its tokens.
    field->setFocus();
    QCoreApplication::processEvents();
    // The typed characters replace the selection; otherwise they would be added to the old
    // pattern.
    field->selectAll();
    QTest::keyClicks(field, "\\S+");
    commitField();
    QVERIFY(window->genericThread() != indexing);
    QVERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    QTest::mouseClick(panel->pushButtonStart, Qt::LeftButton);
    window->waitForTask();
    // \S+ keeps the full stop, so the three words are one type, "end.", in one row. Tokens from
    // the old index would show a different text.
    QCOMPARE(TableRows::modelColumn(window->widgetResults->tableViewResults->model()), QStringList{"end."});
}

void TestTasks::resultSizeNotANumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("a lone plus") << "+";
    QTest::newRow("a lone minus") << "-";
}

// Covers what a user can leave in the box on the way to a number. Such a text must not be taken as
// a limit of 0, which would leave the table empty.
void TestTasks::resultSizeNotANumber()
{
    QFETCH(QString, typed);
    indexFrames(1);
    window->startGramProcessing();
    window->waitForTask();
    QComboBox *size = window->widgetController->comboBoxResultSize;
    // Clearing first removes "all", which indexFrames had set. In the "empty" row nothing is typed
    // afterwards, so the field stays empty.
    size->lineEdit()->clear();
    QTest::keyClicks(size->lineEdit(), typed);
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), typed);
    emit window->widgetController->sortresults();
    window->waitForTask();

    // Every row, as with "all", under the column titles.
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("gram"));
    QCOMPARE(TableRows::modelColumn(model).size(), window->widgetResults->labelTypesCount->text().toInt());
    QVERIFY(model->rowCount() > 0);
    // The typed text has not become a seventh choice in the list, as an editable combo box can do
    // with text entered by hand.
    QCOMPARE(size->count(), 6);
}

// The rows fix three rules. The two Open commands share one remembered folder, Save remembers its
// own, and a cancelled dialog changes neither. For Open Dir the remembered folder is the chosen
// one itself, not its parent.
void TestTasks::dialogsStartInTheLastFolder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("startsIn"); // folder of the second dialog, in the test folder ("" the first one's)
    QTest::newRow("Open File(s) twice") << "Open File(s)"
                                        << "Open File(s)"
                                        << "a";
    QTest::newRow("Open Dir twice") << "Open Dir"
                                    << "Open Dir"
                                    << "b";
    QTest::newRow("Open File(s), then Open Dir") << "Open File(s)"
                                                 << "Open Dir"
                                                 << "a";
    QTest::newRow("Open Dir, then Open File(s)") << "Open Dir"
                                                 << "Open File(s)"
                                                 << "b";
    QTest::newRow("Save twice") << "Save"
                                << "Save"
                                << "c";
    QTest::newRow("Open File(s), then Save") << "Open File(s)"
                                             << "Save"
                                             << "";
    QTest::newRow("Save, then Open Dir") << "Save"
                                         << "Open Dir"
                                         << "";
    QTest::newRow("cancelled Open File(s), then Open File(s)") << "cancelled Open File(s)"
                                                               << "Open File(s)"
                                                               << "";
}

void TestTasks::dialogsStartInTheLastFolder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, startsIn);
    for (const char *folder : {"a", "b", "c"})
        QVERIFY(QDir(dir->path()).mkpath(folder));
    writeFile("a/x.txt", "words in a\n");
    writeFile("b/y.txt", "words in b\n");
    QString folderAsked;
    // The noted folder is overwritten by each dialog, so after the two runs it is the one in which
    // the second dialog started.
    const auto run = [&](const QString &command) {
        FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
            // For this kind the start path is read as a folder. For other kinds the last part is
            // cut off, so a proposal such as "c/name.txt" gives "c".
            folderAsked = request.kind == FileIOGUI::DialogRequest::OpenFiles
                              ? QDir::cleanPath(request.startPath)
                              : QFileInfo(request.startPath).absolutePath();
            FileIOGUI::DialogAnswer a;
            // "cancelled Open File(s)" fits none of the three cases and returns no paths, which is
            // a cancel. The action is chosen below by the end of the name, so that command still
            // opens the same dialog.
            if (command == "Open File(s)")
                a.paths << dir->filePath("a/x.txt");
            else if (command == "Open Dir")
                a.paths << dir->filePath("b");
            else if (command == "Save")
                a.paths << dir->filePath("c/out.txt");
            return a;
        });
        QAction *action = command.endsWith("Open File(s)") ? window->actionOpen_Files
                          : command == "Open Dir"          ? window->actionOpen_Dir
                                                           : window->actionSave_AllResults;
        action->trigger();
        FileIOGUI::setChooser({});
        window->waitForTask();
    };
    run(first);
    run(second);
    // An empty entry in the row means that no folder has been remembered for this kind of dialog,
    // so it has to start in the general first folder.
    const QString expected = startsIn.isEmpty() ? FileIOGUI::firstFolder() : dir->filePath(startsIn);
    QCOMPARE(folderAsked, QDir::cleanPath(expected));
}

void TestTasks::leftOutFilesAreMarked_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not UTF-8") << "not UTF-8"
                               << "not valid UTF-8 text: indexed only up to the first invalid byte";
    QTest::newRow("removed before indexing") << "removed"
                                             << "could not be opened or read: not indexed";
}

void TestTasks::leftOutFilesAreMarked()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString bad = writeFile("bad.txt", QByteArray("ok line\n\xff\xfe broken\n"));
    const QString good = writeFile("good.txt", "fine words here\n");
    // Replaces the invalid bytes with plain words, so that in this row the missing file is the
    // only reason for leaving it out.
    if (fault == "removed")
        writeFile("bad.txt", "words\n");
    // The files are added while both still exist. Removing one afterwards is what makes it missing
    // at indexing time and not at the moment of opening.
    window->widgetCorpusList->addFiles({bad, good});
    if (fault == "removed")
        QVERIFY(QFile::remove(bad));
    // The text of the box is checked in another test; here it only has to be closed, so that the
    // indexing can be waited for.
    QTimer::singleShot(0, [&] { closeNextBox(); });
    window->start_load_corpus();
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    QCoreApplication::processEvents();

    QListWidget *list = window->widgetCorpusList->listWidget;
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("bad.txt"));
    QVERIFY(!list->item(0)->icon().isNull());
    // The list shows the bare file name, so the tooltip is the place where the full path and the
    // reason can be read.
    QCOMPARE(list->item(0)->toolTip(), QDir::toNativeSeparators(bad) + ": " + reason);
    QVERIFY(list->item(1)->icon().isNull());
    QCOMPARE(list->item(1)->toolTip(), QString());
    // A file that was left out still belongs to the corpus and is counted.
    QCOMPARE(window->widgetCorpusList->labelCorpusSize->text(), QStringLiteral("2"));

    // Mended and indexed again: the mark goes.
    writeFile("bad.txt", "now fine\n");
    window->start_load_corpus();
    window->waitForTask();
    QCoreApplication::processEvents();
    QVERIFY(list->item(0)->icon().isNull());
    QCOMPARE(list->item(0)->toolTip(), QString());
}

void TestTasks::damagedWorkingStoreMidRun()
{
    // The working store damaged while the window runs: that Start fails with its message and says
    // so, the next Start indexes again and gives the same results.
    indexFrames(1);
    emit window->widgetController->dbreadytogo();
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processed ngrams - time taken: "));
    const QString types = window->widgetResults->labelTypesCount->text();
    QVERIFY(types.toInt() > 0);
    {
        // Opening for writing empties the file but keeps it in place, and the block closes it
        // before the next Start. After that, nothing of the earlier content is left for the Start
        // to read.
        QFile damaged(Settings::General().text("h5_db"));
        QVERIFY(damaged.open(QIODevice::WriteOnly)); // the same file, as the connections see it
        QVERIFY(damaged.write(QByteArray(8192, 'x')) == 8192);
    }
    QPair<QString, QString> box;
    QTimer::singleShot(0, [&] { box = closeNextBox(); });
    emit window->widgetController->dbreadytogo();
    window->waitForTask();
    QTRY_COMPARE(box.first, QStringLiteral("Quorvel"));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processing ngrams failed - time taken: "));

    // No indexing is asked for between the two Starts; this one has to notice by itself that the
    // store needs filling again.
    emit window->widgetController->dbreadytogo();
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processed ngrams - time taken: "));
    QCOMPARE(window->widgetResults->labelTypesCount->text(), types);
    QCOMPARE(window->widgetResults->tableViewResults->model()->rowCount(), types.toInt());
}

void TestTasks::runnerEndsEachWay_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("done") << "done";
    QTest::newRow("failed") << "failed";
    QTest::newRow("stopped") << "stopped";
}

// The task runner alone: the handlers run on the main thread in their order, and the finished
// handler learns how the body ended; a wait returns once it has run.
void TestTasks::runnerEndsEachWay()
{
    QFETCH(QString, end);
    TaskRunner runner;
    QStringList seen;
    QStringList errors;
    int ended = 0;
    connect(&runner, &TaskRunner::taskError, this, [&](const QString &message) { errors << message; });
    connect(&runner, &TaskRunner::taskEnded, this, [&] { ++ended; });
    connect(&runner, &TaskRunner::taskHandled, this, [&] { seen << QStringLiteral("handled"); });
    // Has to come before startTask: the body reaches its check almost at once, and a later request
    // could miss it. That it still works here shows that starting a task does not wipe a stop that
    // was asked for.
    if (end == "stopped")
        runner.taskStopFlag().requestAfter(1); // at the body's first check
    // Gives each handler a different text when it runs on the wrong thread, so the comparison of
    // the list below reports order and thread together.
    const auto onMainThread = [] { return QThread::currentThread() == QCoreApplication::instance()->thread(); };
    runner.startTask(
        [&end] {
            if (end == "failed")
                throw std::runtime_error("the step failed");
            // Ends the body early in the "stopped" row and lets it run to its end in the "done"
            // row.
            StopFlag::throwIfStopped();
        },
        [&] { seen << (onMainThread() ? QStringLiteral("started") : QStringLiteral("started off the main thread")); },
        [&] {
            seen << (onMainThread() ? QStringLiteral("finished") : QStringLiteral("finished off the main thread"));
            // While the finished handler runs, the task still counts as running, so code in a
            // handler cannot take the runner for free. It stops counting once that handler is
            // over.
            QVERIFY(runner.taskRunning());
        });
    QVERIFY(runner.taskRunning());
    runner.waitForTask();
    QVERIFY(!runner.taskRunning());
    // "handled" comes last: it is the signal that the finished handler is through, and not only
    // that the body has ended.
    QCOMPARE(seen, (QStringList{"started", "finished", "handled"}));
    QCOMPARE(ended, 1);
    // A stopped task is not a failed one. It reports no error, and further down its closing text
    // begins with "Done" like that of a completed task.
    QCOMPARE(runner.taskFailed(), end == "failed");
    QCOMPARE(runner.taskStopped(), end == "stopped");
    QCoreApplication::processEvents(); // the error's signal is queued to this thread
    QCOMPARE(errors, end == "failed" ? QStringList{"the step failed"} : QStringList());
    // The stop request of one task must not reach the next, so the flag has to be clear again
    // after the end.
    QVERIFY(!runner.taskStopFlag().requested());
    QVERIFY(runner.endOfTaskText("Done", "Failed").startsWith(end == "failed" ? "Failed" : "Done"));
    QVERIFY(runner.endOfTaskText("Done", "Failed").contains(kElapsed));
}

// The include below it is needed because a Q_OBJECT class is declared in this source file: it
// brings in the generated meta-object code, through which Qt Test finds the private slots to run.
QUORVEL_APP_TEST_MAIN(TestTasks)
#include "tst_tasks.moc"
