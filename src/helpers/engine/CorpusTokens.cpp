// Loading the token table into memory, with the distinct token strings interned.
#include "CorpusTokens.h"

#include "HDF5_io.h"
#include "StopFlag.h"
#include "StoreRecords.h"
#include "WorkingStore.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Rows of the compact copy are read in blocks of this many, 1,048,576, which bounds the buffer and
// sets how often a stop is noticed: 2,500,000 rows take two full blocks and one of 402,848.
constexpr quint64 kIdWindow = quint64(1) << 20;

[[noreturn]] void throwNotUtf8(quint64 row, qint32 fileId)
{
    throw std::runtime_error("The token table of the working store holds a token that is not valid UTF-8 (row " +
                             std::to_string(row) + ", file id " + std::to_string(fileId) +
                             "). Index the corpus files again before pressing Start.");
}

} // namespace

// The keys of index_ view the strings in texts_, so the two are emptied together.
void CorpusTokens::clear(quint64 rows)
{
    ids_.clear();
    files_.clear();
    texts_.clear();
    index_.clear();
    ids_.reserve(std::size_t(rows));
    files_.reserve(std::size_t(rows));
}

// Ids are positions in texts_. The compact copy is tried first; otherwise the texts are interned
// row by row and numbered by first appearance, so "b a b" gives 0, 1, 0.
void CorpusTokens::load(WorkingStore &store, quint64 rows)
{
    clear(rows);
    if (rows == 0)
        return;
    if (loadCompact(store, rows))
        return;
    // A rejected compact copy may have left types and ids behind; the rows below are appended and
    // would follow them.
    clear(rows);
    std::unique_ptr<TableReader> reader = store.reader(StoreTable::Corpus, 0, rows);
    quint64 row = 0;
    while (const CorpusEntry *entry = reader->nextRow<CorpusEntry>()) {
        // Looks for a stop at row 0 and then every 65,536 rows.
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
                throwNotUtf8(row, entry->file_id);
            id = intern(token);
        }
        ids_.push_back(id);
        files_.push_back(entry->file_id);
        ++row;
    }
}

bool CorpusTokens::loadCompact(WorkingStore &store, quint64 rows)
{
    // The compact copy is used only when it is whole: an id for every row, and types numbered
    // without gaps or repeats. Anything else falls back to the texts.
    if (!store.hasTable(StoreTable::TokenIds) || !store.hasTable(StoreTable::TokenTypes) ||
        store.rowCount(StoreTable::TokenIds) < rows)
        return false;
    const quint64 typeRows = store.rowCount(StoreTable::TokenTypes);
    if (typeRows > 0) {
        std::unique_ptr<TableReader> types = store.reader(StoreTable::TokenTypes, 0, typeRows);
        while (const TokenType *type = types->nextRow<TokenType>()) {
            const std::string_view token(type->token, std::size_t(HDF5_io::fieldLength(type->token, kTextWidth)));
            // A repeat of an earlier type returns its old, lower id and fails here. A repeat of
            // the type just before passes: for a, b, b the third call gives 1, which is also the
            // last position.
            if (intern(token) != texts_.size() - 1)
                return false;
        }
    }
    // Catches those adjacent repeats: a, b, b leaves two texts for three rows.
    if (texts_.size() != typeRows)
        return false;
    ids_.resize(std::size_t(rows));
    files_.resize(std::size_t(rows));
    std::unique_ptr<TableReader> reader = store.reader(StoreTable::TokenIds, 0, rows);
    std::vector<TokenId> window;
    for (quint64 first = 0; first < rows; first += kIdWindow) {
        StopFlag::throwIfStopped();
        const std::size_t count = std::size_t(std::min(kIdWindow, rows - first));
        window.resize(count);
        reader->readAt(first, count, window.data());
        quint32 *ids = ids_.data() + first;
        qint32 *files = files_.data() + first;
        bool inRange = true;
        for (std::size_t i = 0; i < count; ++i) {
            ids[i] = window[i].type;
            files[i] = window[i].file_id;
            // Ids index texts_, so one at or past typeRows rejects the copy; the flag is gathered
            // over the block and tested once after it.
            inRange &= window[i].type < typeRows;
        }
        if (!inRange)
            return false;
    }
    // Each distinct string is checked once; the frame texts are made of these bytes.
    for (std::size_t id = 0; id < texts_.size(); ++id) {
        // Checked after the ids are filled, so that the error can name the first row using the bad
        // type. A type without rows is reported with file id -1.
        if (!HDF5_io::isValidUtf8(texts_[id].data(), qsizetype(texts_[id].size()))) {
            const auto row = std::size_t(std::find(ids_.begin(), ids_.end(), quint32(id)) - ids_.begin());
            throwNotUtf8(row, row < files_.size() ? files_[row] : -1);
        }
    }
    return true;
}

// The key must view the stored copy, not the caller's bytes, and texts_ must keep its strings in
// place as it grows.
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
