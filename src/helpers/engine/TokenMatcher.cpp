// The token pattern's search (see TokenMatcher.h).
#include "TokenMatcher.h"

#include <algorithm>
#include <limits>

namespace {

QString icuReason(UErrorCode status, const UParseError *parse = nullptr)
{
    QString reason = QString::fromLatin1(u_errorName(status));
    if (parse && parse->offset >= 0)
        reason += QStringLiteral(" at position %1").arg(parse->offset + 1);
    return reason;
}

icu::UnicodeString toUnicode(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), s.size());
}

// ICU calls this at every step of its match engine; the count runs on over the searches of a line.
UBool U_CALLCONV noteSteps(const void *context, int32_t steps)
{
    *static_cast<int32_t *>(const_cast<void *>(context)) = steps;
    return true;
}

} // namespace

TokenMatcher::TokenMatcher(const QString &pattern, int stepLimit) : stepLimit_(stepLimit)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    pattern_.reset(icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
    std::unique_ptr<icu::RegexMatcher> matcher;
    if (U_SUCCESS(status))
        matcher.reset(pattern_->matcher(status));
    if (U_SUCCESS(status) && matcher)
        matcher->setMatchCallback(noteSteps, &steps_, status);
    if (U_FAILURE(status) || !matcher) {
        compileError_ = icuReason(status, &parseError);
        return;
    }
    useGroup_ = matcher->groupCount() == 1;
    matcher_ = std::move(matcher);
}

void TokenMatcher::startLine(const icu::UnicodeString &line)
{
    matcher_->reset(line); // also sets ICU's step count back to 0
    steps_ = 0;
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
    searchError_ = icuReason(status);
    return false;
}
