// The token definition as ICU takes it: the one place where a pattern is turned into ICU's text,
// compiled as the indexer searches with it, and checked for the window and the batch runner.
#pragma once

#include <QString>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

// Why a token pattern cannot be used, for the user: text names what is wrong in words and marks where,
// detail keeps the regular-expression engine's own code. Both are empty for a usable pattern.
struct TokenPatternRefusal
{
    QString text;
    QString detail;
    bool refused() const { return !text.isEmpty(); }
};

namespace TokenPattern {

// A Qt text as ICU's, without a copy through another encoding.
icu::UnicodeString toUnicode(const QString &text);

// Compiles pattern as the indexer searches with it (no flags): null when ICU rejects it, with status
// and parse saying why and where.
std::unique_ptr<icu::RegexPattern> compile(const QString &pattern, UErrorCode &status, UParseError &parse);

// ICU's code of a failure, and the position of a parse error when there is one
// ("U_REGEX_RULE_SYNTAX at position 3").
QString reason(UErrorCode status, const UParseError *parse = nullptr);

// The window's refusal of a pattern it will not index with: an empty pattern, or one ICU rejects.
TokenPatternRefusal refusal(const QString &pattern);

// The command line's reason for a pattern that does not compile, in lower-case words from ICU's code
// ("missing close bracket at position 4 (U_REGEX_MISSING_CLOSE_BRACKET)"); empty when it compiles.
QString commandLineError(const QString &pattern);

} // namespace TokenPattern

// The window's refusal (see TokenPattern::refusal).
TokenPatternRefusal tokenPatternRefusal(const QString &pattern);
