// The corpus indexer: turns the corpus files into the working store's token table (corpus), one row
// per token in file order and reading order, and empties the working store at program start.
#pragma once

#include "helpers/RunInputs.h"
#include "helpers/TaskError.h"

#include <QObject>
#include <QString>
#include <QVector>

class CorpusCreator : public QObject
{
    Q_OBJECT
public:
    explicit CorpusCreator(QObject *parent = nullptr);

    // Creates the working store anew with one empty corpus table. False when that fails; lastError()
    // then names the store's path and the reason. Without a path, the store of the settings.
    bool clear_corpus_table(const QString &storePath);
    bool clear_corpus_table();

    // The indexing run: reads every corpus file and writes the corpus table. Each problem is emitted
    // as fileReadingError (the message for the user) and kept in problems(); false when there was
    // any. Files that are not UTF-8, cannot be read or on which the token pattern fails are left out
    // (from the point where the trouble began) and the others indexed; a rejected pattern or a store
    // that fails leaves the corpus table empty. Without options, those of the settings store now.
    bool create_corpus_table(const IndexingOptions &options);
    bool create_corpus_table();

    // The problems of the last step, in the order they were emitted.
    const QVector<TaskError> &problems() const { return problems_; }
    // The first problem of the last step (kind None when it had none), and its message.
    TaskError lastError() const { return problems_.isEmpty() ? TaskError() : problems_.first(); }
    QString errorString() const { return lastError().message; }

signals:
    void progressSignal(int percent);
    void fileReadingError(const QString &message);
    // The run's tokens include some that frame texts cannot hold apart: tokens with white space in
    // them (frame texts separate tokens by blanks) or the token "*" (the open-slot mark). The
    // tokens are kept; the message says which and how often, once per run.
    void tokenPatternWarning(const QString &message);

private:
    void report(const TaskError &problem);

    QVector<TaskError> problems_;
};
