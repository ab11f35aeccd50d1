// The background-task protocol of the main window: status texts, the Start and Apply Filters
// buttons, the progress bar, the message boxes, one task at a time, and errors in a task body.
#include "MainWindow.h"
#include "Settings.h"
#include "StatusWidget.h"
#include "helper_GetBaseNames.h"
#include "helper_SetupMain.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QMessageBox>
#include <QMimeData>
#include <QSemaphore>
#include <QtTest>

#include <sys/stat.h>
#include <thread>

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
    void startWithEmptyCorpus();
    void filtersAndBreakDownBeforeAnyStart();
    void busyProtocol();
    void invalidFileWarning();
    void tokenPatternWarning();
    void windowKeepsRunningWhileWaiting();
    void tasksRequestedWhileWaitingNeverOverlap();
    void optionAndDropDuringLongTask();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    // Drags the file onto the corpus list and drops it there, as from a file manager.
    void dropFile(const QString &path);
    // Closes the next modal message box and returns its title and text.
    QPair<QString, QString> closeNextBox(int timeoutMs = 5000);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
};

static const QRegularExpression kElapsed(QStringLiteral(" - time taken: \\d+\\.\\d\\d secs$"));

QString TestTasks::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(dir->filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

void TestTasks::dropFile(const QString &path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget *viewport = window->widgetCorpusList->listWidget->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

QPair<QString, QString> TestTasks::closeNextBox(int timeoutMs)
{
    // A timer, because the box runs its own event loop: its ticks are delivered inside that loop too.
    QPair<QString, QString> seen;
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text()};
            done = true;
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
}

void TestTasks::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QDir(dir->path()).mkpath("to_include");
    Settings::load(GetBaseNames(dir->path(), "to_include", hostPlatform(), dir->path(), false));
    window = std::make_unique<MainWindow>();
    window->show();
}

void TestTasks::cleanup()
{
    window.reset();
    dir.reset();
}

void TestTasks::indexingStatusAndButtons()
{
    // A named pipe as corpus file holds the indexing task until the test writes to it.
    const QString fifo = dir->filePath("slow.txt");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window->widgetCorpusList->addFiles({fifo});
    window->start_load_corpus();

    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    QVERIFY(!window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(!window->widgetController->pushButtonSort->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 0);
    // the menus stay usable
    QVERIFY(window->actionOpen_Dir->isEnabled());

    {
        QFile pipe(fifo);
        QVERIFY(pipe.open(QIODevice::WriteOnly));
        pipe.write("a b c\n");
    }
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
    QVERIFY(window->statusWidget->text().contains(kElapsed));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->value(), 100);
}

// Starts a task that runs until release() is called from another thread, after `released` is set.
struct GatedTask
{
    QSemaphore gate;
    std::atomic<bool> released{false};
    std::thread releaser;

    void start(MainWindow *window)
    {
        window->startTask([this] { gate.acquire(); }, &MainWindow::startedLoadCorpusThread,
                          [window] { window->finishedLoadCorpusThread(); });
        releaser = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            released = true;
            gate.release();
        });
    }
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
    int runsOfSecond = 0;
    bool firstHadEnded = false;
    // Starting another task blocks until the first has ended; the second then runs on its own.
    window->startTask([&] { ++runsOfSecond; }, &MainWindow::startedLoadCorpusThread,
                      [this] { window->finishedLoadCorpusThread(); });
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
    const bool taskHadEnded = running.released;
    QVERIFY(taskHadEnded);
    QCOMPARE(window->widgetCorpusList->getCorpusSize(), 1);
    // the drop ends like Open File(s): reset, then indexing
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

void TestTasks::errorInTaskBodyStillFinishes()
{
    window->startTask([] { throw std::runtime_error("the working store could not be read"); },
                      &MainWindow::startedLoadCorpusThread, [this] { window->finishedLoadCorpusThread(); });
    const auto box = closeNextBox();
    QCOMPARE(box.second, QStringLiteral("the working store could not be read"));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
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
    QTimer::singleShot(0, [&] { box = closeNextBox(); });
    emit window->widgetController->dbreadytogo();
    window->waitForTask();
    QTRY_COMPARE(box.first, QStringLiteral("Quorvel"));
    QCOMPARE(box.second, QStringLiteral("The working store holds no token table: index the corpus files before "
                                        "pressing Start."));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processed ngrams - time taken: "));
}

void TestTasks::startWithEmptyCorpus()
{
    QPair<QString, QString> box;
    QTimer::singleShot(0, [&] { box = closeNextBox(); });
    emit window->widgetController->dbreadytogo();
    QCOMPARE(box.first, QStringLiteral("No Corpus Files"));
    QCOMPARE(box.second, QStringLiteral("Start by adding corpus files."));
    QCOMPARE(window->statusWidget->text(), QStringLiteral("Ready"));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(!window->genericThread);
}

void TestTasks::filtersAndBreakDownBeforeAnyStart()
{
    window->widgetCorpusList->progressBarFilesProc->setRange(0, 0);
    emit window->widgetController->sortresults();
    QVERIFY(!window->genericThread);
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
    QVERIFY(window->widgetController->pushButtonSort->isEnabled());
    QCOMPARE(window->widgetCorpusList->progressBarFilesProc->maximum(), 100);
    QVERIFY(window->statusWidget->text().contains("press Start first"));
}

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
    const QString bad = writeFile("bad.txt", QByteArray("ok line\n\xff\xfe broken\n"));
    const QString good = writeFile("good.txt", "fine words here\n");
    window->widgetCorpusList->addFiles({bad, good});
    window->start_load_corpus();
    const auto box = closeNextBox();
    QCOMPARE(box.first, QStringLiteral("File Reading Error"));
    QCOMPARE(box.second, QStringLiteral("The following files could not be processed. Please check to make sure "
                                        "the encoding is set to UTF8:\n")
                             + bad);
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

void TestTasks::windowKeepsRunningWhileWaiting()
{
    // The task ends only when a timer of the main thread releases it: a wait that blocked the
    // main thread would hold both for ever (here: until the body gives up).
    QSemaphore gate;
    std::atomic<bool> releasedInTime{false};
    window->startTask([&] { releasedInTime = gate.tryAcquire(1, 20000); }, &MainWindow::startedLoadCorpusThread,
                      [this] { window->finishedLoadCorpusThread(); });
    QTRY_COMPARE(window->statusWidget->text(), QStringLiteral("Indexing corpus files..."));
    bool cursorWasBusy = false;
    QTimer::singleShot(50, [&] {
        cursorWasBusy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        gate.release();
    });
    QTest::mouseClick(window->widgetController->radioButtonCaseSens, Qt::LeftButton);
    QVERIFY(releasedInTime);
    QVERIFY(cursorWasBusy);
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
        const int now = ++running;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        if (gated)
            gate.tryAcquire(1, 20000);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
    };
    auto start = [&](const QString &name, bool gated) {
        window->startTask([&body, gated] { body(gated); }, &MainWindow::startedLoadCorpusThread,
                          [this, &finishedOrder, name] {
                              finishedOrder << name;
                              window->finishedLoadCorpusThread();
                          });
    };
    start("first", true);
    // While the next request waits for the first task, a handler asks for yet another task.
    QTimer::singleShot(20, [&] { start("inner", false); });
    QTimer::singleShot(60, [&] { gate.release(); });
    start("last", false);
    window->waitForTask();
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
    QTimer::singleShot(50, [&] { gate.release(); });
    QTest::mouseClick(window->widgetController->radioButtonCaseSens, Qt::LeftButton);
    dropFile(writeFile("b.txt", "The cat sat\n"));
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));

    // The last indexing saw both files and the new option: a Start counts case-sensitive trigrams.
    QTest::mouseClick(window->widgetController->pushButtonStart, Qt::LeftButton);
    window->waitForTask();
    QTRY_VERIFY(window->statusWidget->text().startsWith("Processed"));
    QAbstractItemModel *model = window->widgetResults->tableViewResults->model();
    QStringList grams;
    for (int row = 0; row < model->rowCount(); ++row)
        grams << model->index(row, 0).data().toString();
    grams.sort();
    QCOMPARE(grams, QStringList({"The cat THE", "The cat sat", "cat THE cat"}));
    QVERIFY(window->widgetController->pushButtonStart->isEnabled());
}

void TestTasks::tokenPatternWarning()
{
    // A pattern of the user's that lets the open-slot mark through: the tokens are kept, the user is told.
    window->widgetController->lineEditTokenDefinition->setText("\\S+");
    QCOMPARE(Settings::Controllers().text("lineEditTokenDefinition"), QStringLiteral("\\S+"));
    window->widgetCorpusList->addFiles({writeFile("marks.txt", "in * of it\n* again\n")});
    window->start_load_corpus();
    const auto box = closeNextBox();
    QCOMPARE(box.first, QStringLiteral("Token Definition"));
    QCOMPARE(box.second, QStringLiteral("The token definition \"\\S+\" let the token \"*\" through (2 times). In "
                                        "frame texts \"*\" marks an open slot, so these tokens cannot be told apart "
                                        "from open slots."));
    QTRY_VERIFY(window->statusWidget->text().startsWith("Indexed corpus files - time taken: "));
}

int main(int argc, char **argv)
{
    QApplication *app = createApplication(argc, argv, AppIdentity());
    TestTasks test;
    const int status = QTest::qExec(&test, argc, argv);
    delete app;
    return status;
}
#include "tst_tasks.moc"
