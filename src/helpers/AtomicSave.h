// Writes a file the user asked for whole or not at all: the new content goes to a temporary file
// beside the target, which replaces the target only once it is complete. On any failure the earlier
// file stays as it was, no temporary file is left, and the reason is the system's own ("No space
// left on device", "Permission denied").
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class QFileDevice;

class AtomicSave
{
public:
    explicit AtomicSave(const QString &target);
    ~AtomicSave(); // a save not committed is abandoned: its temporary file is removed
    AtomicSave(const AtomicSave &) = delete;
    AtomicSave &operator=(const AtomicSave &) = delete;

    // For a writer that streams: opens the temporary file; false with errorString() when it cannot
    // be made. An existing target that is no regular file (a device, a pipe) is written directly.
    bool open();
    // Where the writer writes, after a successful open(). Every write is written whole or fails with
    // the system's reason, also when the writer does not check for short writes (QTextStream).
    QIODevice &device();
    // Puts the written file in the target's place; false with errorString() when any write or the
    // replacement failed (the target is then untouched).
    bool commit();

    // For a writer that takes a file name: writer writes the file at the path it is given (a new
    // name in the target's folder) and returns the empty text, or the reason of its failure. The
    // file then replaces target. False with reason when the writer or the replacement failed.
    static bool writeThroughPath(const QString &target, const std::function<QString(const QString &path)> &writer,
                                 QString &reason);

    // The reason of the last failure.
    QString errorString() const;

private:
    class WholeWrites;
    QString target_;
    std::unique_ptr<QFileDevice> file_;
    std::unique_ptr<WholeWrites> device_;
    QString error_;
};
