// Where the tokens of one line stand in the line's bytes: the indexer finds tokens in the line as
// ICU text, possibly lower-cased, and keeps for each the UTF-8 byte offset in the line as read.
#pragma once

#include <unicode/unistr.h>

#include <QtGlobal>

#include <vector>

class LineOffsets
{
public:
    // original: the line as read; searched: the text the tokens are found in (the same text, or
    // it lower-cased, which in rare cases changes its length). Both must outlive the calls below.
    void reset(const icu::UnicodeString &original, const icu::UnicodeString &searched);

    // The byte offset in the line's UTF-8 of a UTF-16 index of the searched text: where a token
    // starts, or with end where one ends (a character whose lower case is longer is taken whole).
    // Fastest when asked in ascending order, as tokens come.
    qint64 byteOffset(int32_t searchedIndex, bool end = false);

private:
    int32_t originalIndex(int32_t searchedIndex, bool end) const;

    const icu::UnicodeString *original_ = nullptr;
    // Searched index -> original index, only when the two texts differ in length.
    std::vector<int32_t> toOriginal_;
    std::vector<int32_t> endOfOriginal_;
    int32_t unit_ = 0; // the cursor: a UTF-16 index of the original
    qint64 bytes_ = 0; // and its byte offset
};
