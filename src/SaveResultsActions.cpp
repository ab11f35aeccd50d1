// The save commands (see SaveResultsActions.h).
#include "SaveResultsActions.h"

#include "helpers/TableExport.h"
#include "widgetResults.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTabWidget>

// The window is both the QObject parent, which deletes this object, and the member of the same
// name, which hides QObject::parent() inside the class.
SaveResultsActions::SaveResultsActions(QMainWindow *parent_)
    : QObject(parent_), parent(parent_), fileIOGUI(parent_, QStringLiteral("txt"))
{
    // Results may also go to a spreadsheet; "All Files" stays last.
    fileIOGUI.filters.insert(1, TableExport::csvFilter());
    // The positions count on the insertion before: a list of text and all files becomes text, CSV,
    // XLSX, all files.
    fileIOGUI.filters.insert(2, TableExport::xlsxFilter());
    manifestIOGUI.filters = QStringList{QStringLiteral("JSON (*.json)"), QStringLiteral("All Files (*.*)")};
}

// Looked up by object name at each call, so renaming the widget would make this null; callers
// check for that.
QTabWidget *SaveResultsActions::tabWidget() const
{
    return parent ? parent->findChild<QTabWidget *>(QStringLiteral("tabWidgetResults")) : nullptr;
}

Results *SaveResultsActions::resultsOfTab(int tabIndex) const
{
    QTabWidget *tabs = tabWidget();
    QWidget *page = tabs ? tabs->widget(tabIndex) : nullptr;
    if (!page)
        return nullptr;
    // The page itself is tried first because findChild searches only below it.
    if (auto *results = qobject_cast<Results *>(page))
        return results;
    return page->findChild<Results *>();
}

QString SaveResultsActions::tableOfTab(int tabIndex) const
{
    if (tabIndex == 0)
        return QStringLiteral("results");
    Results *results = resultsOfTab(tabIndex);
    // A tab without a result panel falls back to the main table's name.
    return results ? results->table : QStringLiteral("results");
}

// "results0" gives 1 and "results12" gives 13; "results", "resultsx" and "results-1" all give 0,
// the number that stands for the main table.
int SaveResultsActions::slotNumberOfTable(const QString &table)
{
    const QString prefix = QStringLiteral("results");
    if (!table.startsWith(prefix) || table.size() == prefix.size())
        return 0;
    bool ok = false;
    const int index = table.midRef(prefix.size()).toInt(&ok);
    return ok && index >= 0 ? index + 1 : 0;
}

int SaveResultsActions::slotNumberOfTab(int tabIndex) const
{
    // Also covers -1, the index a tab widget reports when it has no current page.
    if (tabIndex <= 0)
        return 0;
    return slotNumberOfTable(tableOfTab(tabIndex));
}

QString SaveResultsActions::get_default_file_name(const QString &maxResults, int slotNumber) const
{
    // Any value other than "all" counts as a row limit: slot 2 with "50" gives
    // "quorvel_slot_2_display_results.txt".
    const bool all = maxResults == QLatin1String("all");
    if (slotNumber == 0)
        return all ? QStringLiteral("quorvel_gram_all_results.txt")
                   : QStringLiteral("quorvel_gram_display_results.txt");
    return (all ? QStringLiteral("quorvel_slot_%1_all_results.txt")
                : QStringLiteral("quorvel_slot_%1_display_results.txt"))
        .arg(slotNumber);
}

void SaveResultsActions::saveResults(int tabIndex, const QString &startFolder, const QString &maxResults)
{
    // The table is taken now, from the tab on which the save was asked: a task that ends while the
    // dialog is open may rebuild the tabs.
    const QString table = tableOfTab(tabIndex);
    // The slot number comes from the table name already taken, so the proposed name and the
    // emitted table agree.
    const QString proposed = get_default_file_name(maxResults, slotNumberOfTable(table));
    const auto [path, filter] =
        fileIOGUI.saveFile(parent, QStringLiteral("Save as"), dialogFolder(startFolder), proposed);
    if (path.isEmpty())
        return;
    lastFolder = QFileInfo(path).absolutePath();
    QTabWidget *tabs = tabWidget();
    const QString tabText = tabs ? tabs->tabText(tabIndex) : QString();
    emit saveRequested(path, maxResults, table, TableExport::formatOf(filter, path), TableExport::sheetName(tabText));
}

// The box is modal: the call returns only once the user has closed it.
void SaveResultsActions::showSaveError(const QString &message)
{
    QMessageBox::warning(parent, QStringLiteral("File Saving Error"), message);
}

void SaveResultsActions::showSaveNote(const QString &message)
{
    QMessageBox::information(parent, QStringLiteral("Rows Left Out"), message);
}

// Has its own filter list but shares the last folder with the other saves, so each kind of save
// moves the starting place of the next.
void SaveResultsActions::saveManifest(const QString &startFolder)
{
    const QString path = manifestIOGUI
                             .saveFile(parent, QStringLiteral("Save Run Manifest As"), dialogFolder(startFolder),
                                       QStringLiteral("quorvel_run_manifest.json"))
                             .first;
    if (path.isEmpty())
        return;
    lastFolder = QFileInfo(path).absolutePath();
    emit manifestRequested(path);
}

QString SaveResultsActions::askSavePath(const QString &startFolder, const QString &proposedName)
{
    const QString path =
        fileIOGUI.saveFile(parent, QStringLiteral("Save as"), dialogFolder(startFolder), proposedName).first;
    // Cancelling keeps the earlier folder. Nothing is written here: the caller gets the path and
    // does the saving.
    if (!path.isEmpty())
        lastFolder = QFileInfo(path).absolutePath();
    return path;
}

QString SaveResultsActions::dialogFolder(const QString &startFolder) const
{
    // absolutePath() normally gives no final slash, so one is added to mark a folder: "/data/out"
    // becomes "/data/out/". startFolder is passed on as it came.
    return lastFolder.isEmpty() ? startFolder : QDir::cleanPath(lastFolder) + QLatin1Char('/');
}
