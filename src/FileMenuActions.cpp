#include "FileMenuActions.h"

#include "MainWindow.h"
#include "widgetCorpusList.h"

FileMenuActions::FileMenuActions(MainWindow *parent_)
    : QObject(parent_), parent(parent_), fileIOGUI(parent_, QStringLiteral("txt"))
{
}

void FileMenuActions::openFiles(CorpusList *listWidget, const QString &cwd)
{
    const QStringList files = fileIOGUI.openFiles(parent, QStringLiteral("Open Files"), cwd);
    // The corpus list is read by a running indexing task: change it only once that task has ended.
    parent->waitForTask();
    if (!files.isEmpty())
        listWidget->addFiles(files);
    parent->reset_mainwindow();
    parent->start_load_corpus();
}

void FileMenuActions::openDir(CorpusList *listWidget, const QString &cwd)
{
    const auto files = fileIOGUI.openDir(parent, QStringLiteral("Open Directory"), cwd);
    parent->waitForTask();
    if (files && !files->isEmpty())
        listWidget->addFiles(*files);
    parent->reset_mainwindow();
    parent->start_load_corpus();
}

void FileMenuActions::closeFiles(CorpusList *listWidget)
{
    parent->waitForTask();
    listWidget->closeFiles();
    parent->reset_mainwindow();
    if (listWidget->getCorpusSize() > 0)
        parent->start_load_corpus();
}

void FileMenuActions::closeAllFiles(CorpusList *listWidget)
{
    parent->waitForTask();
    listWidget->closeAllFiles();
    parent->reset_mainwindow();
}
