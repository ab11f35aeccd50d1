// The rows of grams in frame order (see OrderedCopy.h).
#include "engine/OrderedCopy.h"

#include "engine/CorpusTokens.h"
#include "engine/FrameBuilder.h"
#include "engine/FrameCounter.h"
#include "engine/FrameSorter.h"
#include "engine/RecordWords.h"
#include "helpers/StopFlag.h"
#include "store/StoreRecords.h"
#include "store/TableWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Asks the processor to bring a cache line in ahead of its use (where the compiler offers it).
inline void prefetch(const void *address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The occurrences in key order: visit(record, n, start, pattern) for each.
template <class Visit>
void walkInOrder(FrameSorter &sorter, const FrameBuilder &builder, const CorpusTokens &tokens, Visit &&visit)
{
    const std::size_t keyWords = std::size_t(builder.keyWords());
    const std::size_t width = keyWords + 1;
    // Records come in key order, so their spans lie all over the token table: the tokens of a few
    // records ahead are fetched into the cache while the current one is handled.
    constexpr std::size_t kAhead = 16;
    std::vector<quint64> ring(kAhead * width);
    std::size_t queued = 0;
    std::size_t head = 0;
    const auto fetch = [&]() {
        const quint64 *r = sorter.next();
        if (!r)
            return false;
        quint64 *slot = ring.data() + ((head + queued) % kAhead) * width;
        RecordWords::copy(slot, r, int(width));
        int n = 0;
        std::size_t s = 0;
        std::size_t p = 0;
        builder.fromLocator(slot[keyWords], n, s, p);
        prefetch(tokens.ids() + s);
        prefetch(tokens.ids() + s + std::size_t(n) - 1);
        prefetch(tokens.fileIds() + s);
        ++queued;
        return true;
    };
    bool more = true;
    while (more && queued < kAhead)
        more = fetch();
    for (quint64 walked = 0; queued > 0; ++walked) {
        if ((walked & 0xffff) == 0)
            StopFlag::throwIfStopped();
        const quint64 *r = ring.data() + head * width;
        int n = 0;
        std::size_t s = 0;
        std::size_t p = 0;
        builder.fromLocator(r[keyWords], n, s, p);
        visit(r, n, s, p);
        head = (head + 1) % kAhead;
        --queued;
        if (more)
            more = fetch();
    }
}

// The occurrences in key order, each rebuilt into the row that nextRow() gives.
template <class NextRow>
void rebuildInOrder(FrameSorter &sorter, FrameBuilder &builder, const CorpusTokens &tokens, NextRow &&nextRow)
{
    // Occurrences of one frame come one after another with equal keys and share the stored frame
    // text: it is built once per frame.
    const std::size_t keyWords = std::size_t(builder.keyWords());
    std::vector<quint64> frameKey(keyWords, 0);
    char frameText[kTextWidth];
    bool started = false;
    walkInOrder(sorter, builder, tokens, [&](const quint64 *r, int n, std::size_t s, std::size_t p) {
        GramEntry &row = nextRow();
        if (started && RecordWords::same(r, frameKey.data(), int(keyWords))) {
            builder.buildFillers(n, s, p);
            builder.fill(tokens.fileId(s), frameText, row);
        } else {
            builder.build(n, s, p);
            builder.fill(tokens.fileId(s), row);
            std::memcpy(frameText, row.s0, kTextWidth);
            RecordWords::copy(frameKey.data(), r, int(keyWords));
            started = true;
        }
    });
}

} // namespace

void writeOrderedCopy(FrameSorter &sorter, FrameBuilder &builder, const CorpusTokens &tokens, TableWriter &out)
{
    rebuildInOrder(sorter, builder, tokens,
                   [&out]() -> GramEntry & { return *reinterpret_cast<GramEntry *>(out.appendInPlace()); });
}

void countOrderedFrames(FrameSorter &sorter, const FrameBuilder &builder, const CorpusTokens &tokens,
                        FrameCounter &counter)
{
    walkInOrder(sorter, builder, tokens,
                [&counter](const quint64 *r, int n, std::size_t s, std::size_t p) { counter.add(r, n, s, p); });
    counter.finish();
}
