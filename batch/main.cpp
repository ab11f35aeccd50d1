// quorvel-batch: the headless batch runner. Reads the command line and hands the run to BatchRun.
#include "batch/BatchInterrupt.h"
#include "batch/BatchOptions.h"
#include "batch/BatchRun.h"
#include "except_hook.h"
#include "helpers/helper_FileIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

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
    // Only a plot draws text, which needs the fonts of a GUI application: on the offscreen platform,
    // so that no display is needed.
    bool plots = false;
    for (int i = 1; i < argc; ++i)
        plots = plots || std::strncmp(argv[i], "--plot", 6) == 0;
    if (plots && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        plots ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvern"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));

    // An argument that the system's encoding cannot give as text (a file name in another encoding)
    // would be taken for another name: it is refused, shown by its bytes.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw) {
            write(stderr, QStringLiteral("quorvel-batch: the argument \"%1\" is not valid in this system's encoding; "
                                         "a file of such a name cannot be read\n")
                              .arg(FileIO::shownBytes(raw)));
            return BatchRun::UsageError;
        }
    }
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
    if (options.listOptions) {
        write(stdout, BatchOptions::optionList());
        return BatchRun::Success;
    }
    const int status = BatchRun(options).exec();
    return BatchInterrupt::finish(status);
}
