// The window's own command line: --help and --version, answered before the toolkit starts, and the
// corpus files and folders it is given (as the desktop's "Open With" passes them). The toolkit's own
// options (-style, -platform, ...) are taken out by the application object before the paths are read.
#pragma once

#include <QString>
#include <QStringList>

namespace StartupArguments {

// The text of quorvel --help.
QString usage();
// The text of quorvel --version.
QString versionText();

// What the window prints and then ends with status 0 instead of starting: the usage for --help, the
// version for --version (the first of them counts; nothing after "--" is an option). Empty when the
// window is to start.
QString earlyAnswer(const QStringList &arguments);

struct Paths
{
    QStringList paths;          // absolute (".." left to the system), in the order given
    QStringList unknownOptions; // arguments before "--" that begin with "-" and are no known option
};

// The corpus paths among the arguments that the toolkit left (the program's name excluded); relative
// paths are taken from startFolder, the folder the program was started in.
Paths corpusPaths(const QStringList &arguments, const QString &startFolder);

} // namespace StartupArguments
