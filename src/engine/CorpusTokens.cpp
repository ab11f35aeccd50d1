// Loading the token table into memory, with the distinct token strings interned.
#include "engine/CorpusTokens.h"

#include "helpers/HDF5_io.h"
#include "helpers/StopFlag.h"
#include "store/StoreRecords.h"
#include "store/WorkingStore.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The rows of the compact copy read at a time, 1,048,576, which bounds the size of the read
// buffer. The stop flag is looked at once per window.
constexpr quint64 kIdWindow = quint64(1) << 20;

[[noreturn]] void throwNotUtf8(quint64 row, qint32 fileId)
{
    throw std::runtime_error("The token table of the working store holds a token that is not valid UTF-8 (row " +
                             std::to_string(row) + ", file id " + std::to_string(fileId) +
                             "). Index the corpus files again before pressing Start.");
}

} // namespace

// The index goes together with the strings, because its slots refer to positions in texts_ and
// hashes_ and would point past their ends if it were kept.
void CorpusTokens::clear(quint64 rows)
{
    ids_.clear();
    files_.clear();
    texts_.clear();
    hashes_.clear();
    slots_.clear();
    ids_.reserve(std::size_t(rows));
    files_.reserve(std::size_t(rows));
}

void CorpusTokens::load(WorkingStore &store, quint64 rows)
{
    clear(rows);
    if (rows == 0)
        return;
    if (loadCompact(store, rows))
        return;
    // A compact load that gave up may have interned some types or filled some ids, so the reading
    // from the texts starts again from empty tables.
    clear(rows);
    std::unique_ptr<TableReader> reader = store.reader(StoreTable::Corpus, 0, rows);
    quint64 row = 0;
    while (const CorpusEntry *entry = reader->nextRow<CorpusEntry>()) {
        // The stop flag is looked at once every 65,536 rows, the first row included.
        if ((row & 0xffff) == 0)
            StopFlag::throwIfStopped();
        const std::string_view token(entry->token, std::size_t(HDF5_io::fieldLength(entry->token, kTextWidth)));
        // Looking up before interning lets a new string be checked before it enters the table, and
        // a repeated one skip the check.
        quint32 id = find(token);
        if (id == kNone) {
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
            // A type's row number must be its id, since the stored ids index texts_ directly. A
            // new string always lands last; if the third row repeats the first, intern returns 0
            // while the last position is 1, and the copy is refused.
            if (intern(token) != texts_.size() - 1)
                return false;
        }
    }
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
            // The result is gathered over the whole window and tested once after the loop. An id
            // equal to typeRows or above would index past the end of texts_.
            inRange &= window[i].type < typeRows;
        }
        if (!inRange)
            return false;
    }
    // Each distinct string is checked once; the frame texts are made of these bytes.
    for (std::size_t id = 0; id < texts_.size(); ++id) {
        if (!HDF5_io::isValidUtf8(texts_[id].data(), qsizetype(texts_[id].size()))) {
            // The row is searched for only on failure, to name the first place where the bad
            // string occurs. A type that no row uses gives the row count as its row, and file id
            // -1.
            const auto row = std::size_t(std::find(ids_.begin(), ids_.end(), quint32(id)) - ids_.begin());
            throwNotUtf8(row, row < files_.size() ? files_[row] : -1);
        }
    }
    return true;
}

// The mask replaces a remainder only because the slot count is a power of two, and the loop ends
// only because a free slot exists. Callers must therefore never pass an empty index. Comparing the
// stored hash first spares most comparisons of the strings.
std::size_t CorpusTokens::slotOf(std::string_view bytes, std::size_t hash) const
{
    // Open addressing with linear probing; a slot holds a type's id + 1, 0 when free.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 held = slots_[slot];
        if (held == 0 || (hashes_[held - 1] == hash && texts_[held - 1] == bytes))
            return slot;
    }
}

// Starting at 1024 and doubling keeps the slot count a power of two. The held entries are placed
// again from their stored hashes, and as they are distinct, the first free slot will do without
// comparing strings.
void CorpusTokens::grow()
{
    std::vector<quint32> old(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (quint32 held : old) {
        if (held == 0)
            continue;
        std::size_t slot = hashes_[held - 1] & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = held;
    }
}

quint32 CorpusTokens::intern(std::string_view bytes)
{
    // At most half of the slots are taken, so that probes stay short.
    if (2 * (texts_.size() + 1) > slots_.size())
        grow();
    const std::size_t hash = std::hash<std::string_view>()(bytes);
    // The slot is looked up after any growth, because growing moves the entries. With 1024 slots,
    // a call made while 512 strings are held doubles the index first, even if the string is
    // already known.
    const std::size_t slot = slotOf(bytes, hash);
    if (slots_[slot] != 0)
        return slots_[slot] - 1;
    const auto id = quint32(texts_.size());
    texts_.emplace_back(bytes);
    hashes_.push_back(hash);
    slots_[slot] = id + 1;
    return id;
}

quint32 CorpusTokens::find(std::string_view bytes) const
{
    // Before the first string is interned there are no slots, and slotOf would read from an empty
    // vector.
    if (slots_.empty())
        return kNone;
    const std::size_t slot = slotOf(bytes, std::hash<std::string_view>()(bytes));
    return slots_[slot] == 0 ? kNone : slots_[slot] - 1;
}
