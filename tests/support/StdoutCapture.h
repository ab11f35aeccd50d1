// Collects what the code under test writes to standard output (or, when asked, standard error) while
// the capture is alive, at the level of the file descriptor, so printf, std::cout and Qt's own
// writes are all caught.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>

class StdoutCapture
{
public:
    // stream: stdout or stderr.
    explicit StdoutCapture(std::FILE *stream = stdout);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // The bytes written so far; the capture ends.
    QByteArray bytes();
    // The lines written so far, without the final line end; the capture ends.
    QStringList lines();

private:
    void restore();

    std::FILE *stream_;
    QTemporaryFile file_;
    int saved_ = -1;
};
