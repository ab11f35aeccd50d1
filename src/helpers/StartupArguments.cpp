/*
 * Turns the command line into either a text to print or a list of corpus paths. earlyAnswer scans
 * for the two options that have an answer and takes its text from usage or versionText;
 * corpusPaths sorts the arguments it is given into absolute paths and unknown options. Both stop
 * reading options at "--", and neither keeps state or touches the files named.
 */
#include "helpers/StartupArguments.h"

#include <QDir>

namespace StartupArguments {

QString usage()
{
    return QStringLiteral(
        "Usage: quorvel [toolkit options] [FILE|FOLDER...]\n"
        "Opens the Quorvel window: n-grams and p-frames of a corpus with their frequency, range and, per\n"
        "open slot, type/token ratio and normalised entropy.\n"
        "\n"
        "Each FILE (.txt, .pdf or .docx, in any case) is added to the corpus list as File > Open File(s)...\n"
        "adds it, each FOLDER as File > Open Dir adds it (every file ending in .txt or .TXT, sub-folders\n"
        "included); the corpus is indexed once the window shows. Special files (named pipes, sockets,\n"
        "devices) found in a folder are not taken; a sub-folder that cannot be read and a name that is not\n"
        "valid in this system's encoding are left out. An argument after \"--\" is always a path.\n"
        "\n"
        "Options:\n"
        "  --help                   show this text\n"
        "  --version                show the version\n"
        "The toolkit's own options, such as -style NAME, -platform NAME or -geometry WxH+X+Y, are taken\n"
        "by the toolkit.\n");
}

QString versionText()
{
    return QStringLiteral("quorvel %1\n").arg(QStringLiteral(QUORVEL_VERSION));
}

QString earlyAnswer(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        // What follows is a path, so "-- --help" gives no early answer and the window starts.
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help"))
            return usage();
        if (argument == QLatin1String("--version"))
            return versionText();
    }
    return QString();
}

Paths corpusPaths(const QStringList &arguments, const QString &startFolder)
{
    Paths found;
    const QDir start(startFolder);
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        // Only the first "--" is dropped; a second one is taken as a path, as is "-notes.txt"
        // after it. Before it, a lone "-" counts as an unknown option. Empty arguments are
        // skipped, since they would otherwise resolve to the start folder itself.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
            found.unknownOptions << argument;
        } else if (!argument.isEmpty()) {
            // Not cleaned as text: ".." after a link is the system's to resolve.
            found.paths << QDir::toNativeSeparators(start.absoluteFilePath(argument));
        }
    }
    return found;
}

} // namespace StartupArguments
