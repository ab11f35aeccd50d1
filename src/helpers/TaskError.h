// The one form in which the indexer, the engine and the results database report a failed step: the
// step returns false and keeps a TaskError (a kind that callers may act on, the message for the user
// and the files it concerns). The kinds, not the message texts, are what callers such as the batch
// runner sort failures by.
#pragma once

#include <QString>
#include <QStringList>

struct TaskError
{
    enum class Kind {
        None,
        BadEncoding,    // corpus files that are not UTF-8 text (the run goes on without them)
        Unreadable,     // corpus files that could not be opened or read
        PatternInvalid, // the token pattern is rejected by the regular-expression engine
        PatternFailed,  // the token pattern failed on a line of some files (e.g. ran out of steps)
        StoreFailed,    // the working store could not be created, written or read
        NotReady,       // a table the step reads is missing: an earlier step must run first
        TooLarge,       // the corpus is beyond what the engine can number
        DatabaseFailed, // the results database refused a copy
        SaveFailed,     // a results file could not be written
        Stopped,        // the user stopped the task; what the step had begun is removed
        BadReference,   // a reference corpus that cannot be compared against (no files, no tokens)
    };

    Kind kind = Kind::None;
    QString message;
    QStringList files;

    TaskError() = default;
    TaskError(Kind k, const QString &text, const QStringList &names = QStringList())
        : kind(k), message(text), files(names)
    {}
    bool isError() const { return kind != Kind::None; }
};
