// A source of result rows read on a thread of its own, a few batches ahead of its reader: the
// merge of the parts of a run split by frame is read while the save formats and sorts the lines.
#pragma once

#include "store/StoreRows.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class RowsAhead
{
public:
    // Starts reading source on a thread that keeps the caller's stop flag.
    explicit RowsAhead(ResultRowSource source);
    // Ends the reading wherever it is.
    ~RowsAhead();
    RowsAhead(const RowsAhead &) = delete;
    RowsAhead &operator=(const RowsAhead &) = delete;

    // The next row, or false after the last. Throws what the source threw.
    bool next(ResultRow &row);

private:
    static constexpr std::size_t kBatchRows = 1024;
    static constexpr std::size_t kBatches = 4;

    void work();

    ResultRowSource source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<ResultRow>> full_;
    std::vector<std::vector<ResultRow>> empty_;
    std::vector<ResultRow> reading_;
    std::size_t readAt_ = 0;
    bool done_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};
