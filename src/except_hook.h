// The process-wide handler for errors that nothing else handled: it prints the error's kind,
// message and a trace of calls on standard error, and the program goes on.
#pragma once

#include "helpers/helper_GetBaseNames.h"

#include <exception>
#include <functional>
#include <string>

// Prints one report on standard error: a trace of calls, then "kind: message".
void except_hook(const std::string &kind, const std::string &message, const std::string &trace);

// Reports the exception that is being handled (call from inside a catch block).
void reportCurrentException();

// Runs body; an exception that escapes it is reported through except_hook and swallowed.
// Returns false when body threw.
bool runGuarded(const std::function<void()> &body);

// The trace of calls of the calling thread, one frame a line (symbol names where the executable
// exports them). Empty where the system gives no trace.
std::string currentTrace(int skipFrames = 1);

// Whether the program reads a trace of calls on the platform: glibc's and macOS's backtrace(). Windows
// (and any other system) reports the error's kind and message only.
bool tracesAvailable(Platform platform);

// The text of one report on the platform: "Traceback (most recent call last):", the trace and
// "kind: message" where traces are available, else "kind: message" alone.
std::string errorReport(Platform platform, const std::string &kind, const std::string &message,
                        const std::string &trace);

// Makes std::terminate report through except_hook before the process ends (errors outside any
// event handler, slot or task).
void installTerminateReporter();
