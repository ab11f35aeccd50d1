// The statistics of one frame at a time, gathered from its occurrences as the rows of grams come
// in order of the frame text: frequency, range, and per open slot the counts of its fillers in the
// order in which they are first met, which give the slot's type/token ratio and normalised entropy.
#pragma once

#include "engine/ExtraMeasures.h"
#include "store/StoreRecords.h"

#include <QtGlobal>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class FrameStatistics
{
public:
    // fileCounts: also count the occurrences per file, which the extra measures need.
    explicit FrameStatistics(int slotCount, bool fileCounts = false);

    // Starts the next frame.
    void clear();
    // Adds one occurrence of the current frame.
    void add(const GramEntry &row);
    // Adds one occurrence whose fillers are given as the ids of their distinct strings, one per
    // slot in slot order (count of them; a slot past count gets none). A frame is gathered either
    // from rows or from ids, never both. Ids must be below the idTypes() given.
    void add(qint32 fileId, const quint32 *fillerIds, int count);
    // The number of distinct ids that add() may be given.
    void setIdTypes(std::size_t types);

    qint64 frequency() const { return frequency_; }
    // The number of distinct file ids among the occurrences.
    qint64 range();

    // The per-slot value lists of the frame: for each slot its TTR and its normalised entropy as
    // number texts, or empty items for a slot with fewer than two filler types, joined by single
    // blanks. Returns false when every slot is invariant (the frame is dropped); with no open slots
    // both lists are empty and the frame is kept.
    bool valueLists(std::string &ttr, std::string &entropy);
    // The current frame's row of results but for its text: frequency, range, the value lists,
    // and with sizes given its row of measures. Returns false, with nothing filled, when the
    // frame is dropped: every slot invariant, unless keepInvariant.
    bool resultRow(bool keepInvariant, ResultEntry &row, const CorpusSizes *sizes, MeasureEntry *measures);
    // The row of measures of the current frame against the corpus sizes (file counts needed).
    void measures(const CorpusSizes &sizes, MeasureEntry &out);

    // Splits a stored filler list at every run of ASCII whitespace, dropping empty pieces, and calls
    // visit(index, bytes, size) for each piece in order.
    template <class Visit> static void splitFillers(const char *fillers, std::size_t size, Visit &&visit)
    {
        std::size_t i = 0;
        int index = 0;
        while (i < size) {
            while (i < size && isSpace(fillers[i]))
                ++i;
            const std::size_t start = i;
            while (i < size && !isSpace(fillers[i]))
                ++i;
            if (i > start)
                visit(index++, fillers + start, i - start);
        }
    }
    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // A value as its shortest decimal text that reads back to the same double (0.5, 1.0,
    // 0.6666666666666666, 4e-05).
    static std::string numberText(double value);

private:
    // The fillers of one slot with their counts, in the order first met. The filler bytes sit one
    // after another in one buffer. A few fillers are found by a scan; when a slot has many, an
    // open-addressing index of entry numbers takes over.
    class Slot
    {
    public:
        void clear();
        void add(const char *bytes, std::size_t size);
        // A filler by the id of its string; place holds the slot's entry number + 1 per id, 0
        // for an id not met in the current frame.
        void add(quint32 id, std::vector<quint32> &place)
        {
            const quint32 at = place[id];
            if (at != 0) {
                ++counts_[at - 1];
                return;
            }
            ids_.push_back(id);
            counts_.push_back(1);
            place[id] = quint32(ids_.size());
        }
        void clear(std::vector<quint32> &place);
        std::size_t types() const { return entries_.size() + ids_.size(); }
        const std::vector<qint64> &counts() const { return counts_; }

    private:
        struct Entry
        {
            quint32 offset;
            quint32 size;
            quint64 hash;
        };
        bool same(const Entry &e, const char *bytes, std::size_t size, quint64 hash) const;
        void grow();

        std::string bytes_;
        std::vector<Entry> entries_;
        std::vector<qint64> counts_;
        std::vector<quint32> index_; // entry number + 1, 0 for a free place
        std::vector<quint32> ids_;   // fillers given by id, in the order first met
    };

    void addFillers(const char *se);
    // The number text of a value, remembered: the same ratios and entropies recur across frames.
    const std::string &cachedText(double value);

    int slots_;
    qint64 frequency_ = 0;
    std::vector<qint32> files_;
    bool countFiles_;
    ExtraMeasures::FileCounts fileCounts_; // one entry per run of equal file ids
    std::vector<Slot> counts_;
    // The first occurrence's fillers wait until a second occurrence comes: a p-frame that occurs
    // once is always dropped, and most frames occur once.
    bool pending_ = false;
    char pendingFillers_[kTextWidth];
    // The same for fillers given by id; and per slot the place of each id (see Slot::add).
    std::vector<quint32> pendingIds_;
    int pendingIdCount_ = 0;
    std::vector<std::vector<quint32>> idPlaces_;
    std::string ttr_;
    std::string entropy_;
    // A direct-mapped cache: the place of a value is picked by its bits; a new value takes the
    // place of the one there.
    struct CachedText
    {
        quint64 bits = 0;
        bool used = false;
        std::string text;
    };
    std::vector<CachedText> texts_;
};
