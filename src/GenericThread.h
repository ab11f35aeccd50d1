// The task runner: a thread that runs one callable once. Its destructor waits until the thread has
// finished, so replacing the runner of a running task blocks until that task has ended.
#pragma once

#include <QThread>
#include <functional>

class GenericThread : public QThread
{
    Q_OBJECT
public:
    explicit GenericThread(std::function<void()> function);
    ~GenericThread() override;

protected:
    // Calls function once; an error that escapes it goes to the process-wide handler and the thread
    // still ends normally, so the task's finished handler runs.
    void run() override;

private:
    std::function<void()> function;
};
