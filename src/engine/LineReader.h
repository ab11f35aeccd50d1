// Splits a corpus file into lines for the indexer. Each of LF, CR LF and CR ends a line and is given
// back as one LF at the end of the line; the last line may have none. Only a block of the file and
// the line being read are held at a time, and a line may take at most a set number of bytes, so a
// file of any size is read in bounded memory and in time linear in its size. A named pipe is read as
// its bytes come, and a stop of the task is seen while it waits for them.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

class LineReader
{
public:
    // The longest line taken by default: 1 GiB, far beyond any text line, well within the sizes
    // that a byte array and the tokenizer hold.
    static constexpr qint64 kDefaultLineLimit = qint64(1) << 30;
    static constexpr qint64 kDefaultBlock = qint64(1) << 20;

    // lineLimit: the most bytes one line may have, its line end not counted; block: the bytes asked
    // of the file at a time. Both may be smaller (in tests), never larger than the defaults.
    explicit LineReader(QFile &file, qint64 lineLimit = kDefaultLineLimit, qint64 block = kDefaultBlock);

    // The next line with its LF, or false at the end of the file, on a read failure or at a line
    // longer than the limit (failed(), errorString()).
    bool next(QByteArray &line);
    // The byte offset in the file of the line last given back.
    qint64 lineStart() const { return lineStart_; }
    bool failed() const { return failed_; }
    // Why the reading stopped early: the file's own error, or the line that is too long.
    QString errorString() const { return error_; }

private:
    bool refill();
    // Waits until a pipe has bytes or has ended; throws StopFlag::Stopped when the task is to stop.
    void waitForBytes() const;
    bool fail(const QString &reason);

    QFile &file_;
    const qint64 lineLimit_;
    const qint64 block_;
    const bool pipe_;
    QByteArray buffer_;
    qint64 pos_ = 0;  // start of the line being read
    qint64 scan_ = 0; // bytes from pos_ on already known to hold no line end
    qint64 lineNumber_ = 0;
    qint64 bufferStart_ = 0; // file offset of the buffer's first byte
    qint64 lineStart_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    QString error_;
};
