// Path rules: where the resource folder (help document, working files) and the application folder
// (the working directory) are, for a source-tree run and for a packaged run on each system.
#pragma once

#include <QChar>
#include <QString>

enum class Platform { Windows, MacOS, Linux, Other };

Platform hostPlatform();
QChar pathSeparator(Platform platform);

// base, then one separator unless base already ends with one, then relative.
QString joinPath(const QString &base, const QString &relative, QChar separator);
// path split at separator, the last level pieces dropped, the rest joined again.
QString getUpPath(const QString &path, int level, QChar separator);
// A folder given from outside (the environment) in the form of every other path of the General group:
// absolute (a relative path is taken from the current working directory), "." and ".." worked out, no
// trailing separator, this system's separators. The folder need not exist. An empty path stays empty.
QString absoluteNativePath(const QString &path);

// Where a packaged run keeps what it writes: its installation may be read-only, so the two working
// files go to the user's data folder and the temporary files to the user's cache folder; the user's
// home is the working folder. The help document stays where the installation put it.
struct UserFolders
{
    QString data;  // e.g. ~/.local/share/Talvern/Quorvel
    QString cache; // e.g. ~/.cache/Talvern/Quorvel
    QString home;

    // This user's folders, named after the application's identity (set before this is called).
    static UserFolders forProcess();
    // Creates data and cache when missing; a failure shows up where the files are used.
    void makeFolders() const;
};

class GetBaseNames
{
public:
    // Facts of the running process: this system, the running executable, the build's kind of run.
    explicit GetBaseNames(const QString &sourcePath, const QString &res_path = QStringLiteral("to_include"));
    // Every fact given: a pure computation, so the rules of every system can be checked anywhere.
    GetBaseNames(const QString &sourcePath, const QString &res_path, Platform platform, const QString &exe_path,
                 bool packaged);

    QString resource_path(const QString &relative_path = QString()) const;
    QString application_path(const QString &relative_path = QString()) const;
    QString get_uppath(const QString &path, int level) const;

    // The source path of this process: the bundle folder when packaged, else the project root.
    static QString processSourcePath();
    static bool isPackagedRun();
    // Set once by the program's entry point, before the paths are worked out: a packaged build's
    // executable runs as packaged, while the libraries and tests stay the same for both kinds.
    static void setPackagedRun(bool packaged);
    // The folder of the running executable, read from the system (no application object needed).
    static QString executableFolder();

    QString source_path;
    QString exe_path;
    QString resource_base_path;
    QString application_base_path;
    Platform platform;
    QChar separator;
};
