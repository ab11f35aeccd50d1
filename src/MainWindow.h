// The program's one window and its only orchestrator: the corpus list, the result tabs and the
// parameter panel; the menus; the results database connection; the background tasks.
#pragma once

#include "ConcordanceController.h"
#include "TaskRunner.h"
#include "engine/TokenPattern.h"
#include "helpers/RunManifest.h"
#include "helpers/StopFlag.h"
#include "ui_UI_mainwindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <functional>
#include <memory>

class ConcordanceTab;
class CorpusList;
class PlotController;
class Controller;
class Results;
class StatusWidget;
class GenericThread;
class RunSession;
class FileMenuActions;
class SaveResultsActions;
class QFrame;
class QTableView;
class QTabWidget;
class QVBoxLayout;
struct ViewOptions;

class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void setCopyright(const QString &year);
    void setReleaseDate(const QString &date);
    void setInitialDescription(const QString &text);

    void connectActions();
    void reset_mainwindow();
    // A reset, then indexing: after the corpus list or an indexing option has changed.
    void resetAndIndex();
    // After the reference list changed: the results (whose keyness it gave) are reset and the
    // reference alone is indexed; the corpus stays as indexed.
    void referenceChanged();
    // Files and folders named on the command line: added to the corpus list, then indexed.
    void openGivenPaths(const QStringList &paths);
    void editCopy();
    // File > Exit: ends the program with status 0, at once also while a task runs (which it does
    // not wait for).
    void exitProgram();
    // Shows the user guide in the desktop's PDF viewer; a box says so when the guide or the viewer
    // is missing.
    void helpHelp();
    void helpAbout();

    // The About box's title and rich-text body.
    QString aboutTitle() const;
    QString aboutText() const;

    // Background tasks (one at a time). Indexing starts only with a usable token pattern; a refused
    // one is shown in a box and nothing is indexed.
    void start_load_corpus();
    void startGramProcessing();
    void applyFilters();
    void startBreakDown();
    // Enter or Return on a row of the main results: the break-down of its frame, as a double-click
    // on its frame gives.
    void breakDownCurrentRow();

    // Starts function as the background task with its started and finished handlers, after the
    // running task (if any) has ended.
    void startTask(std::function<void()> function, void (MainWindow::*started)(), std::function<void()> finished)
    {
        tasks->startTask(
            std::move(function), [this, started] { (this->*started)(); }, std::move(finished));
    }
    // The task runner's calls (see TaskRunner): a wait that keeps the window painting, whether a task
    // runs, and its stop flag.
    void waitForTask() { tasks->waitForTask(); }
    bool taskRunning() const { return tasks->taskRunning(); }
    // Stop and Esc: asks the running task to stop. Its loops see the request within a moment, its
    // step removes what it had begun, and the status line says "Stopped - time taken: X secs".
    void stopTask() { tasks->stopTask(); }
    StopFlag &taskStopFlag() { return tasks->taskStopFlag(); }
    // The thread of the last task started; null before the first.
    GenericThread *genericThread() const { return tasks->genericThread(); }
    // Closes the break-down tab at index and deletes its view; the main tab stays.
    void closeBreakDownTab(int index);

    QString helpFile;
    QString cwd;
    QSqlDatabase sqlite_db;
    std::unique_ptr<QSqlQuery> query;

    QSplitter *splitter = nullptr;
    CorpusList *widgetCorpusList = nullptr;
    // The reference corpus's files, under the corpus's.
    CorpusList *referenceList = nullptr;
    QFrame *rightFrame = nullptr;
    QTabWidget *tabWidgetResults = nullptr;
    Controller *widgetController = nullptr;
    Results *widgetResults = nullptr;
    QVBoxLayout *vBoxLayoutRight = nullptr;
    StatusWidget *statusWidget = nullptr;

    QString copyrightYear;
    QString releaseDate;
    QString description;

    QString frame;
    int break_down_open_slots = 0;

    // The concordance commands (see ConcordanceController).
    void showConcordance() { concordanceCommands->showConcordance(); }
    ConcordanceTab *openConcordance(const QString &text, const QStringList &files) const
    {
        return concordanceCommands->openConcordance(text, files);
    }
    QString concordanceQuery() const { return concordanceCommands->concordanceQuery(); }
    bool saveConcordance() { return concordanceCommands->saveConcordance(); }
    QAction *actionShowConcordance = nullptr;

    // The dispersion plot and the cut-off chart (see PlotController).
    PlotController *plotCommands = nullptr;

    // Saves table, cut to max_results ("all" or a row count), to save_file_name as a background task.
    void saveResults(const QString &save_file_name, const QString &max_results, const QString &table,
                     ExportFormat format = ExportFormat::Tsv, const QString &sheetName = QString());
    // Writes the run manifest of the last Start to path; a failure is shown in the save error box.
    void saveRunManifest(const QString &path);

public slots:
    void showWarning(const QString &message);
    void makeProgressBusy(bool value);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void taskStarted(const QString &text);
    void setStatus(const QString &text);

    // Removes every tab after the main one.
    void removeBreakDownTabs();
    void showTaskError(const QString &message);
    // Apply Filters and a break-down need the working-store tables of a completed Start since the
    // last indexing; without them no engine work starts.
    bool engineResultsReady();
    void refuseWithoutResults();

    // The indexing run of a task: the session's, ended as a task ends; the reference's follows when
    // the reference list holds files.
    void loadCorpus();
    void loadReference();
    // The end of an indexing run inside a task: a stopped run stops the task, a store that could not
    // be written fails it.
    void endIndexingStep(bool indexed);
    // The finished handler of an indexing task: its status line says done or failed.
    void finishIndexing(const QString &done, const QString &failed);
    // Why Start cannot compare against the reference list (one of its files is a corpus file), or
    // the empty text.
    QString referenceRefusal() const;
    // The reference list's menu commands and drops.
    void connectReference();
    void saveResultsThread(const QString &save_file_name, const ViewOptions &view, const QString &table);

public:
    void startedLoadCorpusThread();
    void finishedLoadCorpusThread();
    void startedLoadReferenceThread();
    void finishedLoadReferenceThread();

private:
    void startedProcGramsThread();
    void finishedProcGramsThread();
    void startedProcBreakDownThread();
    void finishedProcBreakDownThread(int tabID);
    void saveResultsThreadStarted();
    // The session's signals and the concordance commands, connected to the window.
    void connectSession();
    void connectConcordance();
    void connectPlots();
    void saveResultsThreadFinished();
    void enableButtons();
    // The common end of a task that was stopped: the bar out of its busy state, the buttons enabled
    // and the status line; false when the task was not stopped.
    bool endIfStopped();
    // Empties the main results table and its view.
    void clearMainResults();

    // The token pattern of the last indexing (or refusal): a committed edit of the field that differs
    // from it indexes again.
    QString indexedPattern;
    // Set by a save task whose file could not be written, read by its finished handler.
    std::atomic<bool> saveFailed{false};
    // What the status line adds after a save sorted by another key than the one chosen.
    QString saveSortNote;
    // What a save task that succeeded left out (rows past an Excel sheet's end), read by its
    // finished handler.
    QString saveNote;

    // Runs the tasks, one at a time; made first and destroyed first (it waits for a running task).
    std::unique_ptr<TaskRunner> tasks;
    // The run: indexing, the engine of the latest Start and its results, what is ready for the next
    // step. Destroyed after the runner, before the query it uses.
    std::unique_ptr<RunSession> session;
    ConcordanceController *concordanceCommands = nullptr;
    FileMenuActions *fileMenuActions = nullptr;
    FileMenuActions *referenceMenuActions = nullptr;
    SaveResultsActions *saveResultsActions = nullptr;
};
