/*
 * Runs one callable on its own thread and joins it before the callable is destroyed; an empty
 * callable is skipped.
 */
#include "GenericThread.h"

#include "except_hook.h"

GenericThread::GenericThread(std::function<void()> function_) : QThread(nullptr), function(std::move(function_)) {}

GenericThread::~GenericThread()
{
    wait();
}

void GenericThread::run()
{
    if (function)
        runGuarded(function);
}
