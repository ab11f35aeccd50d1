// Frames counted on token ids (see FrameCounter.h).
#include "engine/FrameCounter.h"

#include "engine/CorpusTokens.h"
#include "engine/FrameBuilder.h"
#include "engine/RecordWords.h"
#include "helpers/HDF5_io.h"

#include <algorithm>
#include <string_view>

// Turns a key-sorted stream of occurrences into one row per frame. Each add compares the key with
// the current one: a change completes the old frame and starts a new one, then the occurrence's
// file and filler ids go into the shared statistics. Equal keys must therefore arrive next to each
// other, and finish must follow the last add, or the final frame gets no row.
FrameCounter::FrameCounter(FrameBuilder &builder, CorpusTokens &tokens, int slotCount, Sink sink,
                           const CorpusSizes &sizes, MeasureSink measureSink)
    : builder_(builder), corpus_(tokens), slots_(std::max(0, slotCount)),
      keyWords_(std::size_t(std::max(0, builder.keyWords()))), sink_(std::move(sink)),
      measureSink_(std::move(measureSink)), sizes_(sizes), frame_(slotCount, bool(measureSink_)),
      currentKey_(keyWords_, 0)
{
    frame_.setIdTypes(corpus_.typeCount());
    // Whether any filler list can pass the field width: only then is each one measured.
    std::size_t longest = 0;
    for (std::size_t id = 0; id < corpus_.typeCount(); ++id)
        longest = std::max(longest, builder_.typeSize(quint32(id)));
    // An upper bound on any list: with 3 slots and a longest token of 20, 3 * 20 + 2 blanks = 62.
    mayCut_ = slots_ > 0 && longest * std::size_t(slots_) + std::size_t(slots_ - 1) > std::size_t(kTextWidth);
}

void FrameCounter::add(const quint64 *key, int n, std::size_t start, std::size_t pattern)
{
    if (!started_ || !RecordWords::same(key, currentKey_.data(), int(keyWords_))) {
        if (started_)
            complete();
        // Copied, so the caller may reuse its key buffer between calls.
        RecordWords::copy(currentKey_.data(), key, int(keyWords_));
        frame_.clear();
        started_ = true;
        firstN_ = n;
        firstStart_ = start;
        firstPattern_ = pattern;
    }
    const qint32 fileId = corpus_.fileId(start);
    if (slots_ == 0) {
        frame_.add(fileId, nullptr, 0);
        return;
    }
    const std::vector<int> &positions = builder_.slotPositions(n, pattern);
    const quint32 *ids = corpus_.ids() + start;
    fillerIds_.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        fillerIds_[i] = ids[positions[i]];
    int count = int(positions.size());
    // Fillers of sizes 4, 5 and 6 give 2 + 15 = 17.
    if (mayCut_) {
        // The stored filler list is cut to the field width: a list that passes it is split as stored.
        std::size_t width = positions.empty() ? 0 : positions.size() - 1;
        for (const quint32 id : fillerIds_)
            width += builder_.typeSize(id);
        if (width > std::size_t(kTextWidth))
            count = cutFillerIds(n, start, pattern);
    }
    frame_.add(fileId, fillerIds_.data(), count);
}

int FrameCounter::cutFillerIds(int n, std::size_t start, std::size_t pattern)
{
    builder_.buildFillers(n, start, pattern);
    char stored[kTextWidth];
    HDF5_io::fillField(stored, kTextWidth, builder_.fillerText(), qsizetype(builder_.fillerSize()));
    const auto size = std::size_t(HDF5_io::fieldLength(stored, kTextWidth));
    int count = 0;
    // Fillers wholly lost to the cut yield no piece, so the count returned can be below the number
    // of slots; ids left beyond it are not passed on.
    FrameStatistics::splitFillers(stored, size, [&](int index, const char *bytes, std::size_t length) {
        if (index >= slots_ || std::size_t(index) >= fillerIds_.size())
            return;
        // A piece cut from a token is a string of its own, which may also be a token.
        fillerIds_[std::size_t(index)] = corpus_.intern(std::string_view(bytes, length));
        count = index + 1;
    });
    // Interning may have added a type, so the statistics learn the new count before add hands them
    // the ids.
    frame_.setIdTypes(corpus_.typeCount());
    return count;
}

void FrameCounter::complete()
{
    MeasureEntry *measures = measureSink_ ? &measures_ : nullptr;
    // A rejected frame leaves here, before its text is built or the totals change.
    if (!frame_.resultRow(keepInvariant_, result_, &sizes_, measures))
        return;
    builder_.build(firstN_, firstStart_, firstPattern_);
    HDF5_io::fillField(result_.gram, kTextWidth, builder_.frameText(), qsizetype(builder_.frameSize()));
    ++types_;
    frameTokens_ += frame_.frequency();
    // Both sinks get references to members that the next frame overwrites; a sink must copy what
    // it keeps.
    sink_(result_);
    if (measureSink_)
        measureSink_(measures_);
}

void FrameCounter::finish()
{
    if (started_)
        complete();
    // A repeated finish then writes nothing.
    started_ = false;
}
