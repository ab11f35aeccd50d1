// The process-wide handler for errors that nothing else handled: it prints the error's kind,
// message and a trace of calls on standard error, and the program goes on.
#pragma once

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
// exports them).
std::string currentTrace(int skipFrames = 1);

// Makes std::terminate report through except_hook before the process ends (errors outside any
// event handler, slot or task).
void installTerminateReporter();
