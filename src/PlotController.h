// The window's pictures: "Show Dispersion Plot" in the Edit menu and in the context menus of the
// result views and the concordance tabs, the plot tab filled by a task; "Frame Counts by Cut-off" in
// the Edit menu, the cut-off chart tab filled by a task; saving and copying either as a picture.
// What the window shows around a task it asks for by signals, as the concordance commands do.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class ConcordanceController;
class ConcordanceTab;
class CutOffTab;
class DispersionTab;
class QAction;
class QMenu;
class QSpinBox;
class QTabWidget;
class RunSession;
class SaveResultsActions;
class TaskRunner;

class PlotController : public QObject
{
    Q_OBJECT
public:
    // tabs: the window's result tabs, whose first page is the main results; the searches run as tasks
    // of tasks on session's results; concordances opens the concordance at a clicked hit and gives
    // the query of the current row; saves shows the save errors; minFreq and minRange: the panel's
    // boxes that a point of the cut-off chart fills.
    PlotController(QTabWidget *tabs, TaskRunner *tasks, RunSession *session, ConcordanceController *concordances,
                   SaveResultsActions *saves, QSpinBox *minFreq, QSpinBox *minRange, QObject *parent = nullptr);

    // The Edit menu's "Show Dispersion Plot" and "Frame Counts by Cut-off".
    QAction *plotAction() const { return actionShowPlot; }
    QAction *cutOffAction() const { return actionCutOffs; }
    // Adds "Show Dispersion Plot" to a context menu of a result view.
    void offerPlot(QMenu *menu);

    // Opens the dispersion plot of the current row of the main or a break-down tab (for a filler:
    // the frame with the filler in its slot), or of the query of the current concordance tab, in a
    // tab of its own, filled by a task. The tab of a plot already open is brought forward instead;
    // without a row the status line says why nothing opens.
    void showDispersionPlot();
    // The plot tab of query over files, if one is open.
    DispersionTab *openPlot(const QString &query, const QStringList &files) const;
    // Opens (or brings forward and fills again) the cut-off chart of the latest Start's frames, with
    // the panel's minimums; without results of a Start, resultsMissing.
    void showCutOffs();
    CutOffTab *openCutOffs() const;
    // Opens the concordance of query over the corpus or the reference (or brings its tab forward)
    // and selects its line-th line in file order as soon as the search has found it.
    void showConcordanceLine(const QString &query, qint64 line, bool reference = false);

    // Copies the picture of the current tab to the clipboard when it is a plot or chart tab (then
    // true).
    bool copyPicture();
    // Saves the picture of the current tab to path (SVG or PNG by its extension) when it is a plot
    // or chart tab; a failure is shown in the save error box. False when nothing was saved.
    bool savePicture(const QString &path);

signals:
    // A task has started: the window shows text, with its progress busy when busy.
    void taskStarted(const QString &text, bool busy);
    // A task has ended: the window's progress leaves its busy state and its buttons are enabled.
    void taskEnded();
    // A line for the window's status line.
    void statusChanged(const QString &text);
    // No results of a Start to work on: the window says so.
    void resultsMissing();

private:
    // The hits of a tab's query as a task.
    void runDispersion(DispersionTab *tab);
    // Asks for a path in the save dialog and saves the current tab's picture there.
    void askAndSave();
    // "Show Dispersion Plot" in the context menu of a concordance tab's lines.
    void offerPlotOnConcordance(ConcordanceTab *tab);
    // The tooltip text of a hit of query: its line in the concordance tab, when that is open.
    QString concordanceLineText(const QString &query, const QStringList &files, qint64 line) const;

    QTabWidget *tabs;
    TaskRunner *tasks;
    RunSession *session;
    ConcordanceController *concordances;
    SaveResultsActions *saves;
    QSpinBox *minFreqBox;
    QSpinBox *minRangeBox;
    QAction *actionShowPlot = nullptr;
    QAction *actionCutOffs = nullptr;
    // The folder of the last picture saved (empty before the first).
    QString lastFolder;
};
