// The two-thread walk of the statistics step (see StatisticsPass.h).
#include "engine/StatisticsPass.h"

#include "engine/FrameStatistics.h"
#include "helpers/HDF5_io.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The constructor puts three batches in free_ and the fourth in filling_, so up to three can be
// queued or being gathered while the caller fills the next.
constexpr std::size_t kBatches = 4;
// Checked only after a whole batch, so an output can grow past 2048 rows before it is passed on.
constexpr std::size_t kOutputRows = 2048;

} // namespace

// With an empty measure sink, complete() passes a null measures pointer and deliver() skips the
// measures.
StatisticsPass::StatisticsPass(int slotCount, std::size_t batchRows, Sink sink)
    : StatisticsPass(slotCount, batchRows, std::move(sink), CorpusSizes(), MeasureSink())
{}

// frame_ learns from the member measureSink_ whether measures are wanted, because the parameter
// has already been moved from. This relies on measureSink_ being declared before frame_.
StatisticsPass::StatisticsPass(int slotCount, std::size_t batchRows, Sink sink, const CorpusSizes &sizes,
                               MeasureSink measureSink)
    : slots_(std::max(0, slotCount)), sink_(std::move(sink)), measureSink_(std::move(measureSink)), sizes_(sizes),
      batchRows_(std::max<std::size_t>(1, batchRows)), frame_(slotCount, bool(measureSink_))
{
    for (std::size_t i = 0; i + 1 < kBatches; ++i)
        free_.push_back(std::make_unique<Batch>(batchRows_));
    filling_ = std::make_unique<Batch>(batchRows_);
    output_ = std::make_unique<Output>();
    output_->rows.reserve(kOutputRows);
    // Started last, since run() uses the buffers set up above. The thread sleeps until a first
    // batch or an end signal, which is why keepInvariantFrames() may still be called after
    // construction.
    thread_ = std::thread(&StatisticsPass::run, this);
}

// run() tests stopping_ before the queue, so batches still waiting are dropped and only the one
// being gathered is completed. After a successful finish() the thread has already returned and the
// join is short.
StatisticsPass::~StatisticsPass()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Expects the lock held and returns with it held. It is released around the sink calls so that a
// slow sink doesn't block the gathering thread, and done_ is tested again afterwards because rows
// may have arrived meanwhile.
void StatisticsPass::deliver(std::unique_lock<std::mutex> &lock)
{
    // Finished rows reach the sink on this thread, without the lock.
    while (!done_.empty()) {
        std::unique_ptr<Output> rows = std::move(done_.front());
        done_.pop_front();
        lock.unlock();
        for (std::size_t i = 0; i < rows->rows.size(); ++i) {
            sink_(rows->rows[i]);
            if (measureSink_)
                measureSink_(rows->measures[i]);
        }
        lock.lock();
    }
}

// Queues the filled buffer, then blocks until an empty one is free, writing out finished rows
// while it waits. The row count is capped at the size of the buffer.
void StatisticsPass::handOver(std::size_t rows)
{
    std::unique_lock<std::mutex> lock(mutex_);
    full_.emplace_back(std::move(filling_), std::min(rows, batchRows_));
    changed_.notify_all();
    for (;;) {
        if (failure_)
            std::rethrow_exception(failure_);
        deliver(lock);
        if (!free_.empty())
            break;
        // Waking for done_ as well lets the caller write rows while all the batches are still
        // busy; the loop then checks for a free buffer again.
        changed_.wait(lock, [this] { return !free_.empty() || !done_.empty() || failure_; });
    }
    filling_ = std::move(free_.back());
    free_.pop_back();
}

// types() and tokens() are written by the gathering thread without the lock, so read them only
// after this has returned.
void StatisticsPass::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    for (;;) {
        if (failure_)
            std::rethrow_exception(failure_);
        deliver(lock);
        // Both conditions are needed: the thread queues its last output before it sets finished_,
        // and those rows must still reach the sink.
        if (finished_ && done_.empty())
            break;
        changed_.wait(lock, [this] { return finished_ || !done_.empty() || failure_; });
    }
}

void StatisticsPass::run()
{
    try {
        for (;;) {
            std::pair<std::unique_ptr<Batch>, std::size_t> next;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || ended_ || !full_.empty(); });
                if (stopping_)
                    return;
                // stopping_ is ruled out above, so an empty queue here means ended_. Batches
                // queued before the end are thus all gathered first.
                if (full_.empty()) {
                    // ended_ and nothing left: the last frame is complete.
                    lock.unlock();
                    if (started_)
                        complete();
                    lock.lock();
                    if (!output_->rows.empty())
                        done_.push_back(std::move(output_));
                    finished_ = true;
                    changed_.notify_all();
                    return;
                }
                next = std::move(full_.front());
                full_.pop_front();
            }
            // Runs without the lock, so the caller can fill and queue further batches meanwhile.
            // The batch returns to free_ only once its rows have been read.
            gather(*next.first, next.second);
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(std::move(next.first));
            if (output_->rows.size() >= kOutputRows) {
                done_.push_back(std::move(output_));
                output_ = std::make_unique<Output>();
                output_->rows.reserve(kOutputRows);
            }
            changed_.notify_all();
        }
    } catch (...) {
        // Unwinding has already released a lock taken inside the try block, so locking again can't
        // deadlock. The thread ends here, and the caller rethrows the exception in handOver() or
        // finish().
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
    }
}

void StatisticsPass::gather(const Batch &rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const GramEntry &row = rows[i];
        // current_ and frame_ outlive a batch, so a frame may cross the border: two rows at the
        // end of one batch and one at the start of the next make one frame of three rows. The
        // comparison covers the full field width.
        if (!started_ || std::memcmp(current_, row.s0, kTextWidth) != 0) {
            if (started_)
                complete();
            std::memcpy(current_, row.s0, kTextWidth);
            frame_.clear();
            started_ = true;
        }
        frame_.add(row);
    }
}

void StatisticsPass::complete()
{
    ResultEntry &result = output_->rows.emplace_back();
    MeasureEntry *measures = measureSink_ ? &output_->measures.emplace_back() : nullptr;
    // A frame that yields no row is taken out of both lists again, because deliver() pairs rows
    // and measures by index.
    if (!frame_.resultRow(keepInvariant_, result, &sizes_, measures)) {
        output_->rows.pop_back();
        if (measures)
            output_->measures.pop_back();
        return;
    }
    std::memcpy(result.gram, current_, kTextWidth);
    ++types_;
    tokens_ += frame_.frequency();
}
