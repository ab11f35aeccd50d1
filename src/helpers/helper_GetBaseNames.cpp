/*
 * Works out where a run finds its resources, which folder it works in and where its user data
 * goes. The path rules are text operations that take the platform or separator as a parameter,
 * while a few functions ask the running system for the facts to feed them. GetBaseNames combines
 * both: its short constructor gathers the facts and hands them to the full one, which fixes the
 * two base folders that later lookups join onto. The packaged flag is shared by the whole process
 * and must be set before processSourcePath or the short constructor is called, since both read it
 * at that moment.
 */
#include "helpers/helper_GetBaseNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#endif

Platform hostPlatform()
{
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_MACOS)
    return Platform::MacOS;
#elif defined(Q_OS_LINUX)
    return Platform::Linux;
#else
    return Platform::Other;
#endif
}

QChar pathSeparator(Platform platform)
{
    return platform == Platform::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

// An empty relative part still gets the separator: "/a" joined with "" gives "/a/". A base that
// already ends in one, such as the root "/", is not given a second.
QString joinPath(const QString &base, const QString &relative, QChar separator)
{
    if (base.endsWith(separator))
        return base + relative;
    return base + separator + relative;
}

// With "/a/b/c" and level 2 the pieces are "", "a", "b", "c"; dropping two leaves "/a". A level at
// or above the number of pieces gives an empty text, and so does going up from "/a" by one,
// because only the empty first piece remains.
QString getUpPath(const QString &path, int level, QChar separator)
{
    QStringList pieces = path.split(separator);
    for (int i = 0; i < level && !pieces.isEmpty(); ++i)
        pieces.removeLast();
    return pieces.join(separator);
}

QString absoluteNativePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    // cleanPath works on the text alone, so ".." removes the component before it without following
    // a link there.
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// Follows the platform passed in rather than the host, which QDir::toNativeSeparators would use;
// Windows rules can thus be computed on any system.
static QString toPlatformSeparators(const QString &path, Platform platform)
{
    if (platform != Platform::Windows)
        return path;
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

GetBaseNames::GetBaseNames(const QString &sourcePath, const QString &res_path)
    : GetBaseNames(sourcePath, res_path, hostPlatform(), executableFolder(), isPackagedRun())
{}

// Members are initialised in the order the class declares them, source_path and exe_path ahead of
// platform and separator. The initialisers therefore use the parameter platform_, as the member
// platform has no value yet at that point. By the time the body calls get_uppath, separator is
// set.
GetBaseNames::GetBaseNames(const QString &source_path_, const QString &res_path, Platform platform_,
                           const QString &exe_path_, bool packaged)
    : source_path(toPlatformSeparators(source_path_, platform_)), exe_path(toPlatformSeparators(exe_path_, platform_)),
      platform(platform_), separator(pathSeparator(platform_))
{
    if (packaged) {
        // res_path plays no part in a packaged run: the source path already is the resource
        // folder.
        resource_base_path = source_path;
        if (platform == Platform::MacOS) {
            // .../Quorvel.app/Contents/MacOS -> the folder that holds the bundle
            application_base_path = get_uppath(exe_path, 3);
            // For "/Quorvel.app/Contents/MacOS" three levels up leave only the empty piece before
            // the first separator, so the root has to be put back by hand.
            if (application_base_path.isEmpty())
                application_base_path = QString(separator); // bundle in the file-system root
        } else {
            application_base_path = exe_path;
        }
    } else {
        resource_base_path = joinPath(source_path, res_path, separator);
        application_base_path = source_path;
    }
}

QString GetBaseNames::resource_path(const QString &relative_path) const
{
    return joinPath(resource_base_path, relative_path, separator);
}

QString GetBaseNames::application_path(const QString &relative_path) const
{
    return joinPath(application_base_path, relative_path, separator);
}

QString GetBaseNames::get_uppath(const QString &path, int level) const
{
    return getUpPath(path, level, separator);
}

// Starts as false, so a process that never calls setPackagedRun counts as a source-tree run.
static bool packagedRun = false;

bool GetBaseNames::isPackagedRun()
{
    return packagedRun;
}

void GetBaseNames::setPackagedRun(bool packaged)
{
    packagedRun = packaged;
}

UserFolders UserFolders::forProcess()
{
    UserFolders folders;
    folders.data = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    folders.cache = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    folders.home = QDir::toNativeSeparators(QDir::homePath());
    return folders;
}

void UserFolders::makeFolders() const
{
    for (const QString &folder : {data, cache}) {
        // An empty text means the system could name no such location. mkpath creates missing
        // parents too and accepts a folder that already exists.
        if (!folder.isEmpty())
            QDir().mkpath(folder);
    }
}

QString GetBaseNames::executableFolder()
{
    QString file;
#if defined(Q_OS_WIN)
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(sizeof buffer / sizeof buffer[0]));
    // n is the number of characters written, and 0 on failure, which gives an empty text.
    file = QString::fromWCharArray(buffer, int(n));
#elif defined(Q_OS_MACOS)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    // The call returns 0 only when the path fitted into the buffer; otherwise file stays empty.
    if (_NSGetExecutablePath(buffer, &size) == 0)
        file = QFileInfo(QString::fromUtf8(buffer)).canonicalFilePath();
#else
    // This entry is a link to the running executable; canonicalFilePath follows it, so a start
    // through a symbolic link still yields the real folder.
    file = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath());
}

QString GetBaseNames::processSourcePath()
{
    // The source folder is fixed when the program is compiled, so a source-tree run does not
    // depend on where its executable lies.
    if (!isPackagedRun())
        return QDir::toNativeSeparators(QStringLiteral(QUORVEL_SOURCE_DIR));
    // The packaging places the resource files in Contents/Resources of a macOS bundle, beside the
    // executable on Windows, and in the data folder of the installation prefix elsewhere
    // (/usr/bin/quorvel reads /usr/share/quorvel).
    const QString exe = executableFolder();
    switch (hostPlatform()) {
    case Platform::MacOS:
        // cleanPath works out the "..", turning "Contents/MacOS/../Resources" into
        // "Contents/Resources".
        return QDir::toNativeSeparators(QDir::cleanPath(exe + QStringLiteral("/../Resources")));
    case Platform::Windows:
        return exe;
    case Platform::Linux:
    case Platform::Other:
        break;
    }
    return QDir::toNativeSeparators(QDir::cleanPath(exe + QLatin1Char('/') + QStringLiteral(QUORVEL_DATA_FROM_BIN)));
}
