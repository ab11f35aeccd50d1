// The size of every corpus file in tokens, line-end tokens left out, and of the whole corpus: the
// parts of the text against which the extra measures weigh a frame (per million words, dispersion).
#pragma once

#include <QtGlobal>

#include <vector>

class CorpusTokens;
class WorkingStore;

struct CorpusSizes
{
    // Tokens per file id; one entry for every file of the corpus list, empty files included.
    std::vector<qint64> tokens;
    // N: the tokens of the whole corpus.
    qint64 total = 0;
    // The tokens of the smallest file.
    qint64 smallest = 0;

    bool empty() const { return tokens.empty(); }

    // From the token table in memory, or read from the corpus table of an open store. fileCount:
    // the files of the corpus list (a file id beyond it counts as a file all the same).
    static CorpusSizes fromTokens(const CorpusTokens &corpus, int fileCount);
    static CorpusSizes read(WorkingStore &store, int fileCount);
    // From the tokens of each file as given (for tests and the readers above).
    static CorpusSizes fromCounts(std::vector<qint64> tokensPerFile);

private:
    static void count(std::vector<qint64> &tokens, qint32 fileId);
};
