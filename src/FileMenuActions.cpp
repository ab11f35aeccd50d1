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
    emit corpusAboutToChange();
    if (!files.isEmpty())
        listWidget->addFiles(files);
    // Also after a cancelled dialog: the display is reset and the list indexed again.
    emit corpusChanged();
}

void FileMenuActions::openDir(CorpusList *listWidget, const QString &cwd)
{
    const auto files = fileIOGUI.openDir(parent, QStringLiteral("Open Directory"), cwd);
    emit corpusAboutToChange();
    if (files && !files->isEmpty())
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
