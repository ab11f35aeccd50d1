// The cooperative stop of a long task (see StopFlag.h).
#include "helpers/StopFlag.h"

namespace {
thread_local StopFlag *threadFlag = nullptr;
}

StopFlag::Scope::Scope(StopFlag *flag) : previous_(threadFlag)
{
    threadFlag = flag;
}

StopFlag::Scope::~Scope()
{
    // Putting back the earlier flag, not nullptr, lets scopes nest on one thread.
    threadFlag = previous_;
}

void StopFlag::clear() noexcept
{
    stop_.store(false, std::memory_order_relaxed);
}

bool StopFlag::check() noexcept
{
    // fetch_sub returns the value before the subtraction, so after requestAfter(3) the third check
    // sees 1 and requests the stop. At 0 the countdown is disarmed.
    if (countdown_.load(std::memory_order_relaxed) > 0 && countdown_.fetch_sub(1, std::memory_order_relaxed) == 1)
        request();
    return requested();
}

StopFlag *StopFlag::current() noexcept
{
    return threadFlag;
}

bool StopFlag::stopRequested() noexcept
{
    return threadFlag != nullptr && threadFlag->check();
}
