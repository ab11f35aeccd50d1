/*
 * Brings up the application object with its identity, style, font and style sheet. The font choice
 * is computed from plain arguments, so it can be worked out for a system other than the host.
 * createApplication gathers the host's values, applies the answer to the toolkit and builds the
 * style sheet from the font that results. The application object is created first because the font
 * database and the application font need it to exist.
 */
#include "helpers/helper_SetupMain.h"

#include <QFontDatabase>
#include <QOperatingSystemVersion>
#include <QStyleFactory>

QuorvelApplication::QuorvelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

// Qt does not support exceptions thrown through its event loop, so they are caught here, where
// events pass on their way to the receivers. The result false means that the event was not
// handled.
bool QuorvelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

FontChoice chooseDefaultFont(Platform platform, const QStringList &installedFamilies, const QString &currentFamily,
                             const QString &defaultFamily, const QVersionNumber &macVersion)
{
    FontChoice choice;
    choice.family = currentFamily;
    switch (platform) {
    case Platform::Windows:
        if (installedFamilies.contains(QStringLiteral("Segoe UI")))
            choice.family = QStringLiteral("Segoe UI");
        else if (installedFamilies.contains(QStringLiteral("Calibri")))
            choice.family = QStringLiteral("Calibri");
        else
            choice.family = defaultFamily;
        choice.setApplicationFont = true;
        break;
    case Platform::MacOS:
        // Versions compare number by number, so 10.10 ranks after 10.9, and the null version given
        // on a host other than macOS ranks before it.
        choice.substituteLucida = QVersionNumber::compare(macVersion, QVersionNumber(10, 9)) >= 0;
        choice.family = installedFamilies.contains(QStringLiteral("Lucida Grande")) ? QStringLiteral("Lucida Grande")
                                                                                    : defaultFamily;
        choice.setApplicationFont = true;
        break;
    // The desktop's own font stays: the family is reported as it was and setApplicationFont
    // remains false.
    case Platform::Linux:
    case Platform::Other:
        break;
    }
    return choice;
}

QString styleSheetFor(const QString &family, int pointSize)
{
    return QStringLiteral(" * {") + QStringLiteral("font-family: '%1';font-size: %2pt;").arg(family).arg(pointSize) +
           QStringLiteral("}");
}

static QVersionNumber hostMacVersion()
{
#ifdef Q_OS_MACOS
    const auto v = QOperatingSystemVersion::current();
    return QVersionNumber(v.majorVersion(), v.minorVersion());
#else
    return QVersionNumber();
#endif
}

QuorvelApplication *createApplication(int &argc, char **argv, const AppIdentity &identity, bool override_default_font)
{
    auto *app = new QuorvelApplication(argc, argv);
    QCoreApplication::setOrganizationName(identity.org_name);
    QCoreApplication::setOrganizationDomain(identity.org_domain);
    QCoreApplication::setApplicationName(identity.app_name);
    QCoreApplication::setApplicationVersion(identity.version);

    const Platform platform = hostPlatform();
    if (platform == Platform::Linux &&
        QStyleFactory::keys().contains(QStringLiteral("Cleanlooks"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Cleanlooks"));

    QFont font = QApplication::font();
    const FontChoice choice =
        chooseDefaultFont(platform, QFontDatabase().families(), font.family(), font.defaultFamily(), hostMacVersion());
    if (choice.substituteLucida)
        QFont::insertSubstitution(QStringLiteral(".Lucida Grande UI"), QStringLiteral("Lucida Grande"));
    if (choice.setApplicationFont) {
        font.setFamily(choice.family);
        QApplication::setFont(font);
    }
    // font already carries the chosen family if one was applied, so the sheet and the application
    // font agree.
    if (override_default_font)
        app->setStyleSheet(styleSheetFor(font.family(), font.pointSize()));
    return app;
}
