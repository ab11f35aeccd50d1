#include "QuorvelMain.h"

#include "MainWindow.h"
#include "Settings.h"
#include "except_hook.h"
#include "helper_SetupMain.h"

#include <QMessageBox>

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
    } catch (const std::exception &e) {
        // A start-up error (e.g. a resource folder where the working store cannot be created):
        // reported on standard error, and to a user who started the program from a desktop.
        reportCurrentException();
        if (QApplication::instance()) {
            QMessageBox::critical(nullptr, QStringLiteral("Quorvel"),
                                  QStringLiteral("Quorvel cannot start: %1").arg(QString::fromLocal8Bit(e.what())),
                                  QMessageBox::Ok);
        }
        return 1;
    } catch (...) {
        reportCurrentException();
        return 1;
    }
    if (afterShow)
        afterShow(window.get());
    const int code = app->exec();
    window.reset();
    return code;
}
