// The report channel (see ReportSink.h).
#include "helpers/ReportSink.h"

#include <atomic>

namespace {

// Lines come from the worker thread while the main thread may point the channel elsewhere.
std::atomic<std::FILE *> target{nullptr};

std::FILE *stream()
{
    std::FILE *s = target.load();
    return s ? s : stdout;
}

} // namespace

namespace ReportSink {

void line(const QByteArray &bytes)
{
    std::FILE *out = stream();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void line(const QString &text)
{
    line(text.toLocal8Bit());
}

void line(const char *text)
{
    line(QByteArray(text));
}

std::FILE *setStream(std::FILE *stream)
{
    return target.exchange(stream);
}

} // namespace ReportSink
