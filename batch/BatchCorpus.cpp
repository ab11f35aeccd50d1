// The corpus list of a batch run (see BatchCorpus.h).
#include "BatchCorpus.h"

#include "CorpusOrder.h"
#include "helper_FileIO.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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
    // Every file by its canonical path (a broken link as it is, for its reading to name it).
    for (QString &file : found) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!canonical.isEmpty())
            file = canonical;
    }
    found.removeDuplicates();
    corpus.files = CorpusOrder::naturalSort(found);
    return corpus;
}
