#include "TaskRunner.h"

#include "GenericThread.h"
#include "session/RunSession.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>

#include <exception>
#include <stdexcept>

static double wallClockSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

TaskRunner::TaskRunner(QObject *parent) : QObject(parent) {}

TaskRunner::~TaskRunner()
{
    // The thread's destructor waits for a task that still runs.
    thread.reset();
}

void TaskRunner::waitForTask()
{
    // A task has ended only once its finished handler has run: the thread itself ends before that
    // handler, which would otherwise undo the work that follows (a reset, the next task's tabs).
    if (taskRunning()) {
        // The window keeps painting, and the task's own progress and finished handlers run, while the
        // work that has to follow the task waits; clicks and keys are held back until the task has
        // ended, so that no other work starts in between.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A handler run in the meantime may itself have waited and started the next task: wait until
        // none runs. The handler runs on this thread, inside the loop, so its signal cannot be missed.
        while (taskRunning()) {
            QEventLoop loop;
            connect(this, &TaskRunner::taskHandled, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        QApplication::restoreOverrideCursor();
    }
    if (thread)
        thread->wait();
}

bool TaskRunner::taskRunning() const
{
    return thread && !finishedHandlerRan;
}

void TaskRunner::stopTask()
{
    if (taskRunning())
        taskStop.request();
}

QString TaskRunner::elapsedText(const QString &prefix) const
{
    const double endTime = wallClockSeconds();
    return prefix + QStringLiteral(" - time taken: ") + QString::asprintf("%0.2f", endTime - startTime) +
           QStringLiteral(" secs");
}

QString TaskRunner::endOfTaskText(const QString &done, const QString &failedText, const QString &note) const
{
    return failed ? elapsedText(failedText) : elapsedText(done) + note;
}

void TaskRunner::startTask(std::function<void()> function, std::function<void()> started,
                           std::function<void()> finished)
{
    auto runner = std::make_unique<GenericThread>([this, function = std::move(function)] {
        // The task's loops read this flag on this thread and on the helper threads they start.
        const StopFlag::Scope scope(&taskStop);
        runTaskBody(function);
    });
    // The previous task and its handlers have ended before the runner is replaced (its destructor
    // would wait for its thread as well): at most one task runs at any time, and the new task's
    // handlers decide the final state.
    waitForTask();
    thread = std::move(runner);
    finishedHandlerRan = false;
    failed = false;
    stopped = false;
    GenericThread *current = thread.get();
    connect(current, &QThread::started, this, [this, started = std::move(started)] {
        startTime = wallClockSeconds();
        started();
    });
    connect(current, &QThread::finished, this, [this, current, finished = std::move(finished)] {
        // Also when the handler fails: a wait for this task must end.
        const auto handled = [this, current] {
            if (thread.get() == current) {
                finishedHandlerRan = true;
                taskStop.clear();
                emit taskEnded();
            }
            emit taskHandled();
        };
        try {
            finished();
        } catch (...) {
            handled();
            throw;
        }
        handled();
    });
    thread->start();
}

void TaskRunner::runTaskBody(const std::function<void()> &body)
{
    try {
        body();
    } catch (const StopFlag::Stopped &) {
        // Not an error: the user asked for it. The finished handler says so.
        stopped = true;
    } catch (const std::exception &e) {
        failed = true;
        emit taskError(QString::fromLocal8Bit(e.what()));
        throw;
    }
}

void succeedOrThrow(bool succeeded, const RunSession &session)
{
    if (succeeded)
        return;
    if (session.lastError().kind == TaskError::Kind::Stopped)
        throw StopFlag::Stopped();
    throw std::runtime_error(session.errorString().toStdString());
}
