// The program's file dialogs: opening text files, choosing a folder whose text files are taken,
// and naming a file to save, each with the program's file-type filters.
#pragma once

#include "helpers/helper_FileIO.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

class FileIOGUI
{
public:
    // What a dialog is asked for; tests answer it through setChooser instead of a real dialog.
    struct DialogRequest
    {
        enum Kind { OpenFiles, OpenDir, SaveFile };
        Kind kind = OpenFiles;
        QWidget *parent = nullptr;
        QString caption;
        QString startPath; // folder, or folder joined with the proposed name
        QString filter;    // the filters joined by ";;" (empty for the folder dialog)
    };
    // What the user chose: the paths (empty on cancel) and, for a save, the selected filter.
    struct DialogAnswer
    {
        QStringList paths;
        QString selectedFilter;
    };
    using Chooser = std::function<DialogAnswer(const DialogRequest &)>;

    explicit FileIOGUI(QWidget *parent = nullptr, const QString &fileType = QStringLiteral("txt"));

    void setFileType(const QString &fileType);

    // Existing files chosen in the multi-file dialog, naturally sorted; empty on cancel.
    QStringList openFiles(QWidget *parent, const QString &caption, const QString &directory);
    // The text files below the folder chosen in the folder dialog, naturally sorted; absent when
    // the dialog is cancelled or the chosen folder does not exist.
    std::optional<QStringList> openDir(QWidget *parent, const QString &windowLabel, const QString &directory,
                                       const QString &fileName = QStringLiteral("import"));
    // The path (empty on cancel) and the filter chosen in the save dialog, which opens on directory
    // joined with the proposed fileName.
    std::pair<QString, QString> saveFile(QWidget *parent, const QString &caption, const QString &directory,
                                         const QString &fileName = QStringLiteral("export"));

    // The part of openDir after the dialog: absent when dname does not exist, else the files below
    // it whose extension is exactly one of ext, naturally sorted. What the walk had to leave out is
    // kept in leftOut.
    std::optional<QStringList> textFilesBelow(const QString &dname);
    // Whether a path's extension (the last component from its last dot; leading dots of the
    // component do not count) is exactly one of ext.
    bool hasWantedExtension(const QString &path) const;

    // Where the first dialog of a run starts: the user's documents folder, or the home folder when
    // there is none; with a final separator, as the dialogs take a folder.
    static QString firstFolder();

    // Replaces the real dialogs (an empty chooser restores them).
    static void setChooser(Chooser chooser);

    QString fileType;
    // The folder last chosen in the folder dialog (empty until one is chosen).
    QString chosenFolder;
    // What the last openDir left out, naturally sorted, each as "path (reason)": folders that could
    // not be listed, names not valid in the system's encoding (by their bytes), and entries with a
    // wanted extension that are no regular files.
    QStringList leftOut;
    QStringList filters;
    QStringList ext;
    FileIO fileIO;

private:
    static DialogAnswer ask(const DialogRequest &request);
};
