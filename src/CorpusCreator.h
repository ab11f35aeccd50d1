// The corpus indexer: turns the corpus files into the working store's token table (corpus), one row
// per token in file order and reading order, and empties the working store at program start.
#pragma once

#include <QObject>
#include <QString>

class CorpusCreator : public QObject
{
    Q_OBJECT
public:
    explicit CorpusCreator(QObject *parent = nullptr);

    // Creates the working store anew with one empty corpus table. Throws std::runtime_error whose
    // what() names the store's path and the reason when that fails.
    void clear_corpus_table();
    // The indexing run: reads every corpus file and writes the corpus table (see the help for the
    // options it reads). Reports through the two signals; never throws.
    void create_corpus_table();

signals:
    void progressSignal(int percent);
    void fileReadingError(const QString &message);
    // The run's tokens include some that frame texts cannot hold apart: tokens with white space in
    // them (frame texts separate tokens by blanks) or the token "*" (the open-slot mark). The
    // tokens are kept; the message says which and how often, once per run.
    void tokenPatternWarning(const QString &message);
};
