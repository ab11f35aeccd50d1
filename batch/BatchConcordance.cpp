// The batch runner's concordance (see BatchConcordance.h).
#include "batch/BatchConcordance.h"

#include <QIODevice>

// Streams the lines of one query from the session to a device as rows under a header, and keeps
// the failure flag and line count of the latest write for the caller to ask about.
BatchConcordance::BatchConcordance(RunSession &session, const RunOptions &run, const QStringList &files)
    : session_(session), run_(run), files_(files)
{}

bool BatchConcordance::write(const QString &query, int context, QIODevice &out)
{
    writeFailed_ = false;
    lines_ = 0;
    const auto put = [this, &out](const QByteArray &bytes) {
        // After the first short write, later rows are dropped.
        if (!writeFailed_ && out.write(bytes) != bytes.size())
            writeFailed_ = true;
    };
    put(Concordance::tsvHeader());
    const bool found = session_.concordance(run_, files_, query, context, [&](QVector<ConcordanceLine> &&lines) {
        for (const ConcordanceLine &line : lines)
            put(Concordance::tsvRow(line, files_.value(line.fileId)));
        lines_ += lines.size();
    });
    return found && !writeFailed_;
}
