// Whole-or-nothing writes of the user's files (see AtomicSave.h).
#include "helpers/AtomicSave.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace {

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A device or a pipe cannot be replaced by a file: it is written as it is.
bool isSpecialFile(const QFileInfo &info)
{
    return info.exists() && !info.isFile() && !info.isDir();
}

// The file a save replaces: the file a link points to, as QSaveFile does.
QString replacedPath(const QString &target)
{
    const QFileInfo info(target);
    const QString resolved = info.isSymLink() ? info.canonicalFilePath() : QString();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

// Renames from over to, in one step; the empty text, or the system's reason.
QString replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()), reinterpret_cast<const wchar_t *>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QString();
    return QStringLiteral("the file could not be replaced (error %1)").arg(GetLastError());
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    return systemReason(errno);
#endif
}

// Makes a new empty file beside target, with the permissions a new file gets; its path, or the
// empty text with reason.
QString makeSibling(const QString &target, QString &reason)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() % 0xFFFFFFu, 6,
                                                                16, QLatin1Char('0'));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!QFileInfo::exists(path)) {
            reason = file.errorString();
            return QString();
        }
    }
    reason = systemReason(EEXIST);
    return QString();
}

} // namespace

// Writes every block whole, or fails with the reason; QFile keeps none for a write that stopped
// part-way (a disk that fills up), so the rest is tried once more, which then gives it.
class AtomicSave::WholeWrites : public QIODevice
{
public:
    explicit WholeWrites(QFileDevice &file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool failed() const { return failed_; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (failed_)
            return -1;
        qint64 done = 0;
        while (done < length) {
            errno = 0;
            const qint64 written = file_.write(data + done, length - done);
            if (written <= 0) {
                const int code = errno;
                const bool qtKnows = file_.error() != QFileDevice::NoError || code == 0;
                setErrorString(qtKnows ? file_.errorString() : systemReason(code));
                failed_ = true;
                return -1;
            }
            done += written;
        }
        return length;
    }

private:
    QFileDevice &file_;
    bool failed_ = false;
};

AtomicSave::AtomicSave(const QString &target) : target_(target) {}

AtomicSave::~AtomicSave()
{
    device_.reset();
    file_.reset();
}

bool AtomicSave::open()
{
    error_.clear();
    const QFileInfo info(target_);
    if (info.isDir()) { // the system's words, not QSaveFile's
        error_ = systemReason(EISDIR);
        return false;
    }
    if (isSpecialFile(info))
        file_ = std::make_unique<QFile>(target_);
    else
        file_ = std::make_unique<QSaveFile>(target_);
    // Unbuffered: a failed write is seen at once, with its reason, not later in a flush.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error_ = file_->errorString();
        file_.reset();
        return false;
    }
    device_ = std::make_unique<WholeWrites>(*file_);
    return true;
}

QIODevice &AtomicSave::device()
{
    return *device_;
}

bool AtomicSave::commit()
{
    if (!file_) {
        error_ = systemReason(EBADF);
        return false;
    }
    auto *save = qobject_cast<QSaveFile *>(file_.get());
    if (device_->failed()) {
        error_ = device_->errorString();
        device_.reset();
        file_.reset(); // removes the temporary file
        return false;
    }
    if (!save) {
        file_->close();
        return true;
    }
#ifndef Q_OS_WIN
    // On the disk before it replaces the earlier file: a power cut then leaves one or the other.
    if (::fsync(save->handle()) != 0 && errno != EINVAL) {
        error_ = systemReason(errno);
        file_.reset();
        return false;
    }
#endif
    if (!save->commit()) {
        error_ = save->errorString();
        return false;
    }
    return true;
}

QString AtomicSave::errorString() const
{
    return error_;
}

bool AtomicSave::writeThroughPath(const QString &target, const std::function<QString(const QString &path)> &writer,
                                  QString &reason)
{
    const QFileInfo info(target);
    if (isSpecialFile(info)) {
        reason = writer(target);
        return reason.isEmpty();
    }
    if (info.isDir()) {
        reason = systemReason(EISDIR);
        return false;
    }
    const QString replaced = replacedPath(target);
    const QString temporary = makeSibling(replaced, reason);
    if (temporary.isEmpty())
        return false;
    reason = writer(temporary);
    if (reason.isEmpty() && info.exists())
        QFile::setPermissions(temporary, QFileInfo(replaced).permissions());
    if (reason.isEmpty())
        reason = replaceFile(temporary, replaced);
    if (reason.isEmpty())
        return true;
    QFile::remove(temporary);
    return false;
}
