#include "batch/BatchInterrupt.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace BatchInterrupt {

namespace {
std::mutex folderMutex;
QString temporaryFolder;
QString outputToRemove;
// Set once a signal is being handled: the run's own end must then wait for the handling thread, which
// ends the process with the signal's status.
std::atomic<bool> interrupting{false};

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
    // A reader that goes away makes writes to standard output fail (EPIPE) instead of ending the
    // process on the spot, so that the run removes its temporary folder as at any other end.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = watchedSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    std::thread([set] {
        int number = 0;
        if (sigwait(&set, &number) != 0)
            return;
        interrupting.store(true);
        // The run goes on until the process ends: from here on, what it writes to standard output
        // and standard error (e.g. failures to write into the folder being removed) is dropped.
        const int errorOut = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) {
            dup2(nowhere, STDOUT_FILENO);
            dup2(nowhere, STDERR_FILENO);
        }
        QString folder;
        QString output;
        {
            std::lock_guard<std::mutex> lock(folderMutex);
            folder = temporaryFolder;
            output = outputToRemove;
        }
        if (!output.isEmpty())
            QFile::remove(output);
        // The run goes on meanwhile and may make a file in the folder while it is being removed,
        // which leaves the folder behind: removal is tried again until the folder is gone.
        bool removed = false;
        for (int attempt = 0; !folder.isEmpty() && !removed && attempt < 50; ++attempt) {
            removed = QDir(folder).removeRecursively() || !QFileInfo::exists(folder);
            if (!removed)
                usleep(20000);
        }
        const QByteArray line = removed ? QByteArray("quorvel-batch: interrupted; the temporary folder was removed\n")
                                        : QByteArray("quorvel-batch: interrupted\n");
        if (errorOut >= 0) {
            [[maybe_unused]] const ssize_t written = write(errorOut, line.constData(), std::size_t(line.size()));
        }
        _exit(128 + number);
    }).detach();
#endif
}

int finish(int status)
{
    // Removing the folder makes the run fail in its next write there; that failure must not end the
    // process with its own status before the removal is done and the signal's status is given.
    while (interrupting.load())
        std::this_thread::sleep_for(std::chrono::seconds(1));
    return status;
}

std::unique_ptr<QTemporaryDir> makeTemporaryFolder(const QString &templatePath)
{
    std::lock_guard<std::mutex> lock(folderMutex);
    auto folder = std::make_unique<QTemporaryDir>(templatePath);
    if (folder->isValid())
        temporaryFolder = folder->path();
    return folder;
}

void setOutputToRemove(const QString &path)
{
    std::lock_guard<std::mutex> lock(folderMutex);
    outputToRemove = path;
}

} // namespace BatchInterrupt
