// The program's start-up sequence, kept in the library so that tests can drive the very same code.
#pragma once

#include <functional>

class MainWindow;

// Runs the program: environment, resources, settings, error handler, set-up, event loop. Returns
// the event loop's code. afterShow, when given, is called once the window is shown (tests).
int runQuorvel(int argc, char **argv, const std::function<void(MainWindow *)> &afterShow = {});
