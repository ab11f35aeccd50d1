// Finding a frame's occurrences on the token ids (see FrameOccurrences.h).
#include "engine/FrameOccurrences.h"

#include "engine/CorpusTokens.h"
#include "engine/FrameBuilder.h"
#include "helpers/HDF5_io.h"
#include "helpers/StopFlag.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace FrameOccurrences {

namespace {

// A stored text cut to the field keeps at least this many bytes (a cut never splits a UTF-8
// character, which is at most four bytes).
constexpr int kShortestCut = kTextWidth - 3;

} // namespace

void visit(const CorpusTokens &tokens, FrameBuilder &builder, const QByteArray &frame,
           const std::function<void(const GramEntry &)> &visit)
{
    const std::size_t count = tokens.size();
    // The words of the frame; "*" may be an open slot or a token "*".
    std::vector<std::string_view> pieces;
    for (int from = 0;;) {
        const int blank = frame.indexOf(' ', from);
        const int end = blank < 0 ? int(frame.size()) : blank;
        pieces.emplace_back(frame.constData() + from, std::size_t(end - from));
        if (blank < 0)
            break;
        from = blank + 1;
    }
    const int given = int(pieces.size());
    std::vector<quint32> ids(pieces.size(), CorpusTokens::kNone);
    std::vector<bool> star(pieces.size(), false);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        star[j] = pieces[j] == std::string_view("*", 1);
        ids[j] = tokens.find(pieces[j]);
    }
    const bool maybeCut = frame.size() >= kShortestCut;

    const auto matches = [&](int n, std::size_t s, std::size_t p) {
        builder.build(n, s, p);
        const auto kept = std::size_t(
            HDF5_io::fittingPrefix(builder.frameText(), qsizetype(builder.frameSize()), qsizetype(kTextWidth)));
        return kept == std::size_t(frame.size()) && std::memcmp(builder.frameText(), frame.constData(), kept) == 0;
    };
    GramEntry row;
    const auto visitSpan = [&](int n, std::size_t s) {
        if (!builder.usable(n, s))
            return;
        for (std::size_t p = 0; p < builder.patternCount(n); ++p) {
            if (!matches(n, s, p))
                continue;
            builder.fill(tokens.fileId(s), row);
            visit(row);
        }
    };
    // Whether the words before the last (the last may be cut) stand at their places from s on.
    const auto wordsAt = [&](std::size_t s, int whole) {
        const quint32 *at = tokens.ids() + s;
        for (int j = 0; j < whole; ++j) {
            if (!star[std::size_t(j)] && at[j] != ids[std::size_t(j)])
                return false;
        }
        return true;
    };

    for (int n = builder.minSize(); n <= builder.maxSize(); ++n) {
        if (count < std::size_t(n) || builder.patternCount(n) == 0)
            continue;
        // A whole text has one word per position; a cut one has as many as its length keeps
        // whole, and perhaps one part of a word.
        if (n != given && !(maybeCut && n + 1 >= given))
            continue;
        const int whole = n == given ? given - (maybeCut ? 1 : 0) : std::min(given - 1, n);
        const std::size_t last = count - std::size_t(n);
        // Where a word before the last is given and a token, its places are the only candidates.
        int anchor = -1;
        for (int j = 0; j < whole && anchor < 0; ++j) {
            if (!star[std::size_t(j)])
                anchor = j;
        }
        if (anchor >= 0 && ids[std::size_t(anchor)] == CorpusTokens::kNone)
            continue;
        if (anchor >= 0) {
            const quint32 word = ids[std::size_t(anchor)];
            const quint32 *all = tokens.ids();
            const std::size_t end = last + std::size_t(anchor) + 1;
            for (std::size_t at = std::size_t(anchor); at < end; ++at) {
                at = std::size_t(std::find(all + at, all + end, word) - all);
                if (at >= end)
                    break;
                StopFlag::throwIfStopped();
                const std::size_t s = at - std::size_t(anchor);
                if (wordsAt(s, whole))
                    visitSpan(n, s);
            }
        } else {
            for (std::size_t s = 0; s <= last; ++s) {
                if ((s & 0xFFFF) == 0)
                    StopFlag::throwIfStopped();
                if (wordsAt(s, whole))
                    visitSpan(n, s);
            }
        }
    }
}

} // namespace FrameOccurrences
