// Application set-up: the application object with its identity, style, default font and the
// application-wide style sheet, then the main window, dressed and shown.
#pragma once

#include "except_hook.h"
#include "helpers/helper_GetBaseNames.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStringList>
#include <QVersionNumber>

#include <cstdio>
#include <utility>

// The application object of the program: an error that escapes an event handler or a slot is
// reported by except_hook and the program goes on.
class QuorvelApplication : public QApplication
{
    Q_OBJECT
public:
    QuorvelApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

struct AppIdentity
{
    QString org_name = QStringLiteral("Talvern");
    QString org_domain = QStringLiteral("talvern.org");
    QString app_name = QStringLiteral("Quorvel");
    QString icon_resource = QStringLiteral(":icons/talvern_purple.png");
    QString version = QStringLiteral("1.4.0");
    QString releaseDate = QStringLiteral("November 18");
    QString releaseYear = QStringLiteral("2021");
    QString description = QStringLiteral("This application generates n-grams and p-frames for a corpus of data.");
};

// The default font's family for a system, from the installed families. substituteLucida tells
// whether ".Lucida Grande UI" is to be substituted by "Lucida Grande" (macOS 10.9 and later).
struct FontChoice
{
    QString family;
    bool substituteLucida = false;
    bool setApplicationFont = false;
};
FontChoice chooseDefaultFont(Platform platform, const QStringList &installedFamilies, const QString &currentFamily,
                             const QString &defaultFamily, const QVersionNumber &macVersion);

// " * {font-family: 'Family';font-size: 9pt;}"
QString styleSheetFor(const QString &family, int pointSize);

// Steps 1 to 5 of the set-up: the application object, identity, style, font and style sheet.
QuorvelApplication *createApplication(int &argc, char **argv, const AppIdentity &identity,
                                      bool override_default_font = true);

// Step 7 of the set-up: the About data, icon and title, then show. A failure prints "failed" and
// skips the rest of the group.
template <class MainWindowType> void dressMainWindow(MainWindowType *window, const AppIdentity &identity)
{
    try {
        window->setCopyright(identity.releaseYear);
        window->setReleaseDate(identity.releaseDate + QStringLiteral(", ") + identity.releaseYear);
        window->setInitialDescription(identity.description);
        window->setWindowIcon(QIcon(identity.icon_resource));
        window->setWindowTitle(identity.app_name);
        window->show();
    } catch (...) {
        std::fputs("failed\n", stdout);
        std::fflush(stdout);
    }
}

// The whole set-up: returns the application object and the main window, in that order.
template <class MainWindowType>
std::pair<QApplication *, MainWindowType *> setupMain(int &argc, char **argv, const AppIdentity &identity,
                                                      bool override_default_font = true)
{
    QuorvelApplication *app = createApplication(argc, argv, identity, override_default_font);
    auto *window = new MainWindowType();
    dressMainWindow(window, identity);
    return {app, window};
}
