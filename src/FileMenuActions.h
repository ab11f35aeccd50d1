// The four corpus commands of the File menu: Open File(s), Open Dir, Close File(s), Close All Files.
// Each changes the corpus list and says so by its signals (a cancelled dialog changes nothing); the main window, which
// connects them, waits for a running task before the change and resets and (re)indexes after it.
#pragma once

#include "helpers/helper_FileIOGUI.h"

#include <QObject>

class CorpusList;
class QWidget;

class FileMenuActions : public QObject
{
    Q_OBJECT
public:
    // parent: the dialogs' parent, and this object's.
    explicit FileMenuActions(QWidget *parent);

    void openFiles(CorpusList *listWidget, const QString &cwd);
    void openDir(CorpusList *listWidget, const QString &cwd);
    void closeFiles(CorpusList *listWidget);
    void closeAllFiles(CorpusList *listWidget);
    // Paths given without a dialog (the command line): a folder is added as Open Dir adds it, any
    // other path as Open File(s)... adds a file.
    void openGivenPaths(CorpusList *listWidget, const QStringList &paths);

    // Where the open dialogs start: the folder last used to open files or a folder while the
    // program runs, else cwd.
    QString startFolder(const QString &cwd) const;

    QWidget *parent;
    FileIOGUI fileIOGUI;
    // The folder of the files last opened, or the folder last chosen in Open Dir.
    QString lastFolder;

signals:
    // The corpus list is about to change (after the dialog, before the list is touched). A running
    // task may read the list: connect directly, so that the change waits for whatever the slot does.
    void corpusAboutToChange();
    // The list changed and holds files: reset and index again. A cancelled open dialog emits nothing.
    void corpusChanged();
    // The list was emptied: reset only; there is nothing to index.
    void corpusEmptied();
};
