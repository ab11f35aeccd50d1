// Blocks filled on one thread and read on another, a few ahead of the reader: the filling end takes
// an empty block, fills it and hands it on; the reading end takes the blocks in the order handed on
// and gives each back to be filled again, so a block's room serves block after block. Either end
// may give up: the filling end with the reason (fail), the reading end by leaving (abandon).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

template <class Block> class BlockQueue
{
public:
    // What the filling end meets once the reading end has left.
    struct Abandoned
    {
    };

    explicit BlockQueue(std::size_t blocks)
    {
        for (std::size_t i = 0; i < blocks; ++i)
            empty_.push_back(std::make_unique<Block>());
    }

    // The filling end: an empty block (throws Abandoned once the reading end has left), a full one
    // handed on, or the reason the filling failed.
    std::unique_ptr<Block> emptyBlock()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return abandoned_ || !empty_.empty(); });
        if (abandoned_)
            throw Abandoned();
        auto block = std::move(empty_.back());
        empty_.pop_back();
        return block;
    }
    void push(std::unique_ptr<Block> block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(std::move(block));
        changed_.notify_all();
    }
    void fail(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = failure;
        changed_.notify_all();
    }

    // The reading end: the next full block (waiting for it), or what the filling end failed with.
    std::unique_ptr<Block> next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || failure_; });
        if (full_.empty())
            std::rethrow_exception(failure_);
        auto block = std::move(full_.front());
        full_.pop_front();
        return block;
    }
    void giveBack(std::unique_ptr<Block> block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        empty_.push_back(std::move(block));
        changed_.notify_all();
    }
    void abandon()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Block>> full_;
    std::vector<std::unique_ptr<Block>> empty_;
    std::exception_ptr failure_;
    bool abandoned_ = false;
};
