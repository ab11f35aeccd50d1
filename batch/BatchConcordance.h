// quorvel-batch's concordance: the lines of one query under the run's options, written as they are
// found, as tab-separated UTF-8 with one header line.
#pragma once

#include "engine/Concordance.h"
#include "session/RunSession.h"

#include <QString>
#include <QStringList>

class QIODevice;

class BatchConcordance
{
public:
    // run: the options the corpus was indexed and would be counted with; files: the corpus list. The
    // search runs in session.
    BatchConcordance(RunSession &session, const RunOptions &run, const QStringList &files);

    // Writes the header and every line of query to out. False when the working store could not
    // be read (errorString()) or out refused a write (writeFailed()).
    bool write(const QString &query, int context, QIODevice &out);
    QString errorString() const { return session_.errorString(); }
    bool writeFailed() const { return writeFailed_; }
    // The lines written after the header.
    qint64 lines() const { return lines_; }
    // The warning on files whose lines came from the stored tokens (empty when none did).
    QString rebuiltNote() const { return session_.concordanceNote(); }

private:
    RunSession &session_;
    RunOptions run_;
    QStringList files_;
    bool writeFailed_ = false;
    qint64 lines_ = 0;
};
