// The corpus list of a batch run (see BatchCorpus.h).
#include "batch/BatchCorpus.h"

#include "engine/CorpusOrder.h"
#include "helpers/helper_FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>

namespace {

// Why a file found in a folder cannot be read, in the system's words; empty when it can.
QString unreadableReason(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("the link leads to no file (%1)").arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return QString();
    return file.errorString();
}

} // namespace

void BatchCorpus::walk(const QString &folder, QStringList &found)
{
    // The files that Open Dir takes from the folder; what the walk passed over among them is named.
    const QStringList wanted = CorpusOrder::openDirExtensions();
    const auto wantedName = [&wanted](const QString &path) { return wanted.contains(CorpusOrder::extensionOf(path)); };
    FileIO::FileWalk entries = FileIO().walkFilePaths(folder);
    QString path;
    while (entries.next(path)) {
        if (wantedName(path))
            found << path;
    }
    // Named in the corpus list's order, not in the file system's.
    QHash<QString, QString> reasons;
    QHash<QString, QString> unread;
    for (const FileIO::FileWalk::Skipped &entry : entries.skipped()) {
        if (entry.unread)
            unread.insert(entry.path, entry.reason);
        else if (wantedName(entry.path))
            reasons.insert(entry.path, entry.reason);
    }
    for (const QString &skippedPath : CorpusOrder::naturalSort(reasons.keys()))
        passedOver.push_back({skippedPath, reasons.value(skippedPath)});
    for (const QString &skippedPath : CorpusOrder::naturalSort(unread.keys()))
        unreadableFolders.push_back({skippedPath, unread.value(skippedPath), true});
}

BatchCorpus BatchCorpus::collect(const QStringList &paths, const QStringList &validExtensions)
{
    BatchCorpus corpus;
    QStringList found;
    for (const QString &given : paths) {
        const QFileInfo info(given);
        // The path as the system resolves it: ".." after a linked folder leads from the link's
        // target, and a file reached through links is counted once.
        const QString path = info.canonicalFilePath();
        const QString shown = QLatin1Char('"') + given + QLatin1Char('"');
        if (!info.exists()) {
            corpus.error = QStringLiteral("cannot read %1: no such file or folder").arg(shown);
            return corpus;
        }
        if (info.isDir()) {
            if (!info.isReadable() || !info.isExecutable()) {
                corpus.error = QStringLiteral("cannot read the folder %1: permission denied").arg(shown);
                return corpus;
            }
            corpus.walk(path, found);
            continue;
        }
        const QString special = FileIO::specialFileReason(path);
        if (!special.isEmpty()) {
            corpus.error = QStringLiteral("cannot read %1: %2").arg(shown, special);
            return corpus;
        }
        if (!CorpusOrder::isAccepted(given, validExtensions)) {
            corpus.skipped << given;
            continue;
        }
        if (!info.isReadable()) {
            corpus.error = QStringLiteral("cannot read %1: permission denied").arg(shown);
            return corpus;
        }
        found << path;
    }
    // Every file by its canonical path. A file found in a folder that cannot be read (a link that
    // leads nowhere, no permission) is named and left out, as an unreadable sub-folder is: the
    // other files make the results.
    QStringList readable;
    QHash<QString, QString> unread;
    for (const QString &file : found) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        const QString reason = unreadableReason(file);
        if (reason.isEmpty())
            readable << (canonical.isEmpty() ? file : canonical);
        else
            unread.insert(file, reason);
    }
    for (const QString &path : CorpusOrder::naturalSort(unread.keys()))
        corpus.unreadableFolders.push_back({path, unread.value(path), true});
    found = readable;
    found.removeDuplicates();
    corpus.files = CorpusOrder::naturalSort(found);
    return corpus;
}
