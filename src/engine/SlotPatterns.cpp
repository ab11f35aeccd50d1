// The open-slot positions of a run (see SlotPatterns.h).
#include "engine/SlotPatterns.h"

#include <algorithm>
#include <cstddef>

std::vector<std::vector<std::vector<int>>> SlotPatterns::of(const RunOptions &options)
{
    std::vector<std::vector<std::vector<int>>> patterns(std::size_t(std::max(options.maxSize + 1, 1)));
    for (int n = std::max(1, options.minSize); n <= options.maxSize; ++n)
        patterns[std::size_t(n)] = openSlotIds(n, std::max(0, options.openSlots), options.innerSlots);
    return patterns;
}

std::vector<std::vector<int>> SlotPatterns::openSlotIds(int gram_size, int k, bool inner_slots)
{
    std::vector<std::vector<int>> sets;
    if (k == 0) {
        sets.emplace_back();
        return sets;
    }
    if (gram_size < k)
        return sets;
    // Every k of the positions 0 .. n-1 in lexicographic order; with inner slots only, neither
    // the first nor the last position may be open.
    std::vector<int> set(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        set[std::size_t(i)] = i;
    for (;;) {
        if (!inner_slots || (set.front() != 0 && set.back() != gram_size - 1))
            sets.push_back(set);
        int i = k - 1;
        while (i >= 0 && set[std::size_t(i)] == gram_size - k + i)
            --i;
        if (i < 0)
            break;
        ++set[std::size_t(i)];
        for (int j = i + 1; j < k; ++j)
            set[std::size_t(j)] = set[std::size_t(j) - 1] + 1;
    }
    return sets;
}
