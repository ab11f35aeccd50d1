// Loading the token table into memory, with the distinct token strings interned.
#include "CorpusTokens.h"

#include "HDF5_io.h"
#include "StopFlag.h"
#include "StoreRecords.h"
#include "WorkingStore.h"

#include <stdexcept>

void CorpusTokens::load(WorkingStore &store, quint64 rows)
{
    ids_.clear();
    files_.clear();
    texts_.clear();
    index_.clear();
    ids_.reserve(std::size_t(rows));
    files_.reserve(std::size_t(rows));
    if (rows == 0)
        return;
    std::unique_ptr<TableReader> reader = store.reader(StoreTable::Corpus, 0, rows);
    quint64 row = 0;
    while (const CorpusEntry *entry = reader->nextRow<CorpusEntry>()) {
        if ((row & 0xffff) == 0)
            StopFlag::throwIfStopped();
        const std::string_view token(entry->token, std::size_t(HDF5_io::fieldLength(entry->token, kTextWidth)));
        auto found = index_.find(token);
        quint32 id;
        if (found != index_.end()) {
            id = found->second;
        } else {
            // Each distinct string is checked once; the frame texts are made of these bytes.
            if (!HDF5_io::isValidUtf8(token.data(), qsizetype(token.size())))
                throw std::runtime_error(
                    "The token table of the working store holds a token that is not valid UTF-8 (row " +
                    std::to_string(row) + ", file id " + std::to_string(entry->file_id) +
                    "). Index the corpus files again before pressing Start.");
            id = intern(token);
        }
        ids_.push_back(id);
        files_.push_back(entry->file_id);
        ++row;
    }
}

quint32 CorpusTokens::intern(std::string_view bytes)
{
    auto found = index_.find(bytes);
    if (found != index_.end())
        return found->second;
    const auto id = quint32(texts_.size());
    texts_.emplace_back(bytes);
    index_.emplace(std::string_view(texts_.back()), id);
    return id;
}

quint32 CorpusTokens::find(std::string_view bytes) const
{
    auto found = index_.find(bytes);
    return found == index_.end() ? kNone : found->second;
}
