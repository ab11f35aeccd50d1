#include "BatchInterrupt.h"

#include <QByteArray>
#include <QDir>

#include <cstdio>
#include <mutex>

#ifdef Q_OS_UNIX
#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>
#endif

namespace BatchInterrupt {

namespace {
std::mutex folderMutex;
QString temporaryFolder;

#ifdef Q_OS_UNIX
sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif
} // namespace

void install()
{
#ifdef Q_OS_UNIX
    // The signals are taken by sigwait() on an ordinary thread rather than by a handler, so the
    // clean-up may use any function.
    const sigset_t set = watchedSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            return;
        QString folder;
        {
            std::lock_guard<std::mutex> lock(folderMutex);
            folder = temporaryFolder;
        }
        const bool removed = !folder.isEmpty() && QDir(folder).removeRecursively();
        const QByteArray line = removed ? QByteArray("quorvel-batch: interrupted; the temporary folder was removed\n")
                                        : QByteArray("quorvel-batch: interrupted\n");
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
        _exit(128 + signal);
    }).detach();
#endif
}

void setTemporaryFolder(const QString &path)
{
    std::lock_guard<std::mutex> lock(folderMutex);
    temporaryFolder = path;
}

} // namespace BatchInterrupt
