// Items handed from one thread to another in batches, a few batches ahead of the taker. Either end
// may give up; the other sees it at its next call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

template <class T> class HandOff
{
public:
    // What an end meets once the other has given up.
    struct Abandoned
    {
    };

    explicit HandOff(std::size_t batchItems = 1024, std::size_t batches = 4)
        : batchItems_(batchItems), batches_(batches)
    {}

    // The giving end: an item, handed on with its batch once the batch is full; close() after the
    // last item, or fail() with the reason the giving end gave up. push throws Abandoned once the
    // taking end has given up.
    void push(T &&item)
    {
        filling_.push_back(std::move(item));
        if (filling_.size() < batchItems_)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return abandoned_ || full_.size() < batches_; });
        if (abandoned_)
            throw Abandoned();
        handOn();
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!filling_.empty())
            handOn();
        closed_ = true;
        changed_.notify_all();
    }
    void fail(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = failure;
        changed_.notify_all();
    }

    // The taking end: the next item, or false after the last. Throws what the giving end failed
    // with, or Abandoned when it gave up otherwise.
    bool pop(T &item)
    {
        if (readAt_ == reading_.size()) {
            std::unique_lock<std::mutex> lock(mutex_);
            reading_.clear();
            spare_.push_back(std::move(reading_));
            changed_.wait(lock, [this] { return !full_.empty() || closed_ || failure_ || abandoned_; });
            if (full_.empty()) {
                if (failure_)
                    std::rethrow_exception(failure_);
                if (abandoned_)
                    throw Abandoned();
                return false;
            }
            reading_ = std::move(full_.front());
            full_.pop_front();
            readAt_ = 0;
            changed_.notify_all();
        }
        item = std::move(reading_[readAt_++]);
        return true;
    }

    // Either end: gives up; the other end's next call throws Abandoned.
    void abandon()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    // Under the lock: the batch being filled goes to the taker, a spare one (with its room) takes its place.
    void handOn()
    {
        full_.push_back(std::move(filling_));
        filling_ = std::vector<T>();
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
    }

    const std::size_t batchItems_;
    const std::size_t batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<T>> full_;
    std::vector<std::vector<T>> spare_;
    std::vector<T> filling_; // the giving end's
    std::vector<T> reading_; // the taking end's
    std::size_t readAt_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
};
