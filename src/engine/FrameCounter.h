// The statistics step counted on token ids: the occurrences come from the sort in key order, so a
// frame is a run of equal keys; its fillers are the ids of the tokens in its open slots, compared
// as numbers instead of as texts; its text is built once, from its first occurrence, and only for
// a frame that is kept (most frames occur once and are dropped). The rows it gives are those the
// statistics gather from grams, byte for byte.
#pragma once

#include "engine/CorpusSizes.h"
#include "engine/FrameStatistics.h"
#include "store/StoreRecords.h"

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

class CorpusTokens;
class FrameBuilder;

class FrameCounter
{
public:
    using Sink = std::function<void(const ResultEntry &)>;
    using MeasureSink = std::function<void(const MeasureEntry &)>;

    // slotCount: the open slots of the run. sink receives the rows of results in key order;
    // measureSink, when given, the row of measures of each right after it. The builder must have
    // its keys prepared.
    FrameCounter(FrameBuilder &builder, CorpusTokens &tokens, int slotCount, Sink sink, const CorpusSizes &sizes,
                 MeasureSink measureSink);
    // Keeps every frame, also one whose slots never vary (a reference corpus's counts).
    void keepInvariantFrames() { keepInvariant_ = true; }

    // The next occurrence in key order: its key (keyWords() words) and its place in generation order.
    void add(const quint64 *key, int n, std::size_t start, std::size_t pattern);
    // After the last occurrence: the last frame's row.
    void finish();

    // Frames written and the sum of their frequencies.
    qint64 types() const { return types_; }
    qint64 tokens() const { return frameTokens_; }

private:
    void complete();
    // The filler ids of an occurrence whose filler list passes the field width: the pieces of the
    // cut list, as the statistics of rows see them.
    int cutFillerIds(int n, std::size_t start, std::size_t pattern);

    FrameBuilder &builder_;
    CorpusTokens &corpus_;
    int slots_;
    std::size_t keyWords_;
    Sink sink_;
    MeasureSink measureSink_;
    CorpusSizes sizes_;
    bool keepInvariant_ = false;
    bool mayCut_ = true;

    FrameStatistics frame_;
    std::vector<quint64> currentKey_;
    bool started_ = false;
    // The first occurrence of the current frame, whose text a kept frame gets.
    int firstN_ = 0;
    std::size_t firstStart_ = 0;
    std::size_t firstPattern_ = 0;
    std::vector<quint32> fillerIds_;
    ResultEntry result_;
    MeasureEntry measures_;
    qint64 types_ = 0;
    qint64 frameTokens_ = 0;
};
