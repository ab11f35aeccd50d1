// Runs the window's background tasks, one at a time: a function on a worker thread, then its finished
// handler on the main thread. It keeps the task's stop flag and what became of it (failed, stopped).
#pragma once

#include "helpers/StopFlag.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class GenericThread;
class RunSession;

// A session step run as a task that failed ends the task as a thrown error (the runner shows the
// step's message in a box); one that was stopped ends it as stopped.
void succeedOrThrow(bool succeeded, const RunSession &session);

class TaskRunner : public QObject
{
    Q_OBJECT
public:
    explicit TaskRunner(QObject *parent = nullptr);
    // Waits for a task that still runs (Exit during a task).
    ~TaskRunner() override;

    // Starts function as the background task, after the running task (if any) has ended: started runs
    // on the main thread once its thread has started, finished once it has ended.
    void startTask(std::function<void()> function, std::function<void()> started, std::function<void()> finished);

    // Returns once no task runs and the finished handler of the last one has run (with a busy cursor
    // meanwhile). Main-thread work on the corpus list or the results database calls it first, so it
    // never overlaps a task nor is undone by a handler. The window keeps painting and the task's
    // handlers run while it waits; clicks and keys wait until it returns. A finished handler must
    // not call it.
    void waitForTask();
    // A task has started and its finished handler has not run yet.
    bool taskRunning() const;
    // Asks the running task to stop. Its loops see the request within a moment and its step removes
    // what it had begun.
    void stopTask();
    // The stop flag of the tasks (a test may arm its countdown before it starts a task).
    StopFlag &taskStopFlag() { return taskStop; }
    // The thread of the last task started; null before the first.
    GenericThread *genericThread() const { return thread.get(); }

    // A step of the running task failed (set by its body, or by an error that escaped it); read by its
    // finished handler, which then says so, not done.
    bool taskFailed() const { return failed; }
    void markFailed() { failed = true; }
    // The running task ended because it was stopped; read by its finished handler.
    bool taskStopped() const { return stopped; }

    // prefix and the time since the running task started: "<prefix> - time taken: X secs".
    QString elapsedText(const QString &prefix) const;
    // The status line at the end of a task: done, its time and note, or failed and its time.
    QString endOfTaskText(const QString &done, const QString &failedText, const QString &note = QString()) const;

signals:
    // An error escaped the task's body: its message, for the user (emitted on the task's thread).
    void taskError(const QString &message);
    // The finished handler of the last task started has run: no task can be stopped now.
    void taskEnded();
    // The finished handler of a task has run.
    void taskHandled();

private:
    // Runs a task body; an error that escapes it is also announced by taskError, then goes on to the
    // process-wide handler.
    void runTaskBody(const std::function<void()> &body);

    std::unique_ptr<GenericThread> thread;
    // The finished handler of thread's task has run (true while there is none).
    bool finishedHandlerRan = true;
    // Set when a step of the running task failed: its finished handler then says so, not done.
    std::atomic<bool> failed{false};
    // Set by a task body that ended because it was stopped, cleared when a task starts.
    std::atomic<bool> stopped{false};
    // Read by the task's loops on its thread; cleared when a task's finished handler has run.
    StopFlag taskStop;
    // When the running task's thread started (seconds of the wall clock).
    double startTime = 0;
};
