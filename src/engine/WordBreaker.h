// The words of a line by ICU's word-boundary rules, for scripts written without spaces between words
// (Chinese, Japanese, Thai, Khmer, Lao, Burmese: ICU's dictionaries find their words) and every other
// script alike: the root locale's word instance, whose segments of letters, numbers, kana and
// ideographs are the tokens; spaces and punctuation are dropped. ICU's iterator is linear in the
// length of the line, so a long line without a space costs no more than its length; a script without
// a dictionary is segmented by the rules alone. A segmentation also ends when the task is to stop
// (StopFlag).
#pragma once

#include <QString>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

class WordBreaker
{
public:
    // The segments between two looks at the stop flag: often enough for a long line of short words,
    // rarely enough to cost nothing.
    static constexpr int kSegmentsPerStopCheck = 1024;

    WordBreaker();
    WordBreaker(const WordBreaker &) = delete;
    WordBreaker &operator=(const WordBreaker &) = delete;

    // False when ICU's rules could not be loaded; createError() then says why.
    bool isValid() const { return iterator_ != nullptr; }
    QString createError() const { return createError_; }

    // Gives every word of line to sink, in order, with the UTF-16 indexes in line where it starts and
    // ends. False when the segmentation ended part-way (the task is to stop); searchError() says why.
    template <class Sink> bool tokens(const icu::UnicodeString &line, Sink &&sink);
    QString searchError() const { return searchError_; }

    // The version of ICU that segments, whose rules and dictionaries decide the words ("72.1").
    static QString icuVersion();

private:
    bool stopRequested();

    std::unique_ptr<icu::BreakIterator> iterator_;
    QString createError_;
    QString searchError_;
};

template <class Sink> bool WordBreaker::tokens(const icu::UnicodeString &line, Sink &&sink)
{
    searchError_.clear();
    iterator_->setText(line);
    int32_t start = iterator_->first();
    int segments = 0;
    for (int32_t end = iterator_->next(); end != icu::BreakIterator::DONE; start = end, end = iterator_->next()) {
        if (++segments == kSegmentsPerStopCheck) {
            segments = 0;
            if (stopRequested())
                return false;
        }
        // Below UBRK_WORD_NONE_LIMIT: spaces, punctuation and symbols between the words.
        if (iterator_->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
            sink(line.tempSubStringBetween(start, end), start, end);
    }
    return true;
}
