// File helpers without a user interface: the natural order in which dialog results are listed, and
// the recursive walk of a folder that Open Dir uses.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class FileIO
{
public:
    // A top-down walk over the files below one folder, produced one path at a time.
    class FileWalk
    {
    public:
        // What the walk passed over and why: a folder that cannot be listed, an entry that cannot
        // be looked at or whose name is not valid in the system's encoding (shown by its bytes;
        // unread: what they hold is missing from the walk), or an entry that is
        // neither a regular file (or a link to one) nor a folder, such as a named pipe or a
        // device, which reading might never finish.
        struct Skipped
        {
            QString path;
            QString reason;
            bool unread = false;
        };

        explicit FileWalk(const QString &dname);
        // The next file's path (its folder joined with its name); false when the walk is done.
        bool next(QString &path);
        // Everything that is left, in walk order.
        QStringList remaining();
        // What was passed over so far, in walk order.
        const std::vector<Skipped> &skipped() const { return skipped_; }

    private:
        void enterFolder(const QString &folder);

        std::vector<Skipped> skipped_;

        std::vector<QString> pendingFolders_; // a stack: the next folder to enter is at the back
        QStringList files_;                   // files of the folder being listed
        int nextFile_ = 0;
    };

    // The same texts in natural order: digit runs (ASCII 0-9) compare by value, the text between
    // them by its full Unicode lower-case form and then code point; equal keys keep their order.
    QStringList natural_sort(const QStringList &mylist) const;

    // The files in dname and in all its sub-folders, folder before sub-folders, each folder's files
    // in the order the file system lists them. Only regular files and links to them are files;
    // other entries are named in skipped(). Links to folders are not followed; folders that cannot
    // be listed are named in skipped() with the system's reason.
    FileWalk walkFilePaths(const QString &dname) const;

    // folder joined with name by one '/', unless folder already ends in a separator.
    static QString joinPath(const QString &folder, const QString &name);

    // The file of files that path is or resolves to (through links, "..", or as another name of the
    // same file), or the empty text when it is none of them or does not exist. An output that is a
    // corpus file would destroy the corpus.
    static QString sameFileAmong(const QString &path, const QStringList &files);

    // bytes (a name the system's encoding cannot give as text) for a message: printable ASCII and
    // valid UTF-8 as they are, every other byte as \xNN.
    static QString shownBytes(const QByteArray &bytes);

    // The reason for not reading path as a corpus file when it exists but is no regular file (nor
    // a link to one) and no folder: a named pipe, a socket or a device. Empty otherwise.
    static QString specialFileReason(const QString &path);
};

// What a list shows for each of paths so that files of one name in different folders can be told
// apart: the shortest run of trailing components ('/'-separated, cleaned) that no other of the
// paths ends with, at least the file name; the whole path where no shorter tail is unique. Equal
// paths are one file and get the same text. One text per path, in the order given.
QStringList distinctPathTails(const QStringList &paths);
