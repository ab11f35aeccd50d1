// Splits a corpus file into lines for the indexer. Each of LF, CR LF and CR ends a line and is given
// back as one LF at the end of the line; the last line may have none. Only a block of the file is
// held at a time, so a file of any size is read in bounded memory.
#pragma once

#include <QByteArray>

class QFile;

class LineReader
{
public:
    explicit LineReader(QFile &file) : file_(file) {}

    // The next line with its LF, or false at the end of the file or on a read failure (failed()).
    bool next(QByteArray &line);
    bool failed() const { return failed_; }

private:
    void refill();

    QFile &file_;
    QByteArray buffer_;
    int pos_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};
