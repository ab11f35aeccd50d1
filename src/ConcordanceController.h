// The window's concordance commands: "Show Concordance" in the Edit menu and in the context menu of
// the result views, the concordance tab filled by a task as its lines are found, and the save of its
// lines. What the window shows around a task (its progress, buttons and status line) it asks for by
// signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class ConcordanceTab;
class QAction;
class QMenu;
class QTabWidget;
class QTableView;
class RunSession;
class SaveResultsActions;
class TaskRunner;

class ConcordanceController : public QObject
{
    Q_OBJECT
public:
    // tabs: the window's result tabs, whose first page is the main results; the searches run as tasks
    // of tasks on session's results; saves asks for the file names and shows the save errors.
    ConcordanceController(QTabWidget *tabs, TaskRunner *tasks, RunSession *session, SaveResultsActions *saves,
                          QObject *parent = nullptr);

    // The Edit menu's "Show Concordance" (Ctrl+K).
    QAction *action() const { return actionShowConcordance; }
    // Offers "Show Concordance" in the context menu of a result view.
    void offerConcordance(QTableView *view);
    // The frame that the break-down tabs show, whose slot a filler fills.
    void setBreakDownFrame(const QString &frame) { breakDownFrame = frame; }

    // Opens the concordance of the current row of the main or a break-down tab (for a filler: the
    // frame with the filler in its slot) in a tab of its own after the others, filled by a task. The
    // tab of a concordance already open is brought forward instead; on a concordance tab, and
    // without a row, the status line says why nothing opens.
    void showConcordance();
    // The same over the reference corpus's files: a tab "Concordance (reference): <query>".
    void showConcordanceInReference();
    // Opens the concordance of query over the corpus (or the reference) as showConcordance does for
    // a row (or brings its tab forward); the tab, or null when a task runs or there are no results
    // (the status line says why).
    ConcordanceTab *showConcordanceOf(const QString &query, bool reference = false);
    // The concordance tab of query over files, if one is open.
    ConcordanceTab *openConcordance(const QString &query, const QStringList &files) const;
    // The query of the current row of the current tab, or the empty text where there is none.
    QString concordanceQuery() const;
    // Saves the lines of the current tab when it is a concordance tab (then true).
    bool saveConcordance();

signals:
    // A task has started: the window shows text, with its progress busy when busy.
    void taskStarted(const QString &text, bool busy);
    // A task has ended: the window's progress leaves its busy state and its buttons are enabled.
    void taskEnded();
    // A line for the window's status line.
    void statusChanged(const QString &text);
    // No results of a Start to search: the window says so.
    void resultsMissing();
    // The context menu of a result view is about to show, with "Show Concordance": others may add
    // their commands.
    void contextMenuOffered(QMenu *menu);

private:
    // showConcordance over the corpus or the reference.
    void showConcordanceOver(bool reference);
    // The concordance search of a tab as a task.
    void runConcordance(ConcordanceTab *tab);

    QTabWidget *tabs;
    TaskRunner *tasks;
    RunSession *session;
    SaveResultsActions *saves;
    QAction *actionShowConcordance = nullptr;
    QString breakDownFrame;
};
