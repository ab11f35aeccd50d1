// Sorts the order records of frame generation within a memory budget. A record is a key of
// 64-bit words, compared word after word, followed by one more word that comes along (the
// occurrence's place in generation order). Records must be added in ascending order of that last
// word: the sort is stable, so records with equal keys keep that order, and the result is
// ascending in all words.
//
// Where the last key word's unused low bits can hold the word that comes along, a record is kept
// in one word less, the two words in one; records still come in and go out whole.
//
// Records gather in memory; when they fill the budget they are sorted (a radix sort over the key
// bits in use, in pieces, two pieces at once on two threads, so that the scratch room is a
// quarter of the records) and kept in a temporary file as a sorted run. Reading the result merges
// the runs, the pieces still in memory included, as a stream.
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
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
        std::copy(record, record + words_, to);
        if (packed_)
            to[words_ - 1] |= record[words_];
        ++used_;
    }

    // Ends the input and sorts what is in memory. Throws StoreError.
    void finish();
    // The next record in ascending order, or nullptr after the last; valid until the next call.
    // Throws StoreError when a temporary file cannot be read.
    const quint64 *next();

    // Words of a record: the key words and the one that comes along.
    int words() const { return recordWords_; }
    // Whether records are kept a word shorter (see above).
    bool packed() const { return packed_; }
    // Runs written to temporary files so far.
    std::size_t spilledRuns() const { return files_.size(); }
    quint64 records() const { return records_; }

private:
    // Pieces the records in memory are sorted in.
    static constexpr std::size_t kPieces = 8;
    class RunFile;
    struct Source
    {
        const quint64 *head = nullptr;
        const quint64 *end = nullptr; // for runs in memory
        RunFile *file = nullptr;      // for runs in files
    };
    // One pass of the radix sort: bits of a key word from shift up.
    struct Digit
    {
        int word;
        int shift;
        int bits;
    };

    void sortMemory();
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
    bool less(const quint64 *a, const quint64 *b) const;

    int recordWords_;
    // Words of a record as kept.
    int words_;
    bool packed_ = false;
    quint64 tailMask_ = 0;
    std::vector<quint64> unpacked_;
    std::vector<Digit> digits_;
    QString tempFolder_;
    std::size_t capacity_;
    // Not value-initialised: only the pages that records reach are ever touched.
    std::unique_ptr<quint64[]> memory_;
    std::size_t used_ = 0;
    quint64 records_ = 0;
    // Where each sorted piece of the records in memory begins, and the end.
    std::vector<std::size_t> pieces_;
    std::vector<std::unique_ptr<RunFile>> files_;

    // The merge.
    std::vector<Source> sources_;
    std::vector<std::size_t> heap_;
    bool started_ = false;
    const quint64 *current_ = nullptr;
    std::size_t currentSource_ = 0;
};
