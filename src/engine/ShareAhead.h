// Which occurrences of a run split by frame belong to its share, worked out ahead of generation on
// two threads: the spans of each length in blocks, the threads a block each in turn, the hashes of
// a span's patterns together (FrameBuilder::storedTextHashes). Generation then only asks.
#pragma once

#include "engine/BlockQueue.h"
#include "engine/FrameBuilder.h"
#include "engine/FrameShare.h"

#include <memory>
#include <thread>
#include <vector>

class ShareAhead
{
public:
    // builder: prepared for keys (see storedTextHashes), unchanged while this lasts; tokens: the
    // corpus's count. The threads start at once and keep the caller's stop flag.
    ShareAhead(const FrameBuilder &builder, FrameShare share, std::size_t tokens);
    ~ShareAhead();
    ShareAhead(const ShareAhead &) = delete;
    ShareAhead &operator=(const ShareAhead &) = delete;

    // Whether the share holds the occurrence of pattern at the usable span of length n from start.
    // Asked in generation order (by length, then start; never back). Throws what a thread threw.
    bool holds(int n, std::size_t start, std::size_t pattern)
    {
        while (!current_ || current_->n != n || start >= current_->first + current_->count)
            nextBlock();
        return current_->held[(start - current_->first) * current_->patterns + pattern] != 0;
    }

private:
    static constexpr std::size_t kBlocksAhead = 3;
    struct Block
    {
        int n = 0;
        std::size_t first = 0;
        std::size_t count = 0;
        std::size_t patterns = 0;
        std::vector<quint8> held; // per span, per pattern
    };
    // The blocks of one thread, a few ahead of the reader.
    struct Lane
    {
        BlockQueue<Block> blocks{kBlocksAhead};
        std::thread thread;
    };
    static constexpr std::size_t kSpans = 2048;
    static constexpr std::size_t kLanes = 2;

    void work(Lane &lane, std::size_t laneIndex);
    void fill(Block &block, FrameBuilder::HashScratch &scratch, std::vector<quint64> &hashes) const;
    void nextBlock();

    const FrameBuilder &builder_;
    const FrameShare share_;
    // Every block in generation order: its length and first span.
    std::vector<std::pair<int, std::size_t>> blocks_;
    std::size_t tokens_;
    Lane lanes_[kLanes];
    std::size_t taken_ = 0;
    std::unique_ptr<Block> current_;
    std::size_t currentLane_ = 0;
};
