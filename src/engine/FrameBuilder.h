// The texts and the order key of frame occurrences. One occurrence is a span of the corpus seen
// through one slot pattern: its frame text (the tokens joined by the joining text, each open slot
// shown as "*"), its slot filler list (the tokens of the open slots joined by one blank), and a
// key of integers that orders occurrences exactly as their stored frame texts order bytewise.
//
// The key is the sequence of the ranks of the pieces of the stored frame text (the text split at
// its blanks), each string ranked by its UTF-8 bytes, padded with 0. Two stored texts compare like
// their piece sequences as long as no piece holds a byte at or below the blank and the pieces are
// joined by single blanks; the cut of a long text to the stored field makes its last piece a part
// of a token, or empty when the cut falls right after a blank, and such pieces are ranked too.
#pragma once

#include "engine/CorpusTokens.h"
#include "store/StoreRecords.h"

#include <QByteArray>

#include <cstddef>
#include <vector>

class FrameBuilder
{
public:
    // patterns[n] holds the slot-position sets of length n (ascending positions), for n from
    // minSize to maxSize; a run without open slots has one empty set per length. With
    // skipLineFeeds, spans that hold the line-feed token are not frames.
    FrameBuilder(CorpusTokens &tokens, const QByteArray &joining, int minSize, int maxSize,
                 const std::vector<std::vector<std::vector<int>>> &patterns, bool skipLineFeeds);

    int minSize() const { return minSize_; }
    int maxSize() const { return maxSize_; }
    std::size_t patternCount(int n) const { return patterns_[std::size_t(n)].size(); }

    // Whether the span of length n from start lies in one file (and holds no line-feed token when
    // those are skipped). start + n must not pass the end of the corpus.
    bool usable(int n, std::size_t start) const
    {
        return tokens_.fileId(start) == tokens_.fileId(start + std::size_t(n) - 1) &&
               (nextLineFeed_.empty() || nextLineFeed_[start] >= start + std::size_t(n));
    }

    // Builds the whole (uncut) texts of one occurrence.
    void build(int n, std::size_t start, std::size_t pattern);
    // Builds only the slot filler list of an occurrence (for rows whose frame text is known).
    void buildFillers(int n, std::size_t start, std::size_t pattern);
    const char *frameText() const { return frame_.data(); }
    std::size_t frameSize() const { return frameSize_; }
    const char *fillerText() const { return fillers_.data(); }
    std::size_t fillerSize() const { return fillerSize_; }
    // The grams row of the occurrence last built: both texts cut to the field as the store cuts.
    void fill(qint32 fileId, GramEntry &row) const;
    // The same with the frame text field given (the stored frame text of an equal frame).
    void fill(qint32 fileId, const char *storedFrame, GramEntry &row) const;

    // Decides whether rank keys can order this run exactly and, if so, ranks every string that a
    // key can hold (a pass over the spans whose text may be cut). Returns false when they cannot:
    // a token that is empty or holds a byte at or below the blank, a joining text other than one
    // blank, or a run too large for the locator's fields or the sorter's keys. Call before
    // building keys.
    bool prepareKeys();
    // Words of a key. The ranks are packed one after another from the highest bit of the first
    // word on, a rank running on into the next word where one ends.
    int keyWords() const { return keyWords_; }
    // How many of the high bits of each key word carry ranks (the low bits are always 0).
    std::vector<int> keyBits() const;
    // The key of the occurrence last built (keyWords() words).
    void key(quint64 *out) const;
    // The key of an occurrence, its texts built only where the key needs them (a text that passes
    // the field width); frameText() and fillerText() are then not to be read.
    void key(int n, std::size_t start, std::size_t pattern, quint64 *out);

    // Room for storedTextHashes, one per thread.
    struct HashScratch
    {
        std::vector<quint64> words; // the hash of the span's first j words, joined, at j
        std::vector<char> text;     // a text that the store cuts
    };
    // The hashes of the stored frame texts (FrameShare::storedHash) of every slot pattern of length
    // n at start, into out (patternCount(n) values), worked out from the tokens' bytes without
    // building the texts: the words before a pattern's first open slot are hashed once for all
    // patterns. Only after prepareKeys() returned true (one blank joins; no token holds a NUL).
    // Changes nothing of the builder: threads may call it at once, each with its own scratch.
    void storedTextHashes(int n, std::size_t start, quint64 *out, HashScratch &scratch) const;

    // The open-slot positions of a pattern of length n, ascending.
    const std::vector<int> &slotPositions(int n, std::size_t pattern) const
    {
        return patterns_[std::size_t(n)][pattern];
    }
    // The byte size of a string by id (a token, "*", or a piece interned since).
    std::size_t typeSize(quint32 id) const { return typeSizes_[id]; }

    // The position of an occurrence in generation order as one number, and back: length, span
    // start and pattern, each in as few bits as this run needs, so that the number takes
    // locatorBits() low bits and grows with generation order.
    quint64 locator(int n, std::size_t start, std::size_t pattern) const
    {
        return (quint64(n) << nShift_) | (quint64(start) << patternBits_) | quint64(pattern);
    }
    void fromLocator(quint64 locator, int &n, std::size_t &start, std::size_t &pattern) const
    {
        n = int(locator >> nShift_);
        start = std::size_t((locator >> patternBits_) & startMask_);
        pattern = std::size_t(locator & patternMask_);
    }
    int locatorBits() const { return locatorBits_; }

private:
    void refreshTypes();
    void setLocatorFields();
    // The steps of prepareKeys. Whether the joining text, the run's size and its patterns fit the
    // locator and the rank keys; whether every token that can stand in a frame is a clean piece.
    bool withinKeyLimits() const;
    bool tokensRankable() const;
    // Adds to the strings the partial last pieces of the texts that the field width cuts.
    void internCutPieces();
    // Ranks every string by its bytes and works out the key's size.
    void rankTypes();
    // Per length and pattern, the key bits of the open slots and those bits holding the rank of "*".
    void buildSlotMasks();
    // For the occurrence last built, whose frame text passes the field width: the number of whole
    // pieces that the stored (cut) text keeps, and whether a last, partial piece follows them (a
    // part of a token, or empty when the cut falls right after a blank), set in part.
    bool cutPieces(int &pieces, std::string_view &part) const;
    // Ors rank into a key at the place of piece piece.
    void putRank(quint64 *key, int piece, quint64 rank) const;

    CorpusTokens &tokens_;
    QByteArray joining_;
    int minSize_;
    int maxSize_;
    std::vector<std::vector<std::vector<int>>> patterns_;
    std::vector<quint32> nextLineFeed_;
    quint32 starId_;

    // Per string id: its bytes and, once keys are prepared, its rank. The bytes are copies in one
    // buffer with room after each, so that short strings are copied in one fixed-size move.
    std::vector<char> typeArena_;
    std::vector<const char *> typeBytes_;
    std::vector<quint32> typeSizes_;
    std::vector<quint32> ranks_;
    int rankBits_ = 0;
    int keyWords_ = 0;
    // Per length, per slot pattern (keyWords_ words each): the bits of the open slots' ranks, and
    // the same bits holding the rank of "*". A key of an uncut text is the span's key with these
    // bits replaced, and the span's key serves all patterns of the span.
    std::vector<std::vector<quint64>> slotMasks_;
    std::vector<std::vector<quint64>> starBits_;
    mutable std::vector<quint64> spanKey_;
    // The locator's fields (see locator()).
    int patternBits_ = 16;
    int nShift_ = 56;
    int locatorBits_ = 64;
    quint64 startMask_ = (quint64(1) << 40) - 1;
    quint64 patternMask_ = 0xFFFF;
    mutable int spanLength_ = 0;
    mutable std::size_t spanStart_ = 0;
    mutable bool spanKeyValid_ = false;

    // The occurrence last built.
    int n_ = 0;
    std::size_t start_ = 0;
    std::size_t pattern_ = 0;
    const std::vector<int> *slots_ = nullptr;
    std::vector<char> frame_;
    std::size_t frameSize_ = 0;
    std::vector<char> fillers_;
    std::size_t fillerSize_ = 0;
    // Byte offset in the frame text where each position's piece starts.
    std::vector<std::size_t> pieceStarts_;
};
