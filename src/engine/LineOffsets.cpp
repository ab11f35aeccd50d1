// Byte offsets of tokens in their line (see LineOffsets.h).
#include "engine/LineOffsets.h"

#include <unicode/locid.h>
#include <unicode/utf16.h>

#include <algorithm>

// Turns token positions in the searched text into UTF-8 byte offsets in the original line. reset
// comes first for each line; byteOffset then maps the index through originalIndex and moves a
// cursor on from its last answer, adding up the bytes it passes. Only a pointer to the original is
// kept.
void LineOffsets::reset(const icu::UnicodeString &original, const icu::UnicodeString &searched)
{
    original_ = &original;
    unit_ = 0;
    bytes_ = 0;
    toOriginal_.clear();
    endOfOriginal_.clear();
    if (original.length() == searched.length())
        return;
    // Lower-casing changed the length (a dotted capital I becomes two code units): map each code
    // point's lower-cased units back to where the code point stands.
    const icu::Locale &root = icu::Locale::getRoot();
    toOriginal_.reserve(std::size_t(searched.length()) + 1);
    endOfOriginal_.assign(1, 0);
    for (int32_t i = 0; i < original.length();) {
        const UChar32 c = original.char32At(i);
        icu::UnicodeString one(c);
        one.toLower(root);
        for (int32_t k = 0; k < one.length(); ++k) {
            toOriginal_.push_back(i);
            endOfOriginal_.push_back(i + U16_LENGTH(c));
        }
        i += U16_LENGTH(c);
    }
    toOriginal_.push_back(original.length());
}

int32_t LineOffsets::originalIndex(int32_t searchedIndex, bool end) const
{
    if (toOriginal_.empty())
        return searchedIndex;
    const std::vector<int32_t> &map = end ? endOfOriginal_ : toOriginal_;
    return map[std::min<std::size_t>(std::size_t(std::max(searchedIndex, 0)), map.size() - 1)];
}

qint64 LineOffsets::byteOffset(int32_t searchedIndex, bool end)
{
    const int32_t target = std::min(originalIndex(searchedIndex, end), original_->length());
    // The cursor only moves forward, so an earlier target is counted again from the line's start.
    if (target < unit_) {
        unit_ = 0;
        bytes_ = 0;
    }
    const UChar *units = original_->getBuffer();
    while (unit_ < target) {
        const UChar c = units[unit_];
        if (c < 0x80) {
            bytes_ += 1;
        } else if (c < 0x800) {
            bytes_ += 2;
        } else if (U16_IS_LEAD(c) && unit_ + 1 < original_->length() && U16_IS_TRAIL(units[unit_ + 1])) {
            bytes_ += 4;
            ++unit_;
        } else {
            bytes_ += 3;
        }
        ++unit_;
    }
    return bytes_;
}
