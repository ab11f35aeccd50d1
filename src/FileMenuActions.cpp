// The corpus commands of the File menu (see FileMenuActions.h).
#include "FileMenuActions.h"

#include "widgetCorpusList.h"

#include <QWidget>

FileMenuActions::FileMenuActions(QWidget *parent_)
    : QObject(parent_), parent(parent_), fileIOGUI(parent_, QStringLiteral("txt"))
{}

void FileMenuActions::openFiles(CorpusList *listWidget, const QString &cwd)
{
    const QStringList files = fileIOGUI.openFiles(parent, QStringLiteral("Open Files"), cwd);
    // A cancelled dialog changes nothing: the results on screen and the index stay.
    if (files.isEmpty())
        return;
    emit corpusAboutToChange();
    listWidget->addFiles(files);
    emit corpusChanged();
}

void FileMenuActions::openDir(CorpusList *listWidget, const QString &cwd)
{
    const auto files = fileIOGUI.openDir(parent, QStringLiteral("Open Directory"), cwd);
    // Cancelled, or a folder without text files: nothing to add, so nothing changes.
    if (!files || files->isEmpty())
        return;
    emit corpusAboutToChange();
    listWidget->addFiles(*files);
    emit corpusChanged();
}

void FileMenuActions::closeFiles(CorpusList *listWidget)
{
    emit corpusAboutToChange();
    listWidget->closeFiles();
    if (listWidget->getCorpusSize() > 0)
        emit corpusChanged();
    else
        emit corpusEmptied();
}

void FileMenuActions::closeAllFiles(CorpusList *listWidget)
{
    emit corpusAboutToChange();
    listWidget->closeAllFiles();
    emit corpusEmptied();
}
