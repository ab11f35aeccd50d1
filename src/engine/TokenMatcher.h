// The token pattern of an indexing run: compiled once, then searched through one line at a time.
// Each search of a line gets its own bound on the work of ICU's match engine, so that a pattern that
// backtracks without end fails with a message instead of holding the indexing task for ever, while a
// long line of many short tokens never adds up to the bound. The whole run's work is bounded too:
// a pattern that takes nearly a search's bound on every one of many short lines would otherwise run
// for hours. The run may use a fixed amount of steps plus an allowance for every character searched,
// far above what ordinary patterns need, so only runaway backtracking reaches it. A search also ends
// when the task is to stop (StopFlag).
#pragma once

#include <QString>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

class TokenMatcher
{
public:
    // The characters searched that add one step to what the run may use. Ordinary patterns use a
    // step for every 600 to 30,000 characters; a runaway one several steps per character.
    static constexpr qint64 kCharactersPerStep = 16;

    // stepLimit bounds one search, runSteps (plus the allowance per character) the whole run.
    TokenMatcher(const QString &pattern, int stepLimit, qint64 runSteps);
    TokenMatcher(const TokenMatcher &) = delete;
    TokenMatcher &operator=(const TokenMatcher &) = delete;

    // False when ICU rejects the pattern; compileError() then says why.
    bool isValid() const { return matcher_ != nullptr; }
    QString compileError() const { return compileError_; }

    // Gives every token of line to sink, in order, with the UTF-16 indexes in line where it starts
    // and ends (an empty group: both where the match starts). False when a search failed part-way (it
    // ran out of steps, the run's work ran out, the task is to stop, or ICU gave up otherwise);
    // searchError() then says why.
    template <class Sink> bool tokens(const icu::UnicodeString &line, Sink &&sink);
    QString searchError() const { return searchError_; }

private:
    static UBool U_CALLCONV noteSteps(const void *context, int32_t steps);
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
    // The steps of the run's lines before this one, and what the run may use up to this line.
    qint64 runSteps_ = 0;
    qint64 runAllowance_ = 0;
    qint64 runBase_;
    qint64 charactersSearched_ = 0;
    bool runExhausted_ = false;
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
