// The program's one window and its only orchestrator: the corpus list, the result tabs and the
// parameter panel; the menus; the results database connection; the background tasks.
#pragma once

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
class NGramProcessor;
class Controller;
class Results;
class StatusWidget;
class GenericThread;
class TaskRunner;
class FileMenuActions;
class SaveResultsActions;
class QFrame;
class QTableView;
class QTabWidget;
class QVBoxLayout;
struct ViewOptions;

// What the user is told when the results database cannot be opened at start: the database's
// reason and, when the folder of the working files cannot be written to, that folder and why.
QString startupFailureText(const QString &databasePath, const QString &databaseError);
// Why the process could not move into its working folder at start (a start-up error).
QString workingFolderFailureText(const QString &folder);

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
    void startTask(std::function<void()> function, void (MainWindow::*started)(), std::function<void()> finished);
    // The task runner's calls (see TaskRunner): a wait that keeps the window painting, whether a task
    // runs, and its stop flag.
    void waitForTask();
    bool taskRunning() const;
    // Stop and Esc: asks the running task to stop. Its loops see the request within a moment, its
    // step removes what it had begun, and the status line says "Stopped - time taken: X secs".
    void stopTask();
    StopFlag &taskStopFlag();
    // The thread of the last task started; null before the first.
    GenericThread *genericThread() const;
    // Closes the break-down tab at index and deletes its view; the main tab stays.
    void closeBreakDownTab(int index);

    QString helpFile;
    QString cwd;
    QSqlDatabase sqlite_db;
    std::unique_ptr<QSqlQuery> query;

    QSplitter *splitter = nullptr;
    CorpusList *widgetCorpusList = nullptr;
    QFrame *rightFrame = nullptr;
    QTabWidget *tabWidgetResults = nullptr;
    Controller *widgetController = nullptr;
    Results *widgetResults = nullptr;
    QVBoxLayout *vBoxLayoutRight = nullptr;
    StatusWidget *statusWidget = nullptr;

    QString copyrightYear;
    QString releaseDate;
    QString description;

    std::unique_ptr<NGramProcessor> ngramProcessor;
    QString frame;
    int break_down_open_slots = 0;

    // Opens the concordance of the current row of the main or a break-down tab (for a filler: the
    // frame with the filler in its slot) in a tab of its own after the others, filled by a task. The
    // tab of a concordance already open is brought forward instead; on a concordance tab, and
    // without a row, the status line says why nothing opens.
    void showConcordance();
    // The concordance tab of query over files, if one is open.
    ConcordanceTab *openConcordance(const QString &query, const QStringList &files) const;
    // The query of the current row of the current tab, or the empty text where there is none.
    QString concordanceQuery() const;
    // Saves the lines of the current tab when it is a concordance tab (then true).
    bool saveConcordance();
    QAction *actionShowConcordance = nullptr;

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

    void loadCorpus();
    void procGramsThread();
    void procBreakDownThread();
    void applyNgramFiltersThread();
    void applySlotsFiltersThread();
    void saveResultsThread(const QString &save_file_name, const ViewOptions &view, const QString &table);

public:
    void startedLoadCorpusThread();
    void finishedLoadCorpusThread();

private:
    void startedProcGramsThread();
    void finishedProcGramsThread();
    void startedProcBreakDownThread();
    void finishedProcBreakDownThread(int tabID);
    void saveResultsThreadStarted();
    // The context menu of a result view, and the concordance search of a tab as a task.
    void offerConcordance(QTableView *view);
    void connectConcordance();
    void runConcordance(ConcordanceTab *tab);
    void startedConcordanceThread();
    void saveResultsThreadFinished();
    void enableButtons();
    // The common end of a task that was stopped: the bar out of its busy state, the buttons enabled
    // and the status line; false when the task was not stopped.
    bool endIfStopped();
    // Empties the main results table and its view.
    void clearMainResults();

    // Set by the worker when a processing task completed, cleared when indexing starts.
    std::atomic<bool> resultsReady{false};
    // Set by the worker when a processing task completed, cleared when one starts: a save needs the
    // results of a completed Start (indexing since then leaves them as they are).
    std::atomic<bool> startCompleted{false};
    // The token pattern of the last indexing (or refusal): a committed edit of the field that differs
    // from it indexes again.
    QString indexedPattern;
    // False after a refused token pattern: the corpus table does not hold the list's tokens.
    bool corpusIndexed = true;
    // Set by a save task whose file could not be written, read by its finished handler.
    std::atomic<bool> saveFailed{false};
    // What the status line adds after a save sorted by another key than the one chosen.
    QString saveSortNote;
    // What a save task that succeeded left out (rows past an Excel sheet's end), read by its
    // finished handler.
    QString saveNote;
    // The inputs of the last Start, for its run manifest (the filters of the last copy).
    RunManifest::Run manifestRun;
    // Set when a failed step found the working store damaged: the next Start indexes first.
    std::atomic<bool> indexBeforeStart{false};
    // After a failed step: a damaged results database is emptied for the next step, a damaged
    // working store noted in indexBeforeStart.
    void mendDamagedFiles();
    // False from the start of an indexing run until it completed: after a stopped indexing the next
    // Start indexes first.
    std::atomic<bool> corpusComplete{true};

    // Runs the tasks, one at a time; made first and destroyed first (it waits for a running task).
    std::unique_ptr<TaskRunner> tasks;
    FileMenuActions *fileMenuActions = nullptr;
    SaveResultsActions *saveResultsActions = nullptr;
};
