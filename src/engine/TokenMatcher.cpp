// The token pattern's search (see TokenMatcher.h).
#include "engine/TokenMatcher.h"

#include "engine/TokenPattern.h"
#include "helpers/StopFlag.h"

#include <algorithm>
#include <limits>

// ICU calls this at every step of its match engine; the count runs on over the searches of a line.
// A false answer ends the search (U_REGEX_STOPPED_BY_CALLER).
UBool U_CALLCONV TokenMatcher::noteSteps(const void *context, int32_t steps)
{
    auto *matcher = static_cast<TokenMatcher *>(const_cast<void *>(context));
    matcher->steps_ = steps;
    if (matcher->runSteps_ + steps > matcher->runAllowance_)
        matcher->runExhausted_ = true;
    return !matcher->runExhausted_ && !StopFlag::stopRequested();
}

TokenMatcher::TokenMatcher(const QString &pattern, int stepLimit, qint64 runSteps)
    : stepLimit_(stepLimit), runBase_(runSteps)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    pattern_ = TokenPattern::compile(pattern, status, parseError);
    std::unique_ptr<icu::RegexMatcher> matcher;
    if (U_SUCCESS(status) && pattern_)
        matcher.reset(pattern_->matcher(status));
    if (U_SUCCESS(status) && matcher)
        matcher->setMatchCallback(noteSteps, this, status);
    if (U_FAILURE(status) || !matcher) {
        compileError_ = TokenPattern::reason(status, &parseError);
        return;
    }
    useGroup_ = matcher->groupCount() == 1;
    matcher_ = std::move(matcher);
}

void TokenMatcher::startLine(const icu::UnicodeString &line)
{
    matcher_->reset(line); // also sets ICU's step count back to 0
    runSteps_ += steps_;
    steps_ = 0;
    charactersSearched_ += line.length();
    runAllowance_ = runBase_ + charactersSearched_ / kCharactersPerStep;
    searchError_.clear();
}

void TokenMatcher::startSearch(UErrorCode &status)
{
    // ICU's time limit counts every step since the line was set: the limit of this search is what
    // the earlier searches of the line used plus the bound. Nothing else of the match changes.
    const qint64 limit = qint64(steps_) + stepLimit_;
    matcher_->setTimeLimit(int32_t(std::min<qint64>(limit, std::numeric_limits<int32_t>::max())), status);
}

bool TokenMatcher::fail(UErrorCode status)
{
    searchError_ = TokenPattern::reason(status);
    if (runExhausted_)
        searchError_ = QStringLiteral("the token definition used up the work allowed for the whole run (%1 steps)")
                           .arg(runAllowance_);
    return false;
}
