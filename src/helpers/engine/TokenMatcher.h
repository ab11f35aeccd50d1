// The token pattern of an indexing run: compiled once, then searched through one line at a time.
// Each search of a line gets its own bound on the work of ICU's match engine, so that a pattern that
// backtracks without end fails with a message instead of holding the indexing task for ever, while a
// long line of many short tokens never adds up to the bound.
#pragma once

#include <QString>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

class TokenMatcher
{
public:
    TokenMatcher(const QString &pattern, int stepLimit);
    TokenMatcher(const TokenMatcher &) = delete;
    TokenMatcher &operator=(const TokenMatcher &) = delete;

    // False when ICU rejects the pattern; compileError() then says why.
    bool isValid() const { return matcher_ != nullptr; }
    QString compileError() const { return compileError_; }

    // Gives every token of line to sink, in order, with the UTF-16 indexes in line where it starts
    // and ends (an empty group: both where the match starts). False when a search failed part-way (it ran out
    // of steps, or ICU gave up otherwise); searchError() then says why.
    template <class Sink> bool tokens(const icu::UnicodeString &line, Sink &&sink);
    QString searchError() const { return searchError_; }

private:
    void startLine(const icu::UnicodeString &line);
    void startSearch(UErrorCode &status);
    bool fail(UErrorCode status);

    std::unique_ptr<icu::RegexPattern> pattern_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
    QString compileError_;
    QString searchError_;
    int stepLimit_;
    // With exactly one capturing group the token is that group's text; with none, or with two or
    // more (then the groups only group), it is the whole match.
    bool useGroup_ = false;
    // ICU's count of steps since the line was set, as its match callback last reported it.
    int32_t steps_ = 0;
};

template <class Sink> bool TokenMatcher::tokens(const icu::UnicodeString &line, Sink &&sink)
{
    UErrorCode status = U_ZERO_ERROR;
    startLine(line);
    for (;;) {
        startSearch(status);
        if (!matcher_->find(status) || U_FAILURE(status))
            break;
        if (matcher_->start(status) == matcher_->end(status))
            continue; // an empty match is no token
        icu::UnicodeString token;
        int32_t start = matcher_->start(status);
        int32_t end = matcher_->end(status);
        if (useGroup_) {
            start = matcher_->start(1, status);
            if (start >= 0) {
                token = matcher_->group(1, status);
                end = matcher_->end(1, status);
            } else {
                end = start = matcher_->start(status);
            }
        } else {
            token = matcher_->group(status);
        }
        if (U_FAILURE(status))
            break;
        sink(token, start, end);
    }
    return U_SUCCESS(status) || fail(status);
}
