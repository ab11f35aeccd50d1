// The hand-over of rows between the counting and the saving thread (see RowPipe.h).
#include "engine/RowPipe.h"

// Passes result rows in batches between two threads through a bounded queue under one mutex. The
// pushing thread fills filling_ without the lock and takes it only to hand a batch over; the
// popping thread reads reading_ the same way, so single rows cost no locking. One condition
// variable wakes both ends.
void RowPipe::pushRow(const ResultEntry &row)
{
    if (filling_.rows.empty()) {
        filling_.rows.reserve(kBatchRows);
        if (measures_)
            filling_.measures.reserve(kBatchRows);
    }
    filling_.rows.push_back(row);
    // With measures, pushMeasures hands the batch over instead, so that the last row does not
    // leave without its measures.
    if (measures_ || filling_.rows.size() < kBatchRows)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    handOver(lock);
}

void RowPipe::pushMeasures(const MeasureEntry &measures)
{
    filling_.measures.push_back(measures);
    if (filling_.measures.size() < kBatchRows)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    handOver(lock);
}

void RowPipe::handOver(std::unique_lock<std::mutex> &lock)
{
    changed_.wait(lock, [this] { return abandoned_ || full_.size() < kBatches; });
    if (abandoned_)
        throw Abandoned();
    full_.push_back(std::move(filling_));
    filling_ = Batch();
    changed_.notify_all();
}

void RowPipe::close()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The last batch may be partly filled; it waits for room like the others, so this can throw
    // Abandoned.
    if (!filling_.rows.empty())
        handOver(lock);
    closed_ = true;
    changed_.notify_all();
}

void RowPipe::fail(std::exception_ptr failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    changed_.notify_all();
}

bool RowPipe::pop(const ResultEntry *&row, const MeasureEntry *&measures)
{
    if (readAt_ >= reading_.rows.size()) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return failure_ || !full_.empty() || closed_; });
        // Tested before the queue, so a failure is reported even while full batches still wait.
        if (failure_)
            std::rethrow_exception(failure_);
        if (full_.empty())
            return false;
        reading_ = std::move(full_.front());
        full_.pop_front();
        readAt_ = 0;
        changed_.notify_all();
    }
    row = &reading_.rows[readAt_];
    measures = readAt_ < reading_.measures.size() ? &reading_.measures[readAt_] : nullptr;
    ++readAt_;
    return true;
}

void RowPipe::abandon()
{
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
}
