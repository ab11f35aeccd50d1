// The progress line of quorvel-batch (see BatchProgress.h).
#include "batch/BatchProgress.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
constexpr int kBarWidth = 30;
// Shorter labels are padded so that their bars start in the same column; a longer one is not cut
// and moves its bar to the right.
constexpr int kLabelWidth = 12;
} // namespace

BatchProgress::BatchProgress(std::FILE *stream, bool enabled) : stream_(stream), enabled_(enabled) {}

BatchProgress::~BatchProgress()
{
    clear();
}

bool BatchProgress::standardErrorIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void BatchProgress::setStep(const QString &label)
{
    label_ = label;
    percent_ = 0;
    // A step starts as a measured one, so setBusy(true) has to come after setStep.
    busy_ = false;
    draw();
}

void BatchProgress::setPercent(int percent)
{
    percent_ = qBound(0, percent, 100);
    draw();
}

void BatchProgress::setBusy(bool busy)
{
    busy_ = busy;
    // The end of a busy phase counts as the step done and shows a full bar.
    if (!busy)
        percent_ = 100;
    draw();
}

void BatchProgress::clear()
{
    // Without a line on screen nothing is written, so repeated calls do no harm.
    if (!enabled_ || !shown_)
        return;
    // Blank the line and return to its start.
    const QByteArray blank = '\r' + QByteArray(lastLine_.size(), ' ') + '\r';
    std::fwrite(blank.constData(), 1, std::size_t(blank.size()), stream_);
    std::fflush(stream_);
    shown_ = false;
    lastLine_.clear();
}

void BatchProgress::message(const QString &text)
{
    clear();
    // Messages are written even when the bar is disabled.
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream_);
    std::fflush(stream_);
    // The bar comes back at the next update.
}

void BatchProgress::draw()
{
    if (!enabled_)
        return;
    QByteArray line = label_.toLocal8Bit().leftJustified(kLabelWidth, ' ') + " [";
    if (busy_) {
        // The five blanks take the room of the percentage, so under one label both forms are
        // equally long and overwrite each other fully.
        line += QByteArray("working").leftJustified(kBarWidth, ' ') + "]     ";
    } else {
        // Rounded down: 50 gives 15 marks, 99 gives 29, and only 100 fills all 30.
        const int filled = percent_ * kBarWidth / 100;
        line += QByteArray(filled, '#') + QByteArray(kBarWidth - filled, ' ') + "] ";
        line += QByteArray::number(percent_).rightJustified(3, ' ') + '%';
    }
    if (shown_ && line == lastLine_)
        return;
    const QByteArray out = '\r' + line;
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stream_);
    std::fflush(stream_);
    lastLine_ = line;
    shown_ = true;
}
