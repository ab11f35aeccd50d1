#include "QuorvelMain.h"

#include "MainWindow.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "except_hook.h"
#include "helpers/ReportSink.h"
#include "helpers/StartupArguments.h"
#include "helpers/WorkFolder.h"
#include "helpers/helper_SetupMain.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

// --help and --version need no display: answered from the raw command line. True when answered.
static bool answeredEarly(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString answer = StartupArguments::earlyAnswer(arguments);
    if (answer.isEmpty())
        return false;
    std::fputs(answer.toLocal8Bit().constData(), stdout);
    return true;
}

// The files and folders named on the command line (what the toolkit left), taken from startFolder:
// added and indexed once the window shows.
static void openCommandLinePaths(MainWindow *window, const QString &startFolder)
{
    const auto given = StartupArguments::corpusPaths(QCoreApplication::arguments().mid(1), startFolder);
    for (const QString &option : given.unknownOptions)
        std::fprintf(stderr, "quorvel: unknown option \"%s\" ignored (see quorvel --help)\n", qPrintable(option));
    if (!given.paths.isEmpty())
        QTimer::singleShot(0, window, [window, paths = given.paths] { window->openGivenPaths(paths); });
}

// Takes the folder of the working files and makes it ready; false, after telling the user, when
// another Quorvel uses it (nothing there is touched then).
static bool holdWorkFolder(WorkFolder &work)
{
    if (work.hold() == WorkFolder::Hold::InUse) {
        const QString text = QStringLiteral("Quorvel is already running with the working folder \"%1\". Use that "
                                            "window, or close it and start Quorvel again.")
                                 .arg(QDir::toNativeSeparators(work.path()));
        ReportSink::line(text);
        QMessageBox::critical(nullptr, QStringLiteral("Quorvel"), text, QMessageBox::Ok);
        return false;
    }
    const SettingsGroup &general = Settings::General();
    for (const QString &line : work.prepare(general.text(SettingsKeys::kSqliteDb), general.text(SettingsKeys::kH5Db),
                                            general.text(SettingsKeys::kIndexTempPath)))
        ReportSink::line(line);
    return true;
}

int runQuorvel(int argc, char **argv, const std::function<void(MainWindow *)> &afterShow)
{
    if (answeredEarly(argc, argv))
        return 0;
    // The per-user folders of a packaged run are named after the program, so its name comes first.
    const AppIdentity identity;
    QCoreApplication::setOrganizationName(identity.org_name);
    QCoreApplication::setApplicationName(identity.app_name);
    // Relative paths on the command line are taken from here; the window changes the working folder.
    const QString startFolder = QDir::currentPath();
    Settings::loadForProcess();
    installTerminateReporter();

    std::unique_ptr<QApplication> app;
    std::unique_ptr<MainWindow> window;
    // Held until the process ends: one window per folder of working files.
    WorkFolder work(QFileInfo(Settings::General().text(SettingsKeys::kSqliteDb)).absolutePath());
    try {
        app.reset(createApplication(argc, argv, identity));
        if (!holdWorkFolder(work))
            return 1;
        window = std::make_unique<MainWindow>();
        dressMainWindow(window.get(), identity);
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
    openCommandLinePaths(window.get(), startFolder);
    if (afterShow)
        afterShow(window.get());
    const int code = app->exec();
    window.reset();
    return code;
}
