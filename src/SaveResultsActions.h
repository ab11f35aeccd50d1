// The two save commands of the File menu: proposes a file name for the current result tab, asks
// for the path and asks for the save by a signal, which the main window runs as a background task.
#pragma once

#include "helpers/RunInputs.h"
#include "helpers/helper_FileIOGUI.h"

#include <QObject>
#include <QString>

class QMainWindow;
class QTabWidget;
class Results;

class SaveResultsActions : public QObject
{
    Q_OBJECT
public:
    // Reaches the main window only through Qt's object model: its tab widget "tabWidgetResults",
    // whose pages are result panels.
    explicit SaveResultsActions(QMainWindow *parent);

    // Takes the table of the tab, proposes the name for its slot, shows the save dialog on the
    // folder of the last save (startFolder before the first) and, unless it is cancelled, emits
    // saveRequested.
    void saveResults(int tabIndex, const QString &startFolder, const QString &maxResults);
    // "quorvel_gram_all_results.txt" and the like, by the row limit and the slot number (0: main).
    QString get_default_file_name(const QString &maxResults, int slotNumber) const;

    // The result panel of a tab (the page itself or a panel inside it); null when there is none.
    Results *resultsOfTab(int tabIndex) const;
    // The table that a tab shows: "results" for the main tab, results<n-1> for the tab of slot n.
    QString tableOfTab(int tabIndex) const;
    // 0 for the main tab; n for the tab whose panel shows results<n-1>, whatever its index.
    int slotNumberOfTab(int tabIndex) const;
    // n + 1 for a table named results<n>; 0 for any other name.
    static int slotNumberOfTable(const QString &table);

    // Tells the user that a save could not write its file; the main window calls it with the
    // failure text of its save task.
    void showSaveError(const QString &message);
    // Tells the user what a save that succeeded left out (rows past an Excel sheet's end).
    void showSaveNote(const QString &message);
    // Shows the save dialog for the run manifest on the folder of the last save and, unless it is
    // cancelled, emits manifestRequested.
    void saveManifest(const QString &startFolder);

    // Shows the save dialog on the folder of the last save (startFolder before the first), proposing
    // proposedName; the path chosen, whose folder is the last one from then on, or empty when the
    // dialog was cancelled.
    QString askSavePath(const QString &startFolder, const QString &proposedName);

    QMainWindow *parent;
    FileIOGUI fileIOGUI;
    FileIOGUI manifestIOGUI;

signals:
    // The user chose path: save table, cut to maxResults ("all" or a row count), there, in format
    // (a workbook's sheet named sheetName, after the tab).
    void saveRequested(const QString &path, const QString &maxResults, const QString &table, ExportFormat format,
                       const QString &sheetName);
    // The user chose path for the run manifest.
    void manifestRequested(const QString &path);

private:
    QTabWidget *tabWidget() const;
    // The folder the save dialog opens on: that of the last save, else startFolder.
    QString dialogFolder(const QString &startFolder) const;

    // The folder of the file last saved to while the program runs (empty before).
    QString lastFolder;
};
