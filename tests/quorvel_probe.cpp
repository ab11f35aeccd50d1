// Runs the program's own start-up sequence and then does one thing to the shown window, chosen by
// QUORVEL_PROBE: "exit" triggers the Exit command, "exit during a task" triggers it while a task that
// never ends runs, "close" closes the window, "demo" loads the
// corpus files named in QUORVEL_PROBE_FILES (separated by ':'; a reference corpus's files in
// QUORVEL_PROBE_REFERENCE, if set), runs Start with lengths 3 to 4 and
// one open slot, breaks down the first frame and saves a picture of the window to QUORVEL_PROBE_OUT
// (the README's screenshot); "boxes" prints the title and text of every message box on standard output
// ("box: <title> | <text>") and closes it, for the start-up failures; "indexed" waits until the corpus
// given on the command line is indexed, prints its files ("corpus: <path>") and the status, and exits;
// "status" prints the status line ("status: <text>") and exits; "shown" prints "shown" and stays;
// "concordance" does what "demo" does up to Start, then opens the concordance of the first frame,
// prints "concordance: <lines>" and stays (for measuring what a screen reader meets); "start" indexes
// the corpus files of QUORVEL_PROBE_FILES, runs Start with lengths 3 to 5 and two open slots,
// prints how long each took ("indexing: <s>", "start: <s>") and the status line, and exits (for
// measuring the window's Start against quorvel-batch).
// QUORVEL_PROBE_WORKING_PATH, when set, replaces the working folder before the window is made. The exit
// status is what the tests read.
#include "MainWindow.h"
#include "QuorvelMain.h"
#include "Settings.h"
#include "StatusWidget.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSemaphore>
#include <QTimer>

#include <cstdio>
#include <memory>

// Runs as soon as the application object exists, before the window is made.
static void watchBoxes()
{
    const QString workingPath = qEnvironmentVariable("QUORVEL_PROBE_WORKING_PATH");
    if (!workingPath.isEmpty())
        Settings::General().setValue("working_path", workingPath);
    if (qgetenv("QUORVEL_PROBE") != "boxes")
        return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::printf("box: %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
            box->done(QMessageBox::Ok);
        }
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(watchBoxes)

static void whenStatusStarts(MainWindow *window, const QString &prefix, std::function<void()> then)
{
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        if (window->statusWidget->text().startsWith(prefix) && window->widgetController->pushButtonStart->isEnabled()) {
            poll->deleteLater();
            then();
        }
    });
    poll->start(100);
}

static void demo(MainWindow *window)
{
    window->widgetCorpusList->addFiles(QString::fromLocal8Bit(qgetenv("QUORVEL_PROBE_FILES")).split(QLatin1Char(':')));
    // A reference corpus too, when QUORVEL_PROBE_REFERENCE names its files.
    const QString reference = QString::fromLocal8Bit(qgetenv("QUORVEL_PROBE_REFERENCE"));
    if (!reference.isEmpty())
        window->referenceList->addFiles(reference.split(QLatin1Char(':')));
    window->reset_mainwindow();
    window->widgetController->updateSortValues();
    window->start_load_corpus();
    whenStatusStarts(window, QStringLiteral("Indexed"), [window] {
        Controller *panel = window->widgetController;
        panel->comboBoxMaxGramSize->setCurrentText(QStringLiteral("4"));
        panel->comboBoxSlotSize->setCurrentText(QStringLiteral("1"));
        panel->spinBoxMinFreq->setValue(5);
        window->startGramProcessing();
        whenStatusStarts(window, QStringLiteral("Processed ngrams"), [window] {
            QTableView *view = window->widgetResults->tableViewResults;
            view->selectRow(0);
            window->tabWidgetResults->setCurrentIndex(0);
            QTimer::singleShot(500, window, [window] {
                window->grab().save(QString::fromLocal8Bit(qgetenv("QUORVEL_PROBE_OUT")));
                window->actionQuit->trigger();
            });
        });
    });
}

static void timedStart(MainWindow *window)
{
    window->widgetCorpusList->addFiles(QString::fromLocal8Bit(qgetenv("QUORVEL_PROBE_FILES")).split(QLatin1Char(':')));
    window->reset_mainwindow();
    window->widgetController->updateSortValues();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    window->start_load_corpus();
    whenStatusStarts(window, QStringLiteral("Indexed"), [window, clock] {
        std::printf("indexing: %.3f\n", double(clock->nsecsElapsed()) / 1e9);
        Controller *panel = window->widgetController;
        panel->comboBoxMaxGramSize->setCurrentText(QStringLiteral("5"));
        panel->comboBoxSlotSize->setCurrentText(QStringLiteral("2"));
        clock->restart();
        window->startGramProcessing();
        whenStatusStarts(window, QStringLiteral("Processed ngrams"), [window, clock] {
            std::printf("start: %.3f\nstatus: %s\n", double(clock->nsecsElapsed()) / 1e9,
                        qPrintable(window->statusWidget->text()));
            std::fflush(stdout);
            window->actionQuit->trigger();
        });
    });
}

static void concordance(MainWindow *window)
{
    window->widgetCorpusList->addFiles(QString::fromLocal8Bit(qgetenv("QUORVEL_PROBE_FILES")).split(QLatin1Char(':')));
    window->reset_mainwindow();
    window->start_load_corpus();
    whenStatusStarts(window, QStringLiteral("Indexed"), [window] {
        Controller *panel = window->widgetController;
        panel->comboBoxMaxGramSize->setCurrentText(QStringLiteral("3"));
        panel->comboBoxSlotSize->setCurrentText(QStringLiteral("1"));
        window->startGramProcessing();
        whenStatusStarts(window, QStringLiteral("Processed ngrams"), [window] {
            window->widgetResults->tableViewResults->selectRow(0);
            window->showConcordance();
            whenStatusStarts(window, QStringLiteral("Found"), [window] {
                std::printf("concordance: %s\n", qPrintable(window->statusWidget->text()));
                std::fflush(stdout);
            });
        });
    });
}

static void printIndexedCorpus(MainWindow *window)
{
    whenStatusStarts(window, QStringLiteral("Indexed"), [window] {
        for (const QString &file : Settings::General().list("corpusFiles"))
            std::printf("corpus: %s\n", qPrintable(file));
        std::printf("status: %s\n", qPrintable(window->statusWidget->text()));
        std::fflush(stdout);
        window->actionQuit->trigger();
    });
}

// A task that never ends on its own, then Exit: the program must not wait for it.
static void exitDuringTask(MainWindow *window)
{
    window->startTask([] { QSemaphore().acquire(); }, &MainWindow::startedLoadCorpusThread,
                      [window] { window->finishedLoadCorpusThread(); });
    QTimer::singleShot(200, window, [window] { window->actionQuit->trigger(); });
}

// The status line once the window is shown ("status: <text>"), then Exit.
static void printStatusAndExit(MainWindow *window)
{
    std::printf("status: %s\n", qPrintable(window->statusWidget->text()));
    std::fflush(stdout);
    window->actionQuit->trigger();
}

static void printShown()
{
    std::puts("shown");
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("QUORVEL_PROBE");
    return runQuorvel(argc, argv, [mode](MainWindow *window) {
        QTimer::singleShot(50, window, [window, mode] {
            if (mode == "exit")
                window->actionQuit->trigger();
            else if (mode == "close")
                window->close();
            else if (mode == "exit during a task")
                exitDuringTask(window);
            else if (mode == "demo")
                demo(window);
            else if (mode == "concordance")
                concordance(window);
            else if (mode == "start")
                timedStart(window);
            else if (mode == "indexed")
                printIndexedCorpus(window);
            else if (mode == "status")
                printStatusAndExit(window);
            else if (mode == "shown")
                printShown();
        });
    });
}
