// The indexer's line splitter (see LineReader.h).
#include "LineReader.h"

#include <QFile>

namespace {
constexpr qint64 kReadBlock = 1 << 20;
}

bool LineReader::next(QByteArray &line)
{
    for (;;) {
        const char *data = buffer_.constData();
        const int size = buffer_.size();
        int i = pos_;
        while (i < size && data[i] != '\n' && data[i] != '\r')
            ++i;
        if (i < size && (data[i] == '\n' || i + 1 < size || atEnd_)) {
            line = QByteArray(data + pos_, i - pos_);
            line.append('\n');
            pos_ = i + 1;
            if (data[i] == '\r' && pos_ < size && data[pos_] == '\n')
                ++pos_;
            return true;
        }
        if (atEnd_) {
            if (pos_ >= size)
                return false;
            line = QByteArray(data + pos_, size - pos_);
            pos_ = size;
            return true;
        }
        // Either no line end in the block or a CR as its last byte (a CR LF may straddle blocks).
        refill();
        if (failed_)
            return false;
    }
}

void LineReader::refill()
{
    buffer_.remove(0, pos_);
    pos_ = 0;
    const int old = buffer_.size();
    buffer_.resize(old + int(kReadBlock));
    const qint64 got = file_.read(buffer_.data() + old, kReadBlock);
    if (got < 0) {
        failed_ = true;
        buffer_.resize(old);
        return;
    }
    buffer_.resize(old + int(got));
    if (got == 0)
        atEnd_ = true;
}
