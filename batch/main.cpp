// quorvel-batch: the headless batch runner. Reads the command line and hands the run to BatchRun.
#include "BatchInterrupt.h"
#include "BatchOptions.h"
#include "BatchRun.h"
#include "except_hook.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

int main(int argc, char *argv[])
{
    installTerminateReporter();
    BatchInterrupt::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvern"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));

    BatchOptions options;
    const QString error = options.parse(QCoreApplication::arguments().mid(1));
    if (!error.isEmpty()) {
        write(stderr, QStringLiteral("quorvel-batch: ") + error +
                          QStringLiteral("\nTry 'quorvel-batch --help' for more information.\n"));
        return BatchRun::UsageError;
    }
    if (options.help) {
        write(stdout, BatchOptions::usage());
        return BatchRun::Success;
    }
    if (options.version) {
        write(stdout, BatchOptions::versionText());
        return BatchRun::Success;
    }
    return BatchRun(options).exec();
}
