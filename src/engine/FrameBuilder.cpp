// Frame texts, filler lists and rank keys of frame occurrences.
#include "engine/FrameBuilder.h"

#include "engine/FrameShare.h"

#include "helpers/HDF5_io.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

const char kSlotMark = '*';
// Room after each copied string and after the text buffers: short strings are moved in one go.
constexpr std::size_t kSlack = 16;

inline void copyBytes(char *to, const char *from, std::size_t size)
{
    // A short string is copied as a full 16 bytes, so both sides need that much room. The surplus
    // bytes are overwritten by the next piece or lie past the recorded size.
    if (size <= kSlack)
        std::memcpy(to, from, kSlack);
    else
        std::memcpy(to, from, size);
}

// Whether a token can stand as one piece of a key: not empty and no byte at or below the blank, so
// that the blank between pieces orders below every byte of a piece.
bool rankableToken(const std::string &text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and such
        // tokens would be refused.
        if (static_cast<unsigned char>(c) <= 0x20)
            return false;
    }
    return true;
}

} // namespace

// Keeps a reference to tokens, which must outlive the builder, and adds "*" to its strings. That
// comes before refreshTypes(), so that the star has bytes and a size like any token.
FrameBuilder::FrameBuilder(CorpusTokens &tokens, const QByteArray &joining, int minSize, int maxSize,
                           const std::vector<std::vector<std::vector<int>>> &patterns, bool skipLineFeeds)
    : tokens_(tokens), joining_(joining), minSize_(minSize), maxSize_(maxSize), patterns_(patterns)
{
    // Every length up to maxSize can then be indexed; lengths the caller gave no sets for have
    // zero patterns.
    patterns_.resize(std::size_t(std::max(maxSize_ + 1, 1)));
    starId_ = tokens_.intern(std::string_view(&kSlotMark, 1));
    const quint32 lineFeed = tokens_.find(std::string_view("\n", 1));
    const std::size_t count = tokens_.size();
    if (skipLineFeeds && lineFeed != CorpusTokens::kNone) {
        // nextLineFeed_[s]: the first position at or after s that holds the line-feed token.
        nextLineFeed_.resize(count);
        // The scan runs backwards, and count stands for no line feed ahead. With five tokens and a
        // line feed at 3 the entries are 3, 3, 3, 3, 5, so usable() accepts length 3 from 0 but
        // not length 4.
        quint32 next = quint32(count);
        for (std::size_t i = count; i-- > 0;) {
            if (tokens_.ids()[i] == lineFeed)
                next = quint32(i);
            nextLineFeed_[i] = next;
        }
    }
    const std::size_t longest = std::size_t(std::max(maxSize_, 1));
    // Room for maxSize tokens of kTextWidth bytes, each with its joining text, plus the slack that
    // copyBytes() may write past the last piece.
    frame_.resize(longest * (kTextWidth + std::size_t(joining_.size())) + kSlack);
    fillers_.resize(longest * (kTextWidth + 1) + kSlack);
    pieceStarts_.resize(longest + 1);
    refreshTypes();
    setLocatorFields();
}

// Packs pattern, start and length from the lowest bit up. With at most 5 patterns, 1000 tokens and
// maxSize 7 the fields take 3, 10 and 3 bits, so nShift_ is 13 and locatorBits_ 16.
void FrameBuilder::setLocatorFields()
{
    // Bits to hold every value from 0 to largest.
    const auto width = [](quint64 largest) {
        // Zero needs no bits, so a run with one pattern per length spends none on the pattern.
        int bits = 0;
        for (; bits < 64 && (largest >> bits) != 0; ++bits) {
        }
        return bits;
    };
    // Starts at 1 so that patterns - 1 cannot wrap when there are no patterns.
    std::size_t patterns = 1;
    for (const auto &lengthPatterns : patterns_)
        patterns = std::max(patterns, lengthPatterns.size());
    // Runs past the fields' limits (see withinKeyLimits) keep the widest layout; they never build keys.
    patternBits_ = std::min(16, width(quint64(patterns - 1)));
    const int startBits = std::min(40, width(quint64(tokens_.size())));
    nShift_ = patternBits_ + startBits;
    locatorBits_ = std::min(64, nShift_ + width(quint64(std::max(maxSize_, 0))));
    startMask_ = (quint64(1) << startBits) - 1;
    patternMask_ = (quint64(1) << patternBits_) - 1;
}

// Copies every string into one buffer again. It has to run after strings are added and before
// their ids are used here, and it replaces the pointers in typeBytes_, which point into that
// buffer.
void FrameBuilder::refreshTypes()
{
    const std::size_t types = tokens_.typeCount();
    // Together with the slack after each string, this lets copyBytes() read 16 bytes from even the
    // last, shortest string.
    std::size_t bytes = kSlack;
    for (std::size_t id = 0; id < types; ++id)
        bytes += tokens_.text(quint32(id)).size() + kSlack;
    typeArena_.assign(bytes, '\0');
    typeBytes_.resize(types);
    typeSizes_.resize(types);
    std::size_t at = 0;
    for (std::size_t id = 0; id < types; ++id) {
        const std::string &text = tokens_.text(quint32(id));
        std::memcpy(typeArena_.data() + at, text.data(), text.size());
        typeBytes_[id] = typeArena_.data() + at;
        typeSizes_[id] = quint32(text.size());
        at += text.size() + kSlack;
    }
}

// Walks the span and the ascending slot positions in step. For the tokens "in the end" with slot 1
// and a blank as joining text, the frame is "in * end", the filler list "the" and the piece starts
// 0, 3, 5 and 8.
void FrameBuilder::build(int n, std::size_t start, std::size_t pattern)
{
    n_ = n;
    start_ = start;
    pattern_ = pattern;
    slots_ = &patterns_[std::size_t(n)][pattern];
    const quint32 *ids = tokens_.ids() + start;
    const int *slot = slots_->data();
    const int *slotEnd = slot + slots_->size();
    char *frame = frame_.data();
    char *fillers = fillers_.data();
    const bool oneByteJoin = joining_.size() == 1;
    const char join = oneByteJoin ? joining_.at(0) : ' ';
    std::size_t f = 0;
    std::size_t e = 0;
    for (int j = 0; j < n; ++j) {
        if (j > 0) {
            if (oneByteJoin) {
                frame[f++] = join;
            } else {
                std::memcpy(frame + f, joining_.constData(), std::size_t(joining_.size()));
                f += std::size_t(joining_.size());
            }
        }
        pieceStarts_[std::size_t(j)] = f;
        const quint32 id = ids[j];
        const std::size_t size = typeSizes_[id];
        if (slot != slotEnd && *slot == j) {
            frame[f++] = kSlotMark;
            // The slot pointer moves on only after a filler is written, so the first filler gets
            // no blank before it.
            if (slot != slots_->data())
                fillers[e++] = ' ';
            copyBytes(fillers + e, typeBytes_[id], size);
            e += size;
            ++slot;
        } else {
            copyBytes(frame + f, typeBytes_[id], size);
            f += size;
        }
    }
    pieceStarts_[std::size_t(n)] = f;
    frameSize_ = f;
    fillerSize_ = e;
}

// Leaves the frame text and its size from an earlier build() in place, so the row must be filled
// by the fill() that is given a stored frame text.
void FrameBuilder::buildFillers(int n, std::size_t start, std::size_t pattern)
{
    n_ = n;
    start_ = start;
    pattern_ = pattern;
    slots_ = &patterns_[std::size_t(n)][pattern];
    const quint32 *ids = tokens_.ids() + start;
    char *fillers = fillers_.data();
    std::size_t e = 0;
    bool first = true;
    for (int position : *slots_) {
        if (!first)
            fillers[e++] = ' ';
        first = false;
        const quint32 id = ids[position];
        copyBytes(fillers + e, typeBytes_[id], typeSizes_[id]);
        e += typeSizes_[id];
    }
    fillerSize_ = e;
}

void FrameBuilder::fill(qint32 fileId, const char *storedFrame, GramEntry &row) const
{
    row.file_id = fileId;
    // Copies the whole field, so storedFrame must point to kTextWidth readable bytes, not just to
    // a terminated string.
    std::memcpy(row.s0, storedFrame, kTextWidth);
    HDF5_io::fillField(row.se, kTextWidth, fillers_.data(), qsizetype(fillerSize_));
}

void FrameBuilder::fill(qint32 fileId, GramEntry &row) const
{
    row.file_id = fileId;
    HDF5_io::fillField(row.s0, kTextWidth, frame_.data(), qsizetype(frameSize_));
    HDF5_io::fillField(row.se, kTextWidth, fillers_.data(), qsizetype(fillerSize_));
}

// Counts the pieces that end at or before the cut. For "in * ending" a cut at 10 gives two pieces
// and the part "endin", a cut at 5 two pieces and an empty part, and a cut at 4 two pieces and no
// part.
bool FrameBuilder::cutPieces(int &pieces, std::string_view &part) const
{
    const auto cut = std::size_t(HDF5_io::fittingPrefix(frame_.data(), qsizetype(frameSize_), kTextWidth));
    // Position j's piece runs from pieceStarts_[j] to the blank before the next piece.
    int j = 0;
    while (j < n_) {
        // The 1 taken off is the joining blank; withinKeyLimits() admits no other joining text.
        const std::size_t end = j + 1 < n_ ? pieceStarts_[std::size_t(j) + 1] - 1 : frameSize_;
        if (end > cut)
            break;
        ++j;
    }
    pieces = j;
    if (j == n_ || pieceStarts_[std::size_t(j)] > cut)
        return false; // the cut fell right after a whole piece
    part = std::string_view(frame_.data() + pieceStarts_[std::size_t(j)], cut - pieceStarts_[std::size_t(j)]);
    return true;
}

void FrameBuilder::storedTextHashes(int n, std::size_t start, quint64 *out, HashScratch &scratch) const
{
    const quint32 *ids = tokens_.ids() + start;
    std::vector<quint64> &words = scratch.words;
    words.resize(std::size_t(n) + 1);
    std::size_t wordsSize = std::size_t(n - 1); // the blanks
    // Entry j ends without a blank after word j, so whatever continues from it must hash the blank
    // first.
    words[0] = FrameShare::kHashStart;
    for (int j = 0; j < n; ++j) {
        quint64 h = words[std::size_t(j)];
        if (j > 0)
            h = FrameShare::hashOn(h, " ", 1);
        words[std::size_t(j) + 1] = FrameShare::hashOn(h, typeBytes_[ids[j]], typeSizes_[ids[j]]);
        wordsSize += typeSizes_[ids[j]];
    }
    const std::vector<std::vector<int>> &patterns = patterns_[std::size_t(n)];
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        const std::vector<int> &slots = patterns[p];
        std::size_t size = wordsSize;
        // The token's size is already in the sum, so taking it off before adding the star's byte
        // cannot wrap below zero.
        for (int position : slots)
            size = size - typeSizes_[ids[position]] + 1;
        if (size > std::size_t(kTextWidth)) {
            // A text the store cuts: built whole and cut as the store cuts it.
            std::vector<char> &text = scratch.text;
            text.clear();
            auto slot = slots.begin();
            for (int j = 0; j < n; ++j) {
                if (j > 0)
                    text.push_back(' ');
                if (slot != slots.end() && *slot == j) {
                    text.push_back(kSlotMark);
                    ++slot;
                } else {
                    text.insert(text.end(), typeBytes_[ids[j]], typeBytes_[ids[j]] + typeSizes_[ids[j]]);
                }
            }
            out[p] = FrameShare::storedHash(text.data(), text.size());
            continue;
        }
        // Without slots first is n, the loop below does not run, and the hash is that of all
        // words. With n = 4 and slot 2, hashing resumes from the first two words with a blank, the
        // star, a blank and the last word.
        const int first = slots.empty() ? n : slots.front();
        quint64 h = words[std::size_t(first)];
        auto slot = slots.begin();
        for (int j = first; j < n; ++j) {
            if (j > 0)
                h = FrameShare::hashOn(h, " ", 1);
            if (slot != slots.end() && *slot == j) {
                h = FrameShare::hashOn(h, &kSlotMark, 1);
                ++slot;
            } else {
                h = FrameShare::hashOn(h, typeBytes_[ids[j]], typeSizes_[ids[j]]);
            }
        }
        out[p] = h;
    }
}

// The order matters: cut pieces are added first, refreshTypes() then gives them bytes and sizes,
// and only then are all strings ranked together. A string added later would have no rank, and
// key() could not use it.
bool FrameBuilder::prepareKeys()
{
    ranks_.clear();
    keyWords_ = 0;
    if (!withinKeyLimits() || !tokensRankable())
        return false;
    internCutPieces();
    refreshTypes();
    rankTypes();
    // The sorter takes keys of up to seven words (with the locator, records of eight).
    if (keyWords_ > 7)
        return false;
    buildSlotMasks();
    return true;
}

bool FrameBuilder::withinKeyLimits() const
{
    if (joining_ != QByteArrayLiteral(" "))
        return false;
    // The locator's fields: 8 bits of length, 40 of span start, 16 of pattern.
    if (maxSize_ > 255 || (tokens_.size() >> 40) != 0)
        return false;
    for (int n = minSize_; n <= maxSize_; ++n) {
        // Pattern numbers start at 0, so 0x10000 patterns just fill 16 bits.
        if (patterns_[std::size_t(n)].size() > 0x10000)
            return false;
    }
    return true;
}

bool FrameBuilder::tokensRankable() const
{
    // Every token that can stand in a frame must be a clean piece.
    const quint32 lineFeed = tokens_.find(std::string_view("\n", 1));
    // Only strings that occur in the corpus are tested; others in the string table do not matter
    // here.
    std::vector<char> seen(tokens_.typeCount(), 0);
    const quint32 *ids = tokens_.ids();
    for (std::size_t i = 0; i < tokens_.size(); ++i)
        seen[ids[i]] = 1;
    for (std::size_t id = 0; id < seen.size(); ++id) {
        // With line feeds skipped, usable() turns down every span holding one, so that token
        // cannot reach a key.
        if (!seen[id] || (!nextLineFeed_.empty() && id == lineFeed))
            continue;
        if (!rankableToken(tokens_.text(quint32(id))))
            return false;
    }
    return true;
}

void FrameBuilder::internCutPieces()
{
    // Only spans whose whole text can pass the field width need a look, since an open slot only
    // shortens a text.
    const std::size_t count = tokens_.size();
    for (int n = minSize_; n <= maxSize_; ++n) {
        const std::size_t patternsOfN = patterns_[std::size_t(n)].size();
        if (patternsOfN == 0 || count < std::size_t(n))
            continue;
        const quint32 *ids = tokens_.ids();
        // The byte size of the span's full text, one blank between tokens. It is carried along
        // from start to start instead of being summed anew.
        std::size_t width = std::size_t(n) - 1;
        for (int j = 0; j < n; ++j)
            width += typeSizes_[ids[j]];
        for (std::size_t s = 0;; ++s) {
            if (width > std::size_t(kTextWidth) && usable(n, s)) {
                for (std::size_t p = 0; p < patternsOfN; ++p) {
                    build(n, s, p);
                    int pieces = 0;
                    std::string_view part;
                    if (frameSize_ > std::size_t(kTextWidth) && cutPieces(pieces, part))
                        tokens_.intern(part);
                }
            }
            // Leaves after the last full span and before the next token is read: with 5 tokens and
            // n = 3, the starts are 0, 1 and 2.
            if (s + std::size_t(n) >= count)
                break;
            width += typeSizes_[ids[s + std::size_t(n)]];
            width -= typeSizes_[ids[s]];
        }
    }
}

void FrameBuilder::rankTypes()
{
    // Ranks by bytes (unsigned, a prefix first); 0 is the padding after the last piece.
    const std::size_t types = tokens_.typeCount();
    std::vector<quint32> order(types);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) { return tokens_.text(a) < tokens_.text(b); });
    ranks_.assign(types, 0);
    // Ranks start at 1, so a text that ends earlier, padded with 0, sorts before one that
    // continues. An empty last piece still has a rank above the padding.
    for (std::size_t i = 0; i < types; ++i)
        ranks_[order[i]] = quint32(i + 1);
    // Finds the fewest bits that hold the highest rank, which equals the number of strings: 1023
    // strings need 10 bits, 1024 need 11. With 10 bits and maxSize 7, a key has 70 bits and takes
    // two words.
    rankBits_ = 1;
    while ((quint64(1) << rankBits_) <= quint64(types))
        ++rankBits_;
    keyWords_ = std::max(1, (maxSize_ * rankBits_ + 63) / 64);
}

void FrameBuilder::buildSlotMasks()
{
    const std::size_t words = std::size_t(keyWords_);
    const quint64 allOnes = (quint64(1) << rankBits_) - 1;
    slotMasks_.assign(patterns_.size(), {});
    starBits_.assign(patterns_.size(), {});
    for (int n = minSize_; n <= maxSize_; ++n) {
        const auto &sets = patterns_[std::size_t(n)];
        slotMasks_[std::size_t(n)].assign(sets.size() * words, 0);
        starBits_[std::size_t(n)].assign(sets.size() * words, 0);
        for (std::size_t p = 0; p < sets.size(); ++p) {
            for (int position : sets[p]) {
                putRank(slotMasks_[std::size_t(n)].data() + p * words, position, allOnes);
                putRank(starBits_[std::size_t(n)].data() + p * words, position, ranks_[starId_]);
            }
        }
    }
    // A span key kept from earlier ranks would be wrong now, so it is dropped.
    spanKey_.assign(words, 0);
    spanKeyValid_ = false;
}

// For 70 bits of ranks the result is 64 and 6.
std::vector<int> FrameBuilder::keyBits() const
{
    std::vector<int> bits;
    const int total = maxSize_ * rankBits_;
    for (int w = 0; w < keyWords_; ++w)
        bits.push_back(std::max(0, std::min(64, total - 64 * w)));
    return bits;
}

// Only ors bits in, so the place must be zero beforehand. With 10-bit ranks, piece 6 starts at bit
// 60: its upper 4 bits end the first word and its lower 6 bits open the next.
void FrameBuilder::putRank(quint64 *key, int piece, quint64 rank) const
{
    const int position = piece * rankBits_; // from the top of the first word
    const int word = position >> 6;
    const int room = 64 - (position & 63);
    if (rankBits_ <= room) {
        key[word] |= rank << (room - rankBits_);
    } else {
        // The rank runs on into the next word.
        key[word] |= rank >> (rankBits_ - room);
        key[word + 1] |= rank << (64 - (rankBits_ - room));
    }
}

void FrameBuilder::key(int n, std::size_t start, std::size_t pattern, quint64 *out)
{
    // The frame text's size: the span's tokens and blanks, each open slot's token replaced by "*".
    const quint32 *ids = tokens_.ids() + start;
    std::size_t width = std::size_t(n) - 1;
    for (int j = 0; j < n; ++j)
        width += typeSizes_[ids[j]];
    const std::vector<int> &positions = patterns_[std::size_t(n)][pattern];
    // A slot's token of five bytes makes the text four bytes shorter.
    for (int position : positions)
        width -= typeSizes_[ids[position]] - 1;
    if (width > std::size_t(kTextWidth)) {
        build(n, start, pattern);
        key(out);
        return;
    }
    // Records just what key(out) reads. The text buffers still hold an earlier occurrence.
    n_ = n;
    start_ = start;
    pattern_ = pattern;
    slots_ = &positions;
    frameSize_ = width;
    key(out);
}

// Has two ways to the same kind of key: an uncut text replaces the slot bits in the span's key, a
// cut one is put together piece by piece. It updates the kept span key although const, so threads
// must not share a builder here.
void FrameBuilder::key(quint64 *out) const
{
    const quint32 *ids = tokens_.ids() + start_;
    const std::size_t words = std::size_t(keyWords_);
    if (frameSize_ <= std::size_t(kTextWidth)) {
        // Ranks are packed again only when length or start changes, so asking for all patterns of
        // one span in a row is cheapest.
        if (!spanKeyValid_ || spanLength_ != n_ || spanStart_ != start_) {
            std::fill(spanKey_.begin(), spanKey_.end(), quint64(0));
            for (int j = 0; j < n_; ++j)
                putRank(spanKey_.data(), j, ranks_[ids[j]]);
            spanLength_ = n_;
            spanStart_ = start_;
            spanKeyValid_ = true;
        }
        const quint64 *mask = slotMasks_[std::size_t(n_)].data() + pattern_ * words;
        const quint64 *star = starBits_[std::size_t(n_)].data() + pattern_ * words;
        // Clears the ranks of the slot tokens and sets the star's rank in their place; other
        // pieces stay as they are.
        for (std::size_t w = 0; w < words; ++w)
            out[w] = (spanKey_[w] & ~mask[w]) | star[w];
        return;
    }
    // A cut text: its pieces one by one.
    std::fill(out, out + keyWords_, quint64(0));
    int pieces = n_;
    quint32 last = CorpusTokens::kNone;
    std::string_view part;
    // Sets pieces in either case; the result only tells whether a partial piece follows.
    if (cutPieces(pieces, part)) {
        // Looks the piece up by its text, so a cut token that reads like another whole token gets
        // the same rank, and equal stored texts get equal keys.
        last = tokens_.find(part);
        if (last == CorpusTokens::kNone)
            throw std::logic_error("frame key: a cut piece was not ranked beforehand");
    }
    const int *slot = slots_->data();
    const int *slotEnd = slot + slots_->size();
    const quint32 starRank = ranks_[starId_];
    for (int j = 0; j < pieces; ++j) {
        if (slot != slotEnd && *slot == j) {
            putRank(out, j, starRank);
            ++slot;
        } else {
            putRank(out, j, ranks_[ids[j]]);
        }
    }
    // The partial piece takes the place right after the whole ones; the places behind it stay 0.
    if (last != CorpusTokens::kNone)
        putRank(out, pieces, ranks_[last]);
}
