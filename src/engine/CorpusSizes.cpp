// Counting the tokens of each corpus file (see CorpusSizes.h).
#include "engine/CorpusSizes.h"

#include "engine/CorpusTokens.h"
#include "helpers/HDF5_io.h"
#include "store/StoreRecords.h"
#include "store/WorkingStore.h"

#include <algorithm>
#include <cstring>

namespace {

// The token that the indexer adds at each line end when frames must not cross lines.
bool isLineEnd(const char *bytes, std::size_t size)
{
    return size == 1 && bytes[0] == '\n';
}

} // namespace

// Negative file ids are dropped. An id past the end lengthens the table, with zeros for the files
// in between: with two entries, id 4 makes five, and entries 2 and 3 stay 0.
void CorpusSizes::count(std::vector<qint64> &tokens, qint32 fileId)
{
    if (fileId < 0)
        return;
    if (std::size_t(fileId) >= tokens.size())
        tokens.resize(std::size_t(fileId) + 1, 0);
    ++tokens[std::size_t(fileId)];
}

CorpusSizes CorpusSizes::fromTokens(const CorpusTokens &corpus, int fileCount)
{
    std::vector<qint64> tokens(std::size_t(std::max(0, fileCount)), 0);
    // When the corpus holds no line-end token, find gives kNone, which matches no stored id, so
    // every row is counted.
    const quint32 lineEnd = corpus.find(std::string_view("\n", 1));
    const quint32 *ids = corpus.ids();
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        if (ids[i] != lineEnd)
            count(tokens, corpus.fileId(i));
    }
    return fromCounts(std::move(tokens));
}

CorpusSizes CorpusSizes::read(WorkingStore &store, int fileCount)
{
    std::vector<qint64> tokens(std::size_t(std::max(0, fileCount)), 0);
    // Without a corpus table every listed file keeps a count of 0.
    if (store.hasTable(StoreTable::Corpus)) {
        std::unique_ptr<TableReader> rows = store.reader(StoreTable::Corpus);
        while (const CorpusEntry *row = rows->nextRow<CorpusEntry>()) {
            if (!isLineEnd(row->token, std::size_t(HDF5_io::fieldLength(row->token, kTextWidth))))
                count(tokens, row->file_id);
        }
    }
    return fromCounts(std::move(tokens));
}

CorpusSizes CorpusSizes::fromCounts(std::vector<qint64> tokensPerFile)
{
    CorpusSizes sizes;
    sizes.tokens = std::move(tokensPerFile);
    for (qint64 t : sizes.tokens)
        sizes.total += t;
    // min_element on an empty vector returns its end, which must not be dereferenced, so smallest
    // then stays 0. A listed file without counted tokens takes part, which makes smallest 0.
    if (!sizes.tokens.empty())
        sizes.smallest = *std::min_element(sizes.tokens.begin(), sizes.tokens.end());
    return sizes;
}
