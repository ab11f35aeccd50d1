// The indexer's line splitter (see LineReader.h).
#include "engine/LineReader.h"

#include "helpers/StopFlag.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/stat.h>
#endif

namespace {

bool isPipe(const QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat info;
    return file.handle() >= 0 && fstat(file.handle(), &info) == 0 && S_ISFIFO(info.st_mode);
#else
    (void)file;
    return false;
#endif
}

} // namespace

LineReader::LineReader(QFile &file, qint64 lineLimit, qint64 block)
    : file_(file), lineLimit_(std::clamp<qint64>(lineLimit, 1, kDefaultLineLimit)),
      block_(std::clamp<qint64>(block, 1, kDefaultBlock)), pipe_(isPipe(file))
{}

void LineReader::waitForBytes() const
{
#ifdef Q_OS_UNIX
    // A named pipe gives its bytes when its writer sends them, which may be never: wait in short
    // slices, so that a stop of the task is seen meanwhile.
    pollfd wanted{file_.handle(), POLLIN, 0};
    for (;;) {
        StopFlag::throwIfStopped();
        const int ready = poll(&wanted, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
    }
#endif
}

bool LineReader::next(QByteArray &line)
{
    for (;;) {
        const char *data = buffer_.constData();
        const qint64 size = buffer_.size();
        // Only the bytes not yet looked at are searched, so a long line costs linear time.
        qint64 i = scan_;
        while (i < size && data[i] != '\n' && data[i] != '\r')
            ++i;
        scan_ = i;
        if (i - pos_ > lineLimit_)
            return fail(QStringLiteral("line %1 is longer than %2 bytes").arg(lineNumber_ + 1).arg(lineLimit_));
        if (i < size && (data[i] == '\n' || i + 1 < size || atEnd_)) {
            line = QByteArray(data + pos_, int(i - pos_));
            line.append('\n');
            lineStart_ = bufferStart_ + pos_;
            pos_ = i + 1;
            if (data[i] == '\r' && pos_ < size && data[pos_] == '\n')
                ++pos_;
            scan_ = pos_;
            ++lineNumber_;
            return true;
        }
        if (atEnd_) {
            if (pos_ >= size)
                return false;
            line = QByteArray(data + pos_, int(size - pos_));
            lineStart_ = bufferStart_ + pos_;
            pos_ = size;
            scan_ = size;
            ++lineNumber_;
            return true;
        }
        // Either no line end in the block or a CR as its last byte (a CR LF may straddle blocks).
        if (!refill())
            return false;
    }
}

bool LineReader::fail(const QString &reason)
{
    failed_ = true;
    error_ = reason;
    return false;
}

bool LineReader::refill()
{
    // The line read so far moves to the front; the buffer never holds more than the line limit
    // and one block, so its size stays well inside what a byte array can hold.
    const qint64 kept = buffer_.size() - pos_;
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.constData() + pos_, std::size_t(kept));
        buffer_.resize(int(kept));
        scan_ -= pos_;
        bufferStart_ += pos_;
        pos_ = 0;
    }
    buffer_.resize(int(kept + block_));
    if (pipe_)
        waitForBytes();
    const qint64 got = file_.read(buffer_.data() + kept, block_);
    if (got < 0) {
        buffer_.resize(int(kept));
        return fail(file_.errorString());
    }
    buffer_.resize(int(kept + got));
    if (got == 0)
        atEnd_ = true;
    return true;
}
