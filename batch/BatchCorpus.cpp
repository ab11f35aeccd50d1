// The corpus list of a batch run (see BatchCorpus.h).
#include "BatchCorpus.h"

#include "CorpusOrder.h"

#include <QDir>
#include <QFileInfo>

BatchCorpus BatchCorpus::collect(const QStringList &paths, const QStringList &validExtensions)
{
    BatchCorpus corpus;
    QStringList found;
    for (const QString &given : paths) {
        const QFileInfo info(given);
        const QString path = QDir::cleanPath(info.absoluteFilePath());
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
            found << CorpusOrder::textFilesBelow(path);
            continue;
        }
        if (!CorpusOrder::isAccepted(path, validExtensions)) {
            corpus.skipped << given;
            continue;
        }
        if (!info.isReadable()) {
            corpus.error = QStringLiteral("cannot read %1: permission denied").arg(shown);
            return corpus;
        }
        found << path;
    }
    corpus.files = CorpusOrder::addFiles(QStringList(), found, validExtensions);
    return corpus;
}
