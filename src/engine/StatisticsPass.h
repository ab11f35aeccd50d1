// The statistics step's walk over grams in order of s0, split over two threads: the caller reads
// the rows a batch at a time straight into the pass's buffers and hands each batch over, a thread
// of the pass gathers each frame and makes its row of results, and the caller receives the
// finished rows through its sink inside handOver() and finish(). So every call into the working
// store stays on the caller's thread while the gathering runs beside the reading.
#pragma once

#include "engine/CorpusSizes.h"
#include "engine/FrameStatistics.h"
#include "store/StoreRecords.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StatisticsPass
{
public:
    using Sink = std::function<void(const ResultEntry &)>;
    using MeasureSink = std::function<void(const MeasureEntry &)>;

    // slotCount: the open slots of the run; batchRows: rows per batch. sink receives the rows of
    // results in s0 order.
    StatisticsPass(int slotCount, std::size_t batchRows, Sink sink);
    // Also gathers the extra measures of each frame against sizes: measureSink receives the row of
    // measures of each row of results right after it.
    StatisticsPass(int slotCount, std::size_t batchRows, Sink sink, const CorpusSizes &sizes, MeasureSink measureSink);
    // Keeps every frame, also one whose slots never vary (a reference corpus's counts). Before the first batch.
    void keepInvariantFrames() { keepInvariant_ = true; }
    // Stops the thread if the walk ended early (a failure of the caller).
    ~StatisticsPass();
    StatisticsPass(const StatisticsPass &) = delete;
    StatisticsPass &operator=(const StatisticsPass &) = delete;

    // The buffer for the next batch: room for batchRows() rows of grams, which the caller fills
    // with the next rows in s0 order and hands over.
    GramEntry *batch() { return filling_->data(); }
    std::size_t batchRows() const { return batchRows_; }
    // Hands over the first rows rows of the buffer. Throws what the gathering thread threw.
    void handOver(std::size_t rows);
    // After the last row: waits for the last frames and hands their rows to the sink. Throws what
    // the gathering thread threw.
    void finish();

    // Frames written and the sum of their frequencies.
    qint64 types() const { return types_; }
    qint64 tokens() const { return tokens_; }

private:
    using Batch = std::vector<GramEntry>;
    // Finished rows; measures holds a row per row of rows when the pass gathers them.
    struct Output
    {
        std::vector<ResultEntry> rows;
        std::vector<MeasureEntry> measures;
    };

    void deliver(std::unique_lock<std::mutex> &lock);
    void run();
    void gather(const Batch &rows, std::size_t count);
    void complete();

    int slots_;
    Sink sink_;
    MeasureSink measureSink_;
    CorpusSizes sizes_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::unique_ptr<Batch>, std::size_t>> full_; // batches and their row counts
    std::vector<std::unique_ptr<Batch>> free_;
    std::deque<std::unique_ptr<Output>> done_;
    bool ended_ = false;    // the caller has handed over its last row
    bool stopping_ = false; // the caller gives up
    bool finished_ = false; // the thread is through
    std::exception_ptr failure_;

    std::size_t batchRows_;
    std::unique_ptr<Batch> filling_;

    // State of the gathering thread.
    FrameStatistics frame_;
    char current_[kTextWidth];
    bool started_ = false;
    std::unique_ptr<Output> output_;
    qint64 types_ = 0;
    qint64 tokens_ = 0;

    std::thread thread_;
    bool keepInvariant_ = false;
};
