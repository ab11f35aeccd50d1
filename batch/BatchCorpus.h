// The corpus list of a batch run: the PATH arguments taken as the corpus list takes files (accepted
// extensions) and as Open Dir walks folders, without duplicates and in the list's natural order.
#pragma once

#include <QString>
#include <QStringList>

#include "helpers/helper_FileIO.h"

#include <vector>

class BatchCorpus
{
public:
    // paths: files and folders as given on the command line; relative ones are taken from the
    // current folder. Files are listed by their canonical paths (links and ".." resolved by the
    // system, absolute as the dialogs give them), so that each file is counted once.
    static BatchCorpus collect(const QStringList &paths, const QStringList &validExtensions);

    QStringList files;   // the corpus list; position = file id
    QStringList skipped; // files given by name whose extension the corpus list does not take
    QString error;       // a path that cannot be read, with the reason; empty when all could be
    // Entries with a corpus file's name that a folder walk passed over (named pipes, devices), with why.
    std::vector<FileIO::FileWalk::Skipped> passedOver;
    // Sub-folders (or entries) that could not be read, with the system's reason: their files are missing.
    std::vector<FileIO::FileWalk::Skipped> unreadableFolders;

private:
    void walk(const QString &folder, QStringList &found);
};
