// Result rows read ahead on a thread of their own (see RowsAhead.h).
#include "engine/RowsAhead.h"

#include "helpers/StopFlag.h"

#include <utility>

RowsAhead::RowsAhead(ResultRowSource source) : source_(std::move(source))
{
    for (std::size_t i = 0; i < kBatches; ++i)
        empty_.emplace_back();
    thread_ = std::thread([this, stop = StopFlag::current()] {
        const StopFlag::Scope scope(stop);
        work();
    });
}

RowsAhead::~RowsAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RowsAhead::work()
{
    try {
        for (bool more = true; more;) {
            std::vector<ResultRow> batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return abandoned_ || !empty_.empty(); });
                if (abandoned_)
                    return;
                batch = std::move(empty_.back());
                empty_.pop_back();
            }
            // The rows of a batch given back are filled again, their buffers reused.
            batch.resize(kBatchRows);
            std::size_t filled = 0;
            while (filled < kBatchRows && (more = source_(batch[filled])))
                ++filled;
            batch.resize(filled);
            std::lock_guard<std::mutex> lock(mutex_);
            if (filled > 0)
                full_.push_back(std::move(batch));
            done_ = !more;
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
    }
}

bool RowsAhead::next(ResultRow &row)
{
    if (readAt_ == reading_.size()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!reading_.empty()) {
            empty_.push_back(std::move(reading_));
            reading_ = std::vector<ResultRow>();
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return !full_.empty() || done_ || failure_; });
        if (full_.empty()) {
            if (failure_)
                std::rethrow_exception(failure_);
            return false;
        }
        reading_ = std::move(full_.front());
        full_.pop_front();
        readAt_ = 0;
    }
    std::swap(row, reading_[readAt_++]);
    return true;
}
