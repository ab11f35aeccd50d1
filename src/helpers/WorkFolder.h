// The folder of the working files: held by one process at a time through a lock file, and made
// usable at the start of a run, where damaged scratch files are replaced and the temporary files of
// a run that was killed are removed.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

class WorkFolder
{
public:
    enum class Hold { Held, InUse, Unavailable };

    explicit WorkFolder(const QString &folder);

    // Takes the folder for this process until it ends. InUse: a running process holds it (a lock
    // left by one that has ended is taken over); Unavailable: no lock file can be made there (the
    // start-up then says why the working files cannot be written).
    Hold hold();
    QString path() const { return folder_; }

    // The start of a run in a held folder: the results database at databasePath and the working
    // store at storePath are replaced when damaged, and the temporary files left in the folder and
    // in tempFolder removed. Gives one line for the user per replaced file.
    QStringList prepare(const QString &databasePath, const QString &storePath, const QString &tempFolder) const;

    // Why a file is no usable results database or working store; empty when it is one or does not
    // exist.
    static QString databaseDamage(const QString &path);
    static QString storeDamage(const QString &path);
    // Empties the results database at path in place when it is damaged, so that connections that
    // others hold on it see an empty, usable database; true when it did.
    static bool emptyIfDamaged(const QString &databasePath);

    // What the user is told when the results database cannot be opened at start: the database's
    // reason and, when the folder of the working files cannot be written to, that folder and why.
    static QString startupFailureText(const QString &databasePath, const QString &databaseError);
    // Why the process could not move into its working folder at start (a start-up error).
    static QString workingFolderFailureText(const QString &folder);

private:
    QString folder_;
    QLockFile lock_;
};
