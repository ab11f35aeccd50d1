#include "QuorvelMain.h"

#include "MainWindow.h"
#include "Settings.h"
#include "except_hook.h"
#include "helper_SetupMain.h"

#include <memory>

int runQuorvel(int argc, char **argv, const std::function<void(MainWindow *)> &afterShow)
{
    Settings::loadForProcess();
    installTerminateReporter();

    std::unique_ptr<QApplication> app;
    std::unique_ptr<MainWindow> window;
    try {
        auto made = setupMain<MainWindow>(argc, argv, AppIdentity());
        app.reset(made.first);
        window.reset(made.second);
    } catch (...) {
        // A start-up error (e.g. a resource folder where the working store cannot be created).
        reportCurrentException();
        return 1;
    }
    if (afterShow)
        afterShow(window.get());
    const int code = app->exec();
    window.reset();
    return code;
}
