// A source of result rows read on a thread of its own, a few batches ahead of its reader: the
// merge of the parts of a run split by frame is read while the save formats and sorts the lines.
#pragma once

#include "engine/HandOff.h"
#include "store/StoreRows.h"

#include <thread>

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
    bool next(ResultRow &row) { return rows_.pop(row); }

private:
    ResultRowSource source_;
    HandOff<ResultRow> rows_;
    std::thread thread_;
};
