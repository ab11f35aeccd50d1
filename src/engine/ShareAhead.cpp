// The share test of a run split by frame, worked out ahead on two threads (see ShareAhead.h).
#include "engine/ShareAhead.h"

#include "helpers/StopFlag.h"

#include <stdexcept>

// Works out ahead of time which patterns of each token span the share holds. The constructor lists
// blocks of spans by size, then start, before it starts the threads that read the list. Thread i
// takes blocks i, i + kLanes and so on, and nextBlock visits the lanes in the same rotation, so
// blocks reach the caller in list order.
ShareAhead::ShareAhead(const FrameBuilder &builder, FrameShare share, std::size_t tokens)
    : builder_(builder), share_(share), tokens_(tokens)
{
    for (int n = builder.minSize(); n <= builder.maxSize(); ++n) {
        if (tokens < std::size_t(n) || builder.patternCount(n) == 0)
            continue;
        // With 10 tokens and n = 3 the starts run from 0 to 7; the check above keeps the unsigned
        // subtraction from wrapping.
        for (std::size_t first = 0; first <= tokens - std::size_t(n); first += kSpans)
            blocks_.emplace_back(n, first);
    }
    for (std::size_t i = 0; i < kLanes; ++i) {
        Lane &lane = lanes_[i];
        lane.thread = std::thread([this, &lane, i, stop = StopFlag::current()] {
            const StopFlag::Scope scope(stop);
            work(lane, i);
        });
    }
}

ShareAhead::~ShareAhead()
{
    for (Lane &lane : lanes_)
        lane.blocks.abandon();
    for (Lane &lane : lanes_)
        lane.thread.join();
}

void ShareAhead::fill(Block &block, FrameBuilder::HashScratch &scratch, std::vector<quint64> &hashes) const
{
    block.patterns = builder_.patternCount(block.n);
    block.count = std::min(kSpans, tokens_ - std::size_t(block.n) + 1 - block.first);
    // Sets the flags of the whole block to 0, which is what spans that are not usable keep.
    block.held.assign(block.count * block.patterns, 0);
    hashes.resize(block.patterns);
    for (std::size_t i = 0; i < block.count; ++i) {
        const std::size_t start = block.first + i;
        if (!builder_.usable(block.n, start))
            continue;
        builder_.storedTextHashes(block.n, start, hashes.data(), scratch);
        for (std::size_t p = 0; p < block.patterns; ++p)
            block.held[i * block.patterns + p] = share_.holdsHash(hashes[p]) ? 1 : 0;
    }
}

void ShareAhead::work(Lane &lane, std::size_t laneIndex)
{
    FrameBuilder::HashScratch scratch;
    std::vector<quint64> hashes;
    try {
        for (std::size_t b = laneIndex; b < blocks_.size(); b += kLanes) {
            std::unique_ptr<Block> block = lane.blocks.emptyBlock();
            StopFlag::throwIfStopped();
            block->n = blocks_[b].first;
            block->first = blocks_[b].second;
            fill(*block, scratch, hashes);
            lane.blocks.push(std::move(block));
        }
    } catch (const BlockQueue<Block>::Abandoned &) {
    } catch (...) {
        // An exception leaving the thread would end the program, so the lane carries it instead.
        lane.blocks.fail(std::current_exception());
    }
}

void ShareAhead::nextBlock()
{
    // The block returns to the lane it came from, so this must happen before currentLane_ changes.
    if (current_)
        lanes_[currentLane_].blocks.giveBack(std::move(current_));
    if (taken_ == blocks_.size())
        throw std::logic_error("a share's test was asked past the last span");
    currentLane_ = taken_ % kLanes;
    current_ = lanes_[currentLane_].blocks.next();
    ++taken_;
}
