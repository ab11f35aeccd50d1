// The four corpus commands of the File menu: Open File(s), Open Dir, Close File(s), Close All Files.
// Each changes the corpus list, then resets the main window and (re)indexes the corpus.
#pragma once

#include "helper_FileIOGUI.h"

#include <QObject>

class CorpusList;
class MainWindow;

class FileMenuActions : public QObject
{
    Q_OBJECT
public:
    explicit FileMenuActions(MainWindow *parent);

    void openFiles(CorpusList *listWidget, const QString &cwd);
    void openDir(CorpusList *listWidget, const QString &cwd);
    void closeFiles(CorpusList *listWidget);
    void closeAllFiles(CorpusList *listWidget);

    MainWindow *parent;
    FileIOGUI fileIOGUI;
};
