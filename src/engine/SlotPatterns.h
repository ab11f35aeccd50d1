// The open-slot positions of a run: for each frame length, every set of positions that the run
// leaves open, in lexicographic order. The engine generates frames through them and the concordance
// finds a query's places by the same sets.
#pragma once

#include "helpers/RunInputs.h"

#include <vector>

class SlotPatterns
{
public:
    // The slot-position sets of every length of a run with options, indexed by length.
    static std::vector<std::vector<std::vector<int>>> of(const RunOptions &options);
    // The slot-position sets for one length with openSlots open slots, in lexicographic order;
    // with innerSlots, neither the first nor the last position is open.
    static std::vector<std::vector<int>> openSlotIds(int gram_size, int openSlots, bool innerSlots);
};
