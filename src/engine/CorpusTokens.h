// The token table of the working store held in memory for one generation run: every token as the
// id of its distinct byte string, the file id of every token, and the distinct strings themselves.
// Frame generation reads the table once this way instead of row range by row range.
#pragma once

#include "engine/LargeAllocator.h"

#include <QtGlobal>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

class WorkingStore;

class CorpusTokens
{
public:
    static constexpr quint32 kNone = 0xFFFFFFFFu;

    // Reads the first rows rows of the corpus table of an open store, in stored order: from its
    // compact copy (token ids and distinct strings) when the indexer wrote one, else from the
    // texts. Throws StoreError when the table cannot be read, and std::runtime_error with a message
    // for the user when a token is not valid UTF-8 (the table was not written by the indexer).
    void load(WorkingStore &store, quint64 rows);

    std::size_t size() const { return ids_.size(); }
    const quint32 *ids() const { return ids_.data(); }
    qint32 fileId(std::size_t row) const { return files_[row]; }
    const qint32 *fileIds() const { return files_.data(); }

    // The distinct strings: tokens of the corpus and whatever else was interned since.
    std::size_t typeCount() const { return texts_.size(); }
    const std::string &text(quint32 id) const { return texts_[id]; }
    // The id of a string, added if new.
    quint32 intern(std::string_view bytes);
    // The id of a string, or kNone.
    quint32 find(std::string_view bytes) const;

private:
    void clear(quint64 rows);
    // False, with nothing usable loaded, when the store holds no whole compact copy.
    bool loadCompact(WorkingStore &store, quint64 rows);

    std::vector<quint32, LargeAllocator<quint32>> ids_;
    std::vector<qint32, LargeAllocator<qint32>> files_;
    // The slot of bytes in slots_: the one holding it, or the free one where it would go.
    std::size_t slotOf(std::string_view bytes, std::size_t hash) const;
    void grow();

    // A deque keeps every string where it is while more are interned.
    std::deque<std::string> texts_;
    std::vector<std::size_t> hashes_; // per type
    std::vector<quint32> slots_;      // the index of texts_: a power of two of slots
};
