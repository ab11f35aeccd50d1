// The cooperative stop of a long task. The task's owner requests the stop from any thread; the task's
// own loops check the flag of their thread and end by throwing Stopped, so each step unwinds as after
// a failure (its tables and temporary files are removed on the way) and no thread is ever killed.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <exception>

class StopFlag
{
public:
    // What a check throws once the stop was requested.
    struct Stopped : std::exception
    {
        const char *what() const noexcept override { return "stopped"; }
    };

    // Makes flag the one that the checks of the calling thread read while the scope lasts (none:
    // nothing stops the work). A helper thread that works for a task takes its caller's flag along.
    class Scope
    {
    public:
        explicit Scope(StopFlag *flag);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        StopFlag *previous_;
    };

    void request() noexcept { stop_.store(true, std::memory_order_relaxed); }
    // Ready for the next task: no stop requested (a countdown stays armed until it ends or is
    // disarmed).
    void clear() noexcept;
    bool requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    // Requests the stop at the checks-th check from now (for tests: a stop at a known point of a
    // task, without timing); 0 disarms it.
    void requestAfter(qint64 checks) noexcept { countdown_.store(checks, std::memory_order_relaxed); }
    // The checks that an armed countdown has still to see (how far a task got; for tests).
    qint64 checksLeft() const noexcept { return countdown_.load(std::memory_order_relaxed); }

    // The flag of the calling thread, or nullptr.
    static StopFlag *current() noexcept;
    // Whether the calling thread's work is to stop (counts as a check).
    static bool stopRequested() noexcept;
    // Throws Stopped when the calling thread's work is to stop.
    static void throwIfStopped()
    {
        if (stopRequested())
            throw Stopped();
    }

private:
    bool check() noexcept;

    std::atomic<bool> stop_{false};
    std::atomic<qint64> countdown_{0};
};
