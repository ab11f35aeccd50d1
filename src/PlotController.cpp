// The window's pictures (see PlotController.h).
#include "PlotController.h"

#include "ConcordanceController.h"
#include "ConcordanceModel.h"
#include "ConcordanceTab.h"
#include "CutOffTab.h"
#include "DispersionTab.h"
#include "NGramProcessor.h"
#include "SaveResultsActions.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TaskRunner.h"
#include "helpers/RunInputs.h"
#include "helpers/helper_FileIOGUI.h"
#include "plot/PlotFile.h"
#include "session/RunSession.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <climits>
#include <memory>
#include <stdexcept>

namespace {

// A concordance tab whose lines offer the plot already.
const char *const kPlotOfferedProperty = "plotOffered";

} // namespace

// The pointers are stored, not owned: nothing here deletes them, and the commands use them without
// a null check, so each must stay valid for as long as a command can run. The two actions are
// children of this object, so Qt deletes them with it.
PlotController::PlotController(QTabWidget *tabs_, TaskRunner *tasks_, RunSession *session_,
                               ConcordanceController *concordances_, SaveResultsActions *saves_, QSpinBox *minFreq,
                               QSpinBox *minRange, QObject *parent)
    : QObject(parent), tabs(tabs_), tasks(tasks_), session(session_), concordances(concordances_), saves(saves_),
      minFreqBox(minFreq), minRangeBox(minRange)
{
    actionShowPlot = new QAction(QStringLiteral("Show Dispersion Plot"), this);
    actionShowPlot->setObjectName(QStringLiteral("actionShowDispersionPlot"));
    connect(actionShowPlot, &QAction::triggered, this, &PlotController::showDispersionPlot);
    actionCutOffs = new QAction(QStringLiteral("Frame Counts by Cut-off"), this);
    actionCutOffs->setObjectName(QStringLiteral("actionFrameCountsByCutOff"));
    connect(actionCutOffs, &QAction::triggered, this, &PlotController::showCutOffs);
    connect(concordances, &ConcordanceController::contextMenuOffered, this, &PlotController::offerPlot);
    // A concordance tab is made current when it opens: its lines then offer the plot too.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        // The cast gives null for a page of another class and for no page at all (the signal also
        // fires when the last tab goes), so both are passed over.
        if (auto *tab = qobject_cast<ConcordanceTab *>(tabs->currentWidget()))
            offerPlotOnConcordance(tab);
    });
}

void PlotController::offerPlot(QMenu *menu)
{
    menu->addAction(QStringLiteral("Show Dispersion Plot"), this, &PlotController::showDispersionPlot);
}

void PlotController::offerPlotOnConcordance(ConcordanceTab *tab)
{
    // This runs at every switch to the tab, not just the first. Without the mark kept on the tab
    // itself, each switch would add another connection, and one right click would open several
    // menus.
    if (tab->property(kPlotOfferedProperty).toBool())
        return;
    tab->setProperty(kPlotOfferedProperty, true);
    QTableView *view = tab->tableView;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
        auto *menu = new QMenu(view);
        menu->setObjectName(QStringLiteral("plotMenu"));
        // popup() returns at once, so the menu has to outlive this call: it deletes itself when it
        // closes, or goes with the view, its parent, if that is destroyed first.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        offerPlot(menu);
        // For a scroll area such as a table view, the requested position is in viewport
        // coordinates. Mapping it from the view itself would shift the menu by the size of the
        // headers.
        menu->popup(view->viewport()->mapToGlobal(pos));
    });
}

// ---- the dispersion plot ----

void PlotController::showDispersionPlot()
{
    // Asked before a tab is made, so that a refused request leaves no empty plot tab behind.
    if (tasks->taskRunning()) {
        emit statusChanged(QStringLiteral("A task is running: ask for the dispersion plot again when it has ended"));
        return;
    }
    // The query depends on the current page: a concordance tab supplies its own, a plot tab has no
    // row to choose from and ends the command, and for other pages the concordance controller is
    // asked.
    QString text;
    if (auto *concordance = qobject_cast<ConcordanceTab *>(tabs->currentWidget())) {
        text = concordance->query();
    } else if (auto *shown = qobject_cast<DispersionTab *>(tabs->currentWidget())) {
        emit statusChanged(
            QStringLiteral("This tab is the dispersion plot of \"%1\": for another, choose a frame or a filler in "
                           "a results tab")
                .arg(shown->query()));
        return;
    } else {
        text = concordances->concordanceQuery();
    }
    if (text.isEmpty()) {
        emit statusChanged(QStringLiteral("No dispersion plot: choose a frame or a filler in the table first"));
        return;
    }
    if (!session->resultsReady()) {
        emit resultsMissing();
        return;
    }
    // The file list is part of what identifies a plot. After a change of corpus the same query
    // therefore gets a second tab, and the older one keeps the list it was opened with.
    const QStringList files = Settings::General().list(SettingsKeys::kCorpusFiles);
    if (DispersionTab *open = openPlot(text, files)) {
        tabs->setCurrentWidget(open);
        // An open tab without a plot is searched again rather than just shown, so repeating the
        // command works as a retry.
        if (open->plot())
            emit statusChanged(QStringLiteral("The dispersion plot of \"%1\" is open").arg(text));
        else
            runDispersion(open);
        return;
    }
    auto *tab = new DispersionTab(text, files);
    tabs->addTab(tab, tab->title());
    tabs->setCurrentWidget(tab);
    // Capturing the bare tab pointer is sound because the tab is the sender: the connection ends
    // with it. The reference flag must travel with the line number, since it says in which corpus
    // that line is counted.
    connect(tab, &DispersionTab::lineClicked, this,
            [this, tab](qint64 line, bool reference) { showConcordanceLine(tab->query(), line, reference); });
    connect(tab, &DispersionTab::saveRequested, this, &PlotController::askAndSave);
    // The reference list is read anew from the settings at each call, while the corpus list is the
    // one fixed in the tab.
    tab->setLineText([this, tab](qint64 line, bool reference) {
        return concordanceLineText(
            tab->query(), reference ? Settings::General().list(SettingsKeys::kReferenceFiles) : tab->files(), line);
    });
    runDispersion(tab);
}

DispersionTab *PlotController::openPlot(const QString &query, const QStringList &files) const
{
    // Starts at 1 because page 0 is the main results.
    for (int i = 1; i < tabs->count(); ++i) {
        auto *tab = qobject_cast<DispersionTab *>(tabs->widget(i));
        // List equality respects order: plots over the files {a, b} and {b, a} count as two
        // different ones.
        if (tab && tab->query() == query && tab->files() == files)
            return tab;
    }
    return nullptr;
}

// The search callable works on copies and on shared result vectors and does not touch the tab;
// only the closing callable writes to it. Keep that split when adding a step, and copy what the
// search needs before startTask.
void PlotController::runDispersion(DispersionTab *tab)
{
    const RunOptions run = session->engine()->runOptions();
    const QString asked = tab->query();
    const QStringList files = tab->files();
    // The tab may be closed during the search. The guarded pointer then turns null, and each use
    // below checks it.
    const QPointer<DispersionTab> target(tab);
    // Shared ownership keeps the results alive for the callables, which can outlast this
    // function's own variables.
    const auto rows = std::make_shared<std::vector<DispersionRow>>();
    const auto note = std::make_shared<QString>();
    // With a reference corpus indexed, its files follow under their heading.
    const QStringList referenceFiles =
        session->referenceIndexed() ? Settings::General().list(SettingsKeys::kReferenceFiles) : QStringList();
    RunOptions referenceRun = run;
    // The reference search differs from the corpus search in its store and file count; the
    // remaining options are the same copy.
    referenceRun.storePath = Settings::General().text(SettingsKeys::kH5ReferenceDb);
    referenceRun.corpusFileCount = int(referenceFiles.size());
    const auto referenceRows = std::make_shared<std::vector<DispersionRow>>();
    tasks->startTask(
        [this, run, files, asked, rows, note, referenceFiles, referenceRun, referenceRows] {
            // A failure leaves by exception, so the reference search is not tried after a failed
            // corpus search. The note is taken between the two searches and so belongs to the
            // corpus one.
            succeedOrThrow(session->dispersion(run, files, asked, *rows), *session);
            *note = session->concordanceNote();
            if (!referenceFiles.isEmpty())
                succeedOrThrow(session->dispersion(referenceRun, referenceFiles, asked, *referenceRows), *session);
        },
        [this] { emit taskStarted(QStringLiteral("Finding the hits for the dispersion plot..."), true); },
        [this, target, rows, note, referenceFiles, referenceRows] {
            // Emitted before any of the returns below, so the window leaves its busy state whether
            // the task was stopped, failed or finished.
            emit taskEnded();
            if (tasks->taskStopped()) {
                if (target)
                    target->markStopped();
                emit statusChanged(tasks->elapsedText(QStringLiteral("Stopped")));
                return;
            }
            // Stopped and failed runs both return before the rows are read, so a partly filled
            // vector never reaches the plot.
            if (tasks->taskFailed()) {
                if (target)
                    target->markFailed();
                emit statusChanged(tasks->endOfTaskText(QString(), QStringLiteral("Finding the hits failed")));
                return;
            }
            // The total covers the corpus alone; reference hits are left out. Rows with 3, 0 and 4
            // hits give "Found 7 hits in 3 files", since a row counts as a file even with no hits.
            qint64 hits = 0;
            for (const DispersionRow &row : *rows)
                hits += row.hits;
            // When the tab is gone, the rows are dropped but the status line still reports the
            // outcome.
            if (target) {
                target->setRows(*rows, referenceFiles, *referenceRows);
                target->setNote(*note);
            }
            emit statusChanged(tasks->endOfTaskText(
                QStringLiteral("Found %1 hits in %2 files").arg(hits).arg(qint64(rows->size())),
                QStringLiteral("Finding the hits failed"), note->isEmpty() ? QString() : QStringLiteral("; ") + *note));
        });
}

// Tries to select the line at once and, if it is not there while a task runs, tries again as rows
// arrive in the model.
void PlotController::showConcordanceLine(const QString &query, qint64 line, bool reference)
{
    ConcordanceTab *tab = concordances->showConcordanceOf(query, reference);
    if (!tab)
        return;
    const QPointer<ConcordanceTab> target(tab);
    // The result means "nothing left to wait for", not "selected": it is also true when the tab
    // has been closed, so that the listening below stops.
    const auto select = [target, line] {
        if (!target)
            return true;
        // A negative row means that the model does not hold the line, which during a search may
        // just mean not yet.
        const int row = target->model->rowOfLine(int(line));
        if (row < 0)
            return false;
        const QModelIndex cell = target->model->index(row, ConcordanceModel::Match);
        target->tableView->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows);
        target->tableView->scrollTo(cell, QAbstractItemView::PositionAtCenter);
        return true;
    };
    // With no task running, no further rows are expected, so waiting would leave connections
    // behind for nothing.
    if (select() || !tasks->taskRunning())
        return;
    // The search has begun: the line is selected once it is there, or forgotten when the search ends.
    const auto inserted = std::make_shared<QMetaObject::Connection>();
    const auto ended = std::make_shared<QMetaObject::Connection>();
    // The handles are shared because this closure is made before the connections exist: it copies
    // the pointers now and reads the handles when called. Both connections go together, so neither
    // can fire for an old click.
    const auto forget = [inserted, ended] {
        QObject::disconnect(*inserted);
        QObject::disconnect(*ended);
    };
    *inserted = connect(tab->model, &QAbstractItemModel::rowsInserted, this, [select, forget] {
        // Rows may come in several batches; each one brings another try until the line is found.
        if (select())
            forget();
    });
    *ended = connect(tasks, &TaskRunner::taskEnded, this, forget);
}

// Looks only in a concordance tab that is already open and starts no search, so the text is empty
// when there is no such tab or it lacks the line.
QString PlotController::concordanceLineText(const QString &query, const QStringList &files, qint64 line) const
{
    ConcordanceTab *tab = concordances->openConcordance(query, files);
    if (!tab)
        return QString();
    const int row = tab->model->rowOfLine(int(line));
    if (row < 0)
        return QString();
    const auto cell = [tab, row](int column) { return tab->model->index(row, column).data().toString(); };
    return QStringLiteral("%1, line %2: %3[%4]%5")
        .arg(cell(ConcordanceModel::File), cell(ConcordanceModel::Line), cell(ConcordanceModel::Left),
             cell(ConcordanceModel::Match), cell(ConcordanceModel::Right));
}

// ---- the cut-off chart ----

void PlotController::showCutOffs()
{
    if (tasks->taskRunning()) {
        emit statusChanged(QStringLiteral("A task is running: ask for the frame counts again when it has ended"));
        return;
    }
    if (!session->resultsReady()) {
        emit resultsMissing();
        return;
    }
    // Read once, so that the minimums given to the chart are those the count was made with, even
    // if the panel changes meanwhile.
    const Filters filters = Filters::read();
    CutOffTab *tab = openCutOffs();
    // A single chart tab is reused and connected only when made, so signals are not handled twice.
    // Unlike an open dispersion plot, it is counted anew at each request.
    if (!tab) {
        tab = new CutOffTab;
        tabs->addTab(tab, CutOffTab::kTitle);
        connect(tab, &CutOffTab::minimumsChosen, this, [this](int minFreq, int minRange) {
            // A spin box clamps what it is given to its range, so the message reads the boxes
            // back: with a maximum of 100, a chosen 250 is reported as 100.
            minFreqBox->setValue(minFreq);
            minRangeBox->setValue(minRange);
            emit statusChanged(QStringLiteral("Minimum frequency %1 and minimum range %2 are in the panel: Apply "
                                              "Filters uses them")
                                   .arg(minFreqBox->value())
                                   .arg(minRangeBox->value()));
        });
        connect(tab, &CutOffTab::saveRequested, this, &PlotController::askAndSave);
    }
    tabs->setCurrentWidget(tab);
    const QPointer<CutOffTab> target(tab);
    const auto rows = std::make_shared<std::vector<CutOffRow>>();
    tasks->startTask([this, filters, rows] { succeedOrThrow(session->cutOffs(filters, *rows), *session); },
                     [this] { emit taskStarted(QStringLiteral("Counting frames by cut-off..."), true); },
                     [this, target, rows, filters] {
                         emit taskEnded();
                         // A stopped count leaves the tab alone, so a chart filled earlier keeps
                         // its previous rows.
                         if (tasks->taskStopped()) {
                             emit statusChanged(tasks->elapsedText(QStringLiteral("Stopped")));
                             return;
                         }
                         if (target && !tasks->taskFailed())
                             target->setRows(*rows, filters.minFreq, filters.minRange);
                         emit statusChanged(tasks->endOfTaskText(QStringLiteral("Counted frames by cut-off"),
                                                                 QStringLiteral("Counting frames by cut-off failed")));
                     });
}

CutOffTab *PlotController::openCutOffs() const
{
    // Page 0, the main results, is skipped as in openPlot. The first match will do, since
    // showCutOffs makes a chart only when none is found.
    for (int i = 1; i < tabs->count(); ++i) {
        if (auto *tab = qobject_cast<CutOffTab *>(tabs->widget(i)))
            return tab;
    }
    return nullptr;
}

// ---- pictures ----

bool PlotController::copyPicture()
{
    // The return value tells whether the current tab is a picture tab, not whether anything was
    // copied: an undrawn plot gives a message and still true, while false leaves the copy command
    // to the caller.
    QImage image;
    if (auto *plot = qobject_cast<DispersionTab *>(tabs->currentWidget()))
        image = plot->image();
    else if (auto *chart = qobject_cast<CutOffTab *>(tabs->currentWidget()))
        image = chart->image();
    else
        return false;
    if (image.isNull()) {
        emit statusChanged(QStringLiteral("Nothing copied: the plot is not drawn yet"));
        return true;
    }
    QGuiApplication::clipboard()->setImage(image);
    emit statusChanged(QStringLiteral("Copied the plot as a picture"));
    return true;
}

bool PlotController::savePicture(const QString &path)
{
    auto *plot = qobject_cast<DispersionTab *>(tabs->currentWidget());
    auto *chart = qobject_cast<CutOffTab *>(tabs->currentWidget());
    // The one silent refusal: on another kind of tab there is no picture to save, so no error box
    // appears.
    if (!plot && !chart)
        return false;
    const QString shown = QDir::toNativeSeparators(path);
    if (!PlotFile::knownFormat(path)) {
        saves->showSaveError(QStringLiteral("The plot was not saved: \"%1\" must end in .png or .svg.").arg(shown));
        emit statusChanged(QStringLiteral("Plot not saved: choose a name ending in .png or .svg"));
        return false;
    }
    // Checked before the write, because saving over a refused path would already have replaced the
    // file's content.
    const QString refusal = RunSession::corpusFileRefusal(path, Settings::General().list(SettingsKeys::kCorpusFiles));
    if (!refusal.isEmpty()) {
        saves->showSaveError(QStringLiteral("The plot was not saved: ") + refusal + QLatin1Char('.'));
        emit statusChanged(QStringLiteral("Plot not saved"));
        return false;
    }
    QString error;
    // At least one of the two pointers is set after the check above, so the chart is used exactly
    // when there is no plot.
    if (!(plot ? plot->save(path, error) : chart->save(path, error))) {
        saves->showSaveError(QStringLiteral("The file \"%1\" could not be written: %2").arg(shown, error));
        emit statusChanged(QStringLiteral("Plot not saved: the file could not be written"));
        return false;
    }
    emit statusChanged(QStringLiteral("Saved the plot to \"%1\"").arg(shown));
    return true;
}

void PlotController::askAndSave()
{
    // The kind of tab decides just the proposed file name; savePicture looks up the current tab
    // itself.
    const bool chart = qobject_cast<CutOffTab *>(tabs->currentWidget()) != nullptr;
    FileIOGUI dialogs;
    dialogs.filters = QStringList{QStringLiteral("PNG Image (*.png)"), QStringLiteral("SVG Image (*.svg)")};
    const auto answer = dialogs.saveFile(
        tabs->window(), QStringLiteral("Save Plot As"), lastFolder.isEmpty() ? FileIOGUI::firstFolder() : lastFolder,
        chart ? QStringLiteral("quorvel_cutoffs.png") : QStringLiteral("quorvel_dispersion_plot.png"));
    QString path = answer.first;
    if (path.isEmpty())
        return;
    // Remembered as soon as a path is chosen, even if savePicture then refuses it, so that the
    // next dialog opens in the same place.
    lastFolder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    // A name without an extension takes the chosen filter's.
    if (QFileInfo(path).suffix().isEmpty())
        path += answer.second.contains(QLatin1String("svg")) ? QStringLiteral(".svg") : QStringLiteral(".png");
    // With the SVG filter, "plot" arrives here as "plot.svg". A name such as "plot.v2" already has
    // a suffix, is left unchanged and is turned down by savePicture's format check.
    savePicture(path);
}
