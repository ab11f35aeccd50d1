// The corpus commands of the File menu (see FileMenuActions.h).
#include "FileMenuActions.h"

#include "widgetCorpusList.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

FileMenuActions::FileMenuActions(QWidget *parent_)
    : QObject(parent_), parent(parent_), fileIOGUI(parent_, QStringLiteral("txt"))
{}

void FileMenuActions::openFiles(CorpusList *listWidget, const QString &cwd)
{
    const QStringList files = fileIOGUI.openFiles(parent, QStringLiteral("Open Files"), startFolder(cwd));
    // A cancelled dialog changes nothing: the results on screen and the index stay.
    if (files.isEmpty())
        return;
    lastFolder = QFileInfo(files.first()).absolutePath();
    emit corpusAboutToChange();
    listWidget->addFiles(files);
    emit corpusChanged();
}

void FileMenuActions::openDir(CorpusList *listWidget, const QString &cwd)
{
    const auto files = fileIOGUI.openDir(parent, QStringLiteral("Open Directory"), startFolder(cwd));
    if (files)
        lastFolder = fileIOGUI.chosenFolder;
    // Nothing is left out in silence: the user learns which folders and names the corpus lacks.
    if (files && !fileIOGUI.leftOut.isEmpty())
        QMessageBox::warning(parent, QStringLiteral("Open Directory"),
                             QStringLiteral("The following folders and files could not be read and were left out:\n") +
                                 fileIOGUI.leftOut.join(QLatin1Char('\n')),
                             QMessageBox::Ok);
    // Cancelled, or a folder without text files: nothing to add, so nothing changes.
    if (!files || files->isEmpty())
        return;
    emit corpusAboutToChange();
    listWidget->addFiles(*files, fileIOGUI.chosenFolder);
    emit corpusChanged();
}

void FileMenuActions::openGivenPaths(CorpusList *listWidget, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    emit corpusAboutToChange();
    QStringList files;
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir())
            files << path;
        else if (const auto below = fileIOGUI.textFilesBelow(path))
            listWidget->addFiles(*below, path);
    }
    if (!files.isEmpty())
        listWidget->addFiles(files);
    emit corpusChanged();
}

QString FileMenuActions::startFolder(const QString &cwd) const
{
    if (lastFolder.isEmpty())
        return cwd;
    // The dialogs take a folder with a final separator, as the program's folder is given.
    return QDir::cleanPath(lastFolder) + QLatin1Char('/');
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
