// Rows of results handed from the thread that counts them to the thread that saves them, a batch
// at a time, a few batches ahead. Either end may give up: the other sees it at its next call.
#pragma once

#include "store/StoreRecords.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

class RowPipe
{
public:
    // What the counting end meets when the saving end has given up.
    struct Abandoned
    {
    };

    explicit RowPipe(bool measures) : measures_(measures) {}

    // The counting end: a row, then its measures when the pipe carries them. Throws Abandoned
    // once the saving end has given up.
    void pushRow(const ResultEntry &row);
    void pushMeasures(const MeasureEntry &measures);
    // After the last row, or with the reason the counting failed.
    void close();
    void fail(std::exception_ptr failure);

    // The saving end: the next row (and its measures, when the pipe carries them), valid until the
    // next call; false after the last. Throws what the counting end failed with.
    bool pop(const ResultEntry *&row, const MeasureEntry *&measures);
    void abandon();

private:
    struct Batch
    {
        std::vector<ResultEntry> rows;
        std::vector<MeasureEntry> measures;
    };
    static constexpr std::size_t kBatchRows = 128;
    static constexpr std::size_t kBatches = 4;

    void handOver(std::unique_lock<std::mutex> &lock);

    bool measures_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> full_;
    Batch filling_;
    Batch reading_;
    std::size_t readAt_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
};
