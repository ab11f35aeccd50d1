// Sorts the order records of frame generation within a memory budget. A record is a key of
// 64-bit words, compared word after word, followed by one more word that comes along (the
// occurrence's place in generation order). Records must be added in ascending order of that last
// word: the sort is stable, so records with equal keys keep that order, and the result is
// ascending in all words.
//
// Where the last key word's unused low bits can hold the word that comes along, a record is kept
// in one word less, the two words in one; records still come in and go out whole.
//
// Records gather in memory in pieces of a fixed size; each full piece is sorted (a radix sort over
// the key bits in use) on a second thread while the caller goes on adding, so the scratch room is
// a piece or two. When the records fill the budget, the pieces are merged into a temporary file as
// a sorted run. Reading the result merges the runs and the pieces still in memory as a stream, on
// a second thread a batch ahead of the reader.
#pragma once

#include "engine/RecordWords.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class FrameSorter
{
public:
    // keyBits: for each key word (1 to 7 words), how many of its high bits can be other than 0.
    // tailBits: how many low bits of the word that comes along can be other than 0.
    // budgetBytes: the memory for records at once, sorting included (at least a few records).
    // Temporary files go into tempFolder and are removed by the sorter.
    FrameSorter(const std::vector<int> &keyBits, int tailBits, std::size_t budgetBytes, const QString &tempFolder);
    ~FrameSorter();
    FrameSorter(const FrameSorter &) = delete;
    FrameSorter &operator=(const FrameSorter &) = delete;

    // Adds a record (words() words). Throws StoreError when a temporary file fails.
    void add(const quint64 *record)
    {
        if (used_ == capacity_)
            spill();
        quint64 *to = memory_.get() + used_ * std::size_t(words_);
        RecordWords::copy(to, record, words_);
        if (packed_)
            to[words_ - 1] |= record[words_];
        if (++used_ == pieceEnd_)
            pieceFilled();
    }

    // Ends the input and sorts what is in memory. Throws StoreError.
    void finish();
    // The next record in ascending order, or nullptr after the last; valid until the next call.
    // Throws StoreError when a temporary file cannot be read.
    const quint64 *next();

    // Reading the result gives the memory of the records already read back to the system as the
    // reading goes on, and adds the bytes to freed (which must outlive the reading). Call before
    // the first next(). Only where the system lets a part of a block go (Linux); elsewhere freed
    // stays as it is.
    void giveBackAsRead(std::atomic<std::size_t> &freed) { freed_ = &freed; }

    // Words of a record: the key words and the one that comes along.
    int words() const { return recordWords_; }
    // Whether records are kept a word shorter (see above).
    bool packed() const { return packed_; }
    // Runs written to temporary files so far.
    std::size_t spilledRuns() const { return files_.size(); }
    quint64 records() const { return records_; }

private:
    // Pieces the records in memory are sorted in: at least this many when the budget is full, and
    // at most kPieceRecords records each.
    static constexpr std::size_t kPieces = 8;
    static constexpr std::size_t kPieceRecords = std::size_t(1) << 19;
    class RunFile;
    class PieceSorting;
    class MergeAhead;
    struct Source
    {
        const quint64 *head = nullptr;
        const quint64 *end = nullptr;   // for runs in memory
        const quint64 *given = nullptr; // for runs in memory: where the memory not yet given back begins
        RunFile *file = nullptr;        // for runs in files
    };
    // One pass of the radix sort: bits of a key word from shift up.
    struct Digit
    {
        int word;
        int shift;
        int bits;
    };

    // Hands the piece that has just filled to the sorting thread.
    void pieceFilled();
    // Sorts every piece in memory not yet sorted and waits for the sorting thread.
    void sortMemory();
    void queuePiece(std::size_t begin, std::size_t end);
    std::unique_ptr<quint64[]> pieceScratch() const;
    void sortPiece(std::size_t begin, std::size_t end, quint64 *scratch) const;
    // The tree of losers over sources_, first played.
    void buildTree();
    // The sorted pieces in memory as sources of the merge.
    void addMemorySources();
    // The next record of the merge of sources_, as kept (words_ words).
    const quint64 *nextKept();
    // Writes the merge of sources_ into a new run file.
    void mergeSourcesToFile();
    void sortRange(quint64 *data, quint64 *scratch, std::size_t count) const;
    void spill();
    // Merges the runs in files into one, so that the files open at once stay few.
    void mergeFiles();
    bool advance(Source &source);
    // Gives back the pages of the records in memory that the merge has passed (see giveBackAsRead).
    void giveBackRead();
    bool less(const quint64 *a, const quint64 *b) const
    {
        if (words_ == 1)
            return a[0] < b[0];
        if (words_ == 2)
            return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]);
        for (int i = 0; i < words_; ++i) {
            if (a[i] != b[i])
                return a[i] < b[i];
        }
        return false;
    }
    // Whether source a's head comes before source b's; a source that is used up comes last.
    bool before(std::size_t a, std::size_t b) const
    {
        const quint64 *x = sources_[a].head;
        const quint64 *y = sources_[b].head;
        return x && (!y || less(x, y));
    }

    int recordWords_;
    // Words of a record as kept.
    int words_;
    bool packed_ = false;
    quint64 tailMask_ = 0;
    std::vector<quint64> unpacked_;
    std::vector<Digit> digits_;
    QString tempFolder_;
    std::size_t capacity_;
    std::size_t pieceRecords_;
    // Not value-initialised: only the pages that records reach are ever touched.
    std::unique_ptr<quint64[]> memory_;
    std::size_t used_ = 0;
    // Where the piece being filled ends.
    std::size_t pieceEnd_ = 0;
    quint64 records_ = 0;
    // Where each piece of the records in memory begins, and the end.
    std::vector<std::size_t> pieces_;
    std::unique_ptr<PieceSorting> sorting_;
    std::vector<std::unique_ptr<RunFile>> files_;

    // The merge: a tree of losers over the sources (tree_[0] the winner, the smallest head).
    std::vector<Source> sources_;
    std::vector<std::size_t> tree_;
    std::size_t leaves_ = 0;
    bool started_ = false;
    const quint64 *current_ = nullptr;
    std::unique_ptr<MergeAhead> ahead_;
    const quint64 *batchAt_ = nullptr;
    const quint64 *batchEnd_ = nullptr;
    std::atomic<std::size_t> *freed_ = nullptr;
};
