// The share test of a run split by frame, worked out ahead on two threads (see ShareAhead.h).
#include "engine/ShareAhead.h"

#include "helpers/StopFlag.h"

#include <stdexcept>

ShareAhead::ShareAhead(const FrameBuilder &builder, FrameShare share, std::size_t tokens)
    : builder_(builder), share_(share), tokens_(tokens)
{
    for (int n = builder.minSize(); n <= builder.maxSize(); ++n) {
        if (tokens < std::size_t(n) || builder.patternCount(n) == 0)
            continue;
        for (std::size_t first = 0; first <= tokens - std::size_t(n); first += kSpans)
            blocks_.emplace_back(n, first);
    }
    for (std::size_t i = 0; i < kLanes; ++i) {
        Lane &lane = lanes_[i];
        for (std::size_t b = 0; b < kBlocksAhead; ++b)
            lane.empty.push_back(std::make_unique<Block>());
        lane.thread = std::thread([this, &lane, i, stop = StopFlag::current()] {
            const StopFlag::Scope scope(stop);
            work(lane, i);
        });
    }
}

ShareAhead::~ShareAhead()
{
    for (Lane &lane : lanes_) {
        std::lock_guard<std::mutex> lock(lane.mutex);
        lane.abandoned = true;
        lane.changed.notify_all();
    }
    for (Lane &lane : lanes_)
        lane.thread.join();
}

void ShareAhead::fill(Block &block, FrameBuilder::HashScratch &scratch, std::vector<quint64> &hashes) const
{
    block.patterns = builder_.patternCount(block.n);
    block.count = std::min(kSpans, tokens_ - std::size_t(block.n) + 1 - block.first);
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
            std::unique_ptr<Block> block;
            {
                std::unique_lock<std::mutex> lock(lane.mutex);
                lane.changed.wait(lock, [&] { return lane.abandoned || !lane.empty.empty(); });
                if (lane.abandoned)
                    return;
                block = std::move(lane.empty.back());
                lane.empty.pop_back();
            }
            StopFlag::throwIfStopped();
            block->n = blocks_[b].first;
            block->first = blocks_[b].second;
            fill(*block, scratch, hashes);
            std::lock_guard<std::mutex> lock(lane.mutex);
            lane.full.push_back(std::move(block));
            lane.changed.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(lane.mutex);
        lane.failure = std::current_exception();
        lane.changed.notify_all();
    }
}

void ShareAhead::nextBlock()
{
    if (current_) {
        Lane &done = lanes_[currentLane_];
        std::lock_guard<std::mutex> lock(done.mutex);
        done.empty.push_back(std::move(current_));
        done.changed.notify_all();
    }
    if (taken_ == blocks_.size())
        throw std::logic_error("a share's test was asked past the last span");
    currentLane_ = taken_ % kLanes;
    Lane &lane = lanes_[currentLane_];
    std::unique_lock<std::mutex> lock(lane.mutex);
    lane.changed.wait(lock, [&] { return !lane.full.empty() || lane.failure; });
    if (lane.full.empty())
        std::rethrow_exception(lane.failure);
    current_ = std::move(lane.full.front());
    lane.full.pop_front();
    ++taken_;
}
