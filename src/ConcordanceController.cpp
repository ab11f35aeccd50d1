/*
 * Turns the selected row of a results table into a search text, finds its concordance lines as a
 * background task and shows them in a tab of their own. Menu and shortcut requests pass through
 * checks that either report a reason or lead to an open or new tab, which is then searched. A tab
 * is identified by its query and the file list stored on it as a property, so that property must
 * be set before a search starts. Searching and saving go through the shared task runner: widgets
 * are read before the task and updated on the main thread.
 */
#include "ConcordanceController.h"

#include "ConcordanceTab.h"
#include "NGramProcessor.h"
#include "SaveResultsActions.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TaskRunner.h"
#include "engine/Concordance.h"
#include "helpers/helper_FileIOGUI.h"
#include "session/RunSession.h"
#include "widgetResults.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>

#include <memory>
#include <stdexcept>

namespace {

// The column of a model whose header is name; 0 when there is none.
int columnNamed(const QAbstractItemModel *model, const QString &name)
{
    // The first matching header wins. Since 0 is also the fallback, a caller cannot tell a missing
    // column from a match in the first one.
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == name)
            return column;
    }
    return 0;
}

// What a concordance tab was asked for: the corpus list it searched.
const char *const kCorpusProperty = "concordanceCorpus";

} // namespace

// The tab widget, task runner, session and save actions are only pointed to, so they must outlive
// this object. The action is its child, but it is not added to any widget here, and Qt fires a
// shortcut only for an action that belongs to one.
ConcordanceController::ConcordanceController(QTabWidget *tabs_, TaskRunner *tasks_, RunSession *session_,
                                             SaveResultsActions *saves_, QObject *parent)
    : QObject(parent), tabs(tabs_), tasks(tasks_), session(session_), saves(saves_)
{
    actionShowConcordance = new QAction(QStringLiteral("Show Concordance"), this);
    actionShowConcordance->setObjectName(QStringLiteral("actionShowConcordance"));
    actionShowConcordance->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(actionShowConcordance, &QAction::triggered, this, &ConcordanceController::showConcordance);
}

// Meant to be called once per view: a second call would add a second connection, and each right
// click would then open two menus.
void ConcordanceController::offerConcordance(QTableView *view)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
        // For a scroll area such as a table, Qt gives this position in viewport coordinates.
        // indexAt expects those, and it is why the viewport, not the view, maps the position to
        // the screen below.
        const QModelIndex index = view->indexAt(pos);
        if (!index.isValid())
            return;
        // The query is read from the selection, not from the mouse position, so the clicked cell
        // has to become the selection before an entry can be chosen.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        auto *menu = new QMenu(view);
        menu->setObjectName(QStringLiteral("concordanceMenu"));
        // Each right click builds a new menu. Without this attribute they would pile up as
        // children of the view until it is destroyed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Show Concordance"), this, &ConcordanceController::showConcordance);
        if (!Settings::General().list(SettingsKeys::kReferenceFiles).isEmpty())
            menu->addAction(QStringLiteral("Show Concordance in Reference"), this,
                            &ConcordanceController::showConcordanceInReference);
        // Emitted before the menu is shown, so that a directly connected receiver can still add
        // its own entries.
        emit contextMenuOffered(menu);
        menu->popup(view->viewport()->mapToGlobal(pos));
    });
}

// Returns an empty string when the current tab is not a results tab, has no model or has nothing
// selected; callers take that as no query. A row of a main table gives its gram as it stands,
// while a break-down row is combined with breakDownFrame, which must be the frame that break-down
// was made from.
QString ConcordanceController::concordanceQuery() const
{
    auto *view = qobject_cast<Results *>(tabs->currentWidget());
    if (!view || !view->model || !view->tableViewResults->selectionModel())
        return QString();
    const QModelIndexList selected = view->tableViewResults->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return QString();
    // Any cell of the row will do, because only the row number is used and the text comes from the
    // gram column. With several rows selected, the first index in the list decides.
    const int row = selected.first().row();
    const QString gram = view->model->index(row, columnNamed(view->model, QStringLiteral("gram"))).data().toString();
    const int slot = SaveResultsActions::slotNumberOfTable(view->table);
    if (slot == 0)
        return gram;
    // A filler of a break-down: the frame with the filler in its slot, the other slots open.
    QStringList words = breakDownFrame.split(QLatin1Char(' '));
    int seen = 0;
    for (QString &word : words) {
        // The counter rises only on open slots, because && skips it for other words. For the frame
        // "* of *", slot 2 and the filler "end", the first star is passed over and the result is
        // "* of end". If the frame has fewer stars than the slot number, it is returned unchanged.
        if (word == QLatin1String("*") && ++seen == slot) {
            word = gram;
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

void ConcordanceController::showConcordance()
{
    showConcordanceOver(false);
}

void ConcordanceController::showConcordanceInReference()
{
    showConcordanceOver(true);
}

void ConcordanceController::showConcordanceOver(bool reference)
{
    // Tested first, so that a busy program gives that reason and not one about the selection.
    if (tasks->taskRunning()) {
        emit statusChanged(QStringLiteral("A task is running: ask for the concordance again when it has ended"));
        return;
    }
    if (auto *shown = qobject_cast<ConcordanceTab *>(tabs->currentWidget())) {
        // Every line of the tab is an occurrence of its query: its concordance is this tab.
        emit statusChanged(
            QStringLiteral("This tab is the concordance of \"%1\": for another, choose a frame or a filler in "
                           "a results tab")
                .arg(shown->query()));
        return;
    }
    const QString text = concordanceQuery();
    if (text.isEmpty()) {
        emit statusChanged(QStringLiteral("No concordance: choose a frame or a filler in the table first"));
        return;
    }
    showConcordanceOf(text, reference);
}

// Repeats the task check so that it also holds for a caller that comes here directly with a text.
// Returns null when the request is refused. Otherwise it returns the tab, whose search may still
// be running.
ConcordanceTab *ConcordanceController::showConcordanceOf(const QString &text, bool reference)
{
    if (tasks->taskRunning()) {
        emit statusChanged(QStringLiteral("A task is running: ask for the concordance again when it has ended"));
        return nullptr;
    }
    if (!session->resultsReady()) {
        emit resultsMissing();
        return nullptr;
    }
    if (reference && !session->referenceIndexed()) {
        emit statusChanged(QStringLiteral("No reference lines: the reference corpus is not indexed; press Start"));
        return nullptr;
    }
    // The list is both what is searched and part of the tab's identity, so the same query over
    // corpus and reference gets two tabs as long as the lists differ.
    const QStringList files =
        Settings::General().list(reference ? SettingsKeys::kReferenceFiles : SettingsKeys::kCorpusFiles);
    // The tabs go with the results they came from, so a tab of the same query and corpus was found
    // under the same settings: it is shown again, and searched again only if its search did not end.
    if (ConcordanceTab *open = openConcordance(text, files)) {
        tabs->setCurrentWidget(open);
        if (open->isComplete())
            emit statusChanged(
                QStringLiteral("The concordance of \"%1\" is open: %2 lines").arg(text).arg(open->lineCount()));
        else
            runConcordance(open);
        return open;
    }
    auto *tab = new ConcordanceTab(text, files);
    tab->setReference(reference);
    // runConcordance and openConcordance read the files back from this property. Without it the
    // search would get an empty list and the tab would not be found again.
    tab->setProperty(kCorpusProperty, files);
    // After a sort the file column keeps its width; a longer path loses its middle, not its end.
    tab->tableView->setTextElideMode(Qt::ElideMiddle);
    tabs->addTab(tab, tab->title());
    tabs->setCurrentWidget(tab);
    // Lines found with the old context no longer fit, so the search is repeated. The connection
    // ends with the tab that sends the signal, so the captured pointer is not used after the tab
    // is gone.
    connect(tab, &ConcordanceTab::contextChanged, this, [this, tab] {
        if (session->resultsReady())
            runConcordance(tab);
    });
    runConcordance(tab);
    return tab;
}

ConcordanceTab *ConcordanceController::openConcordance(const QString &text, const QStringList &files) const
{
    // Starts at 1, so the first tab is never considered. Query and file list must both match
    // exactly, including the order of the files.
    for (int i = 1; i < tabs->count(); ++i) {
        auto *tab = qobject_cast<ConcordanceTab *>(tabs->widget(i));
        if (tab && tab->query() == text && tab->property(kCorpusProperty).toStringList() == files)
            return tab;
    }
    return nullptr;
}

void ConcordanceController::runConcordance(ConcordanceTab *tab)
{
    // A copy, so pointing it at the reference store below leaves the engine's own options as they
    // were.
    RunOptions run = session->engine()->runOptions();
    // The files it was opened for, which a change of either list resets with the tabs.
    const QStringList files = tab->property(kCorpusProperty).toStringList();
    if (tab->isReference()) {
        run.storePath = Settings::General().text(SettingsKeys::kH5ReferenceDb);
        run.corpusFileCount = int(files.size());
    }
    // Query and context are copied here because the search must not touch the widget while it
    // runs. The guarded pointer turns null if the tab is deleted before the task ends.
    const QString asked = tab->query();
    const int context = tab->context();
    const QPointer<ConcordanceTab> target(tab);
    // Shared by the search, which fills it, and the end handler, which reads it; it has to outlive
    // this function, which returns once the task is started.
    const auto note = std::make_shared<QString>();
    // A repeated search delivers its lines from the start, so lines left from an earlier one would
    // appear twice.
    tab->clearLines();
    const auto search = [this, run, files, asked, context, target, note] {
        // The lines reach the tab in batches on the main thread; a tab closed meanwhile takes none.
        const bool found =
            session->concordance(run, files, asked, context, [this, target](QVector<ConcordanceLine> &&lines) {
                // The batch is captured by value because the call runs later, when the original
                // may be gone. The tab is tested inside the queued call, on the thread that could
                // delete it, so it cannot vanish between test and use.
                QMetaObject::invokeMethod(
                    this,
                    [target, lines] {
                        if (target)
                            target->appendLines(lines);
                    },
                    Qt::QueuedConnection);
            });
        // A failed search leaves the task as an exception carrying the session's message. The note
        // is therefore filled only after a successful one.
        if (!found)
            throw std::runtime_error(session->errorString().toStdString());
        *note = session->concordanceNote();
    };
    const auto started = [this] { emit taskStarted(QStringLiteral("Finding concordance lines..."), true); };
    tasks->startTask(search, started, [this, target, note] {
        // A stopped search is handled first and returns, so it is not reported as a finished
        // count. Both paths emit taskEnded before the status text, which makes the result the last
        // message sent.
        if (tasks->taskStopped()) {
            emit taskEnded();
            emit statusChanged(tasks->elapsedText(QStringLiteral("Stopped")));
            if (target)
                target->markStopped(); // the tab keeps the lines found so far, marked incomplete
            return;
        }
        emit taskEnded();
        // Counts what the tab holds at this moment, so it relies on the queued batches having been
        // delivered before this handler runs. For a closed tab the count is 0.
        const int lines = target ? target->lineCount() : 0;
        if (target && tasks->taskFailed())
            target->markFailed();
        emit statusChanged(tasks->endOfTaskText(QStringLiteral("Found %1 concordance lines").arg(lines),
                                                QStringLiteral("Finding concordance lines failed"),
                                                note->isEmpty() ? QString() : QStringLiteral("; ") + *note));
    });
}

// False means only that the current tab is not a concordance. True means the request was dealt
// with here, which includes a refusal, a cancelled dialog and a save that has merely started.
bool ConcordanceController::saveConcordance()
{
    auto *tab = qobject_cast<ConcordanceTab *>(tabs->currentWidget());
    if (!tab)
        return false;
    // A partial list would look like a full one once it is in a file, so a stopped or failed
    // search is not saved.
    if (!tab->isComplete()) {
        saves->showSaveError(tab->saveRefusal());
        emit statusChanged(
            tab->failed() ? QStringLiteral("Concordance not saved: its search failed before all its lines were found")
                          : QStringLiteral("Concordance not saved: it was stopped before all its lines were found"));
        return true;
    }
    const QString path = saves->askSavePath(FileIOGUI::firstFolder(), ConcordanceTab::kDefaultFileName);
    // An empty path means no file was chosen: nothing is written and no message is shown.
    if (path.isEmpty())
        return true;
    // Neither the corpus's files nor the reference's are ever written over.
    const QString refusal =
        RunSession::corpusFileRefusal(path, Settings::General().list(SettingsKeys::kCorpusFiles) +
                                                Settings::General().list(SettingsKeys::kReferenceFiles));
    if (!refusal.isEmpty()) {
        saves->showSaveError(QStringLiteral("The results were not saved: ") + refusal + QLatin1Char('.'));
        return true;
    }
    // The text is built before the task starts, so the task handles only bytes and a path, and
    // closing or changing the tab meanwhile does not affect the file.
    const QByteArray bytes = tab->fileText();
    // Written by the task and read by the end handler. Empty stands for success, which works
    // because the failure text always has fixed words in it, even if the error itself is blank.
    const auto failure = std::make_shared<QString>();
    tasks->startTask(
        [path, bytes, failure] {
            QString error;
            if (!ConcordanceTab::writeFile(path, bytes, error))
                *failure = QStringLiteral("The file \"%1\" could not be written: %2")
                               .arg(QDir::toNativeSeparators(path), error);
        },
        [this] { emit taskStarted(QStringLiteral("Saving results..."), false); },
        [this, failure] {
            emit taskEnded();
            if (failure->isEmpty()) {
                emit statusChanged(tasks->elapsedText(QStringLiteral("Saved results")));
                return;
            }
            saves->showSaveError(*failure);
            emit statusChanged(QStringLiteral("Results not saved: the file could not be written"));
        });
    return true;
}
