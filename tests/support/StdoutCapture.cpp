// Capture of a standard stream through a temporary file put in place of its descriptor.
#include "support/StdoutCapture.h"

#include <QFile>

#include <unistd.h>

// Points the stream's descriptor at a temporary file and later puts the saved duplicate back
// through restore(), which bytes(), lines() and the destructor share. Flushing before each switch
// sends buffered text to the side it was written for. A negative saved_ means nothing is
// redirected, so a second restore() does nothing.
StdoutCapture::StdoutCapture(std::FILE *stream) : stream_(stream)
{
    if (!file_.open()) {
        qWarning("no temporary file for the capture: %s", qPrintable(file_.errorString()));
        return;
    }
    std::fflush(stream_);
    saved_ = dup(fileno(stream_));
    dup2(file_.handle(), fileno(stream_));
}

StdoutCapture::~StdoutCapture()
{
    restore();
}

QByteArray StdoutCapture::bytes()
{
    restore();
    QFile in(file_.fileName());
    if (!in.open(QIODevice::ReadOnly))
        return QByteArray();
    return in.readAll();
}

QStringList StdoutCapture::lines()
{
    QString text = QString::fromLocal8Bit(bytes());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void StdoutCapture::restore()
{
    if (saved_ < 0)
        return;
    std::fflush(stream_);
    dup2(saved_, fileno(stream_));
    close(saved_);
    saved_ = -1;
}
