// The window's concordance commands: "Show Concordance" in the context menu of the result views
// and in the Edit menu, the concordance tab filled by a task as its lines are found, and the save
// of its lines. Part of MainWindow, kept apart from its other tasks.
#include "MainWindow.h"

#include "ConcordanceTab.h"
#include "NGramProcessor.h"
#include "SaveResultsActions.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TaskRunner.h"
#include "engine/Concordance.h"
#include "helpers/helper_FileIO.h"
#include "widgetResults.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSqlQueryModel>
#include <QTableView>

#include <memory>
#include <stdexcept>

namespace {

// The column of a model whose header is name; 0 when there is none.
int columnNamed(const QAbstractItemModel *model, const QString &name)
{
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == name)
            return column;
    }
    return 0;
}

// What a concordance tab was asked for: the corpus list it searched.
const char *const kCorpusProperty = "concordanceCorpus";

} // namespace

void MainWindow::connectConcordance()
{
    actionShowConcordance = new QAction(QStringLiteral("Show Concordance"), this);
    actionShowConcordance->setObjectName(QStringLiteral("actionShowConcordance"));
    actionShowConcordance->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    // Beside Copy, before the settings of the menu.
    const QList<QAction *> editActions = menuEdit->actions();
    const int copyAt = editActions.indexOf(actionCopy);
    menuEdit->insertAction(copyAt >= 0 && copyAt + 1 < editActions.size() ? editActions.at(copyAt + 1) : nullptr,
                           actionShowConcordance);
    connect(actionShowConcordance, &QAction::triggered, this, &MainWindow::showConcordance);
    offerConcordance(widgetResults->tableViewResults);
}

void MainWindow::offerConcordance(QTableView *view)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
        const QModelIndex index = view->indexAt(pos);
        if (!index.isValid())
            return;
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        auto *menu = new QMenu(view);
        menu->setObjectName(QStringLiteral("concordanceMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Show Concordance"), this, &MainWindow::showConcordance);
        menu->popup(view->viewport()->mapToGlobal(pos));
    });
}

QString MainWindow::concordanceQuery() const
{
    auto *view = qobject_cast<Results *>(tabWidgetResults->currentWidget());
    if (!view || !view->model || !view->tableViewResults->selectionModel())
        return QString();
    const QModelIndexList selected = view->tableViewResults->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return QString();
    const int row = selected.first().row();
    const QString gram = view->model->index(row, columnNamed(view->model, QStringLiteral("gram"))).data().toString();
    const int slot = SaveResultsActions::slotNumberOfTable(view->table);
    if (slot == 0)
        return gram;
    // A filler of a break-down: the frame with the filler in its slot, the other slots open.
    QStringList words = frame.split(QLatin1Char(' '));
    int seen = 0;
    for (QString &word : words) {
        if (word == QLatin1String("*") && ++seen == slot) {
            word = gram;
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

void MainWindow::showConcordance()
{
    if (taskRunning()) {
        setStatus(QStringLiteral("A task is running: ask for the concordance again when it has ended"));
        return;
    }
    if (auto *shown = qobject_cast<ConcordanceTab *>(tabWidgetResults->currentWidget())) {
        // Every line of the tab is an occurrence of its query: its concordance is this tab.
        setStatus(QStringLiteral("This tab is the concordance of \"%1\": for another, choose a frame or a filler in "
                                 "a results tab")
                      .arg(shown->query()));
        return;
    }
    const QString text = concordanceQuery();
    if (text.isEmpty()) {
        setStatus(QStringLiteral("No concordance: choose a frame or a filler in the table first"));
        return;
    }
    if (!engineResultsReady()) {
        refuseWithoutResults();
        return;
    }
    const QStringList files = Settings::General().list(SettingsKeys::kCorpusFiles);
    // The tabs go with the results they came from, so a tab of the same query and corpus was found
    // under the same settings: it is shown again, and searched again only if its search did not end.
    if (ConcordanceTab *open = openConcordance(text, files)) {
        tabWidgetResults->setCurrentWidget(open);
        if (open->isComplete())
            setStatus(QStringLiteral("The concordance of \"%1\" is open: %2 lines").arg(text).arg(open->lineCount()));
        else
            runConcordance(open);
        return;
    }
    auto *tab = new ConcordanceTab(text, files);
    tab->setProperty(kCorpusProperty, files);
    // After a sort the file column keeps its width; a longer path loses its middle, not its end.
    tab->tableView->setTextElideMode(Qt::ElideMiddle);
    tabWidgetResults->addTab(tab, tab->title());
    tabWidgetResults->setCurrentWidget(tab);
    connect(tab, &ConcordanceTab::contextChanged, this, [this, tab] {
        if (engineResultsReady())
            runConcordance(tab);
    });
    runConcordance(tab);
}

ConcordanceTab *MainWindow::openConcordance(const QString &text, const QStringList &files) const
{
    for (int i = 1; i < tabWidgetResults->count(); ++i) {
        auto *tab = qobject_cast<ConcordanceTab *>(tabWidgetResults->widget(i));
        if (tab && tab->query() == text && tab->property(kCorpusProperty).toStringList() == files)
            return tab;
    }
    return nullptr;
}

void MainWindow::runConcordance(ConcordanceTab *tab)
{
    const RunOptions run = ngramProcessor->runOptions();
    const QStringList files = Settings::General().list(SettingsKeys::kCorpusFiles);
    const QString asked = tab->query();
    const int context = tab->context();
    const QPointer<ConcordanceTab> target(tab);
    const auto note = std::make_shared<QString>();
    tab->clearLines();
    const auto search = [this, run, files, asked, context, target, note] {
        Concordance concordance(run, files);
        // The lines reach the tab in batches on the main thread; a tab closed meanwhile takes none.
        const bool found = concordance.find(asked, context, [this, target](QVector<ConcordanceLine> &&lines) {
            QMetaObject::invokeMethod(
                this,
                [target, lines] {
                    if (target)
                        target->appendLines(lines);
                },
                Qt::QueuedConnection);
        });
        if (!found)
            throw std::runtime_error(concordance.lastError().message.toStdString());
        *note = concordance.rebuiltNote();
    };
    startTask(search, &MainWindow::startedConcordanceThread, [this, target, note] {
        if (endIfStopped()) {
            if (target)
                target->markStopped(); // the tab keeps the lines found so far, marked incomplete
            return;
        }
        makeProgressBusy(false);
        enableButtons();
        const int lines = target ? target->lineCount() : 0;
        if (target && tasks->taskFailed())
            target->markFailed();
        setStatus(tasks->endOfTaskText(QStringLiteral("Found %1 concordance lines").arg(lines),
                                       QStringLiteral("Finding concordance lines failed"),
                                       note->isEmpty() ? QString() : QStringLiteral("; ") + *note));
    });
}

void MainWindow::startedConcordanceThread()
{
    taskStarted(QStringLiteral("Finding concordance lines..."));
    makeProgressBusy(true);
}

bool MainWindow::saveConcordance()
{
    auto *tab = qobject_cast<ConcordanceTab *>(tabWidgetResults->currentWidget());
    if (!tab)
        return false;
    if (!tab->isComplete()) {
        saveResultsActions->showSaveError(tab->saveRefusal());
        setStatus(tab->failed()
                      ? QStringLiteral("Concordance not saved: its search failed before all its lines were found")
                      : QStringLiteral("Concordance not saved: it was stopped before all its lines were found"));
        return true;
    }
    SaveResultsActions &actions = *saveResultsActions;
    const QString folder = actions.lastFolder.isEmpty() ? FileIOGUI::firstFolder()
                                                        : QDir::cleanPath(actions.lastFolder) + QLatin1Char('/');
    const QString path =
        actions.fileIOGUI.saveFile(this, QStringLiteral("Save as"), folder, ConcordanceTab::kDefaultFileName).first;
    if (path.isEmpty())
        return true;
    actions.lastFolder = QFileInfo(path).absolutePath();
    const QString corpusFile = FileIO::sameFileAmong(path, Settings::General().list(SettingsKeys::kCorpusFiles));
    if (!corpusFile.isEmpty()) {
        actions.showSaveError(QStringLiteral("The results were not saved: \"%1\" is the corpus file \"%2\".")
                                  .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(corpusFile)));
        return true;
    }
    const QByteArray bytes = tab->fileText();
    const auto failure = std::make_shared<QString>();
    startTask(
        [path, bytes, failure] {
            QString error;
            if (!ConcordanceTab::writeFile(path, bytes, error))
                *failure = QStringLiteral("The file \"%1\" could not be written: %2")
                               .arg(QDir::toNativeSeparators(path), error);
        },
        &MainWindow::saveResultsThreadStarted,
        [this, failure] {
            makeProgressBusy(false);
            enableButtons();
            if (failure->isEmpty()) {
                setStatus(tasks->elapsedText(QStringLiteral("Saved results")));
                return;
            }
            saveResultsActions->showSaveError(*failure);
            setStatus(QStringLiteral("Results not saved: the file could not be written"));
        });
    return true;
}
