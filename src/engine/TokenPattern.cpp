// The token definition as ICU takes it (see TokenPattern.h).
#include "engine/TokenPattern.h"

#include <algorithm>

namespace {

// What a rejected pattern's error code means, in the user's words.
QString patternProblemInWords(UErrorCode code)
{
    // Related codes share one sentence, and a code without its own case gets the general wording,
    // so the result is never empty.
    switch (code) {
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return QStringLiteral("a set opened with \"[\" is not closed with \"]\"");
    case U_REGEX_MISMATCHED_PAREN:
        return QStringLiteral("the round brackets \"(\" and \")\" do not pair up");
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        return QStringLiteral("a backslash is followed by something that is not a known escape");
    case U_REGEX_PROPERTY_SYNTAX:
        return QStringLiteral("a property such as \\p{Letter} is misspelt or not closed with \"}\"");
    case U_REGEX_BAD_INTERVAL:
    case U_REGEX_MAX_LT_MIN:
    case U_REGEX_NUMBER_TOO_BIG:
        return QStringLiteral("a repetition in braces such as {2,5} is not valid");
    case U_REGEX_INVALID_RANGE:
        return QStringLiteral("a range in a set such as [z-a] runs backwards");
    case U_REGEX_INVALID_BACK_REF:
        return QStringLiteral("a back reference names a group that does not exist");
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return QStringLiteral("a look-behind can match text of unbounded length");
    case U_REGEX_RULE_SYNTAX:
        return QStringLiteral("a character has no meaning where it stands (a repetition such as * or + needs "
                              "something before it; write \\* for the character itself)");
    default:
        return QStringLiteral("the regular-expression engine does not accept it");
    }
}

} // namespace

namespace TokenPattern {

// Both sides hold UTF-16, so the units are taken over as they are, surrogate pairs included. The
// explicit length keeps a null character inside the text from ending it.
icu::UnicodeString toUnicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// status must come in as a success code, since ICU functions do nothing when handed a failure.
std::unique_ptr<icu::RegexPattern> compile(const QString &pattern, UErrorCode &status, UParseError &parse)
{
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), 0, parse, status));
    // Ensures that a failure always means null, so callers can test the pointer alone.
    if (U_FAILURE(status))
        compiled.reset();
    return compiled;
}

// Without parse, as for a failed search, only the code's name is returned. ICU's offset counts
// from 0 and the shown position from 1, so offset 2 reads "at position 3".
QString reason(UErrorCode status, const UParseError *parse)
{
    QString text = QString::fromLatin1(u_errorName(status));
    if (parse && parse->offset >= 0)
        text += QStringLiteral(" at position %1").arg(parse->offset + 1);
    return text;
}

TokenPatternRefusal refusal(const QString &pattern)
{
    const QString what = QStringLiteral("Nothing was indexed. Correct the pattern in \"Token Definition (Regex)\".");
    // Handled before compiling, with its own wording and an empty detail, as no ICU code is
    // involved.
    if (pattern.isEmpty())
        return {QStringLiteral("The token definition is empty: it would find no tokens.\n\n") + what, QString()};
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    // A usable pattern gives an empty text, which is what refused() tests.
    if (compile(pattern, status, parse))
        return {};
    QString message = QStringLiteral("The token definition \"%1\" is not a valid pattern: %2.")
                          .arg(pattern, patternProblemInWords(status));
    QString detail = QString::fromLatin1(u_errorName(status));
    if (parse.offset >= 0) {
        // Keeps the split inside the pattern. For three characters and an offset of 3, the message
        // says character 4 and the mark stands behind the whole pattern.
        const int at = std::min<int>(parse.offset, pattern.size());
        // The position is filled in first and the two pieces of the pattern together afterwards,
        // so percent signs in the user's text are not replaced.
        message += QStringLiteral("\n\nThe problem is at character %1, marked \u25b6: %2\u25b6%3")
                       .arg(at + 1)
                       .arg(pattern.left(at), pattern.mid(at));
        detail += QStringLiteral(" at position %1").arg(parse.offset + 1);
    }
    return {message + QStringLiteral("\n\n") + what, detail};
}

// Unlike refusal(), this has no separate case for an empty pattern: whether that is an error is
// left to ICU.
QString commandLineError(const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    if (compile(pattern, status, parse))
        return QString();
    const QString code = QString::fromLatin1(u_errorName(status));
    // "U_REGEX_MISSING_CLOSE_BRACKET" reads as "missing close bracket".
    QString words = code;
    // The longer prefix has to be tested first, because "U_" matches these codes too and would
    // leave "regex" in the words. U_REGEX_RULE_SYNTAX with offset 2 becomes "rule syntax at
    // position 3 (U_REGEX_RULE_SYNTAX)".
    if (words.startsWith(QLatin1String("U_REGEX_")))
        words = words.mid(8);
    else if (words.startsWith(QLatin1String("U_")))
        words = words.mid(2);
    words = words.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (parse.offset >= 0)
        words += QStringLiteral(" at position %1").arg(parse.offset + 1);
    return words + QStringLiteral(" (") + code + QLatin1Char(')');
}

} // namespace TokenPattern

TokenPatternRefusal tokenPatternRefusal(const QString &pattern)
{
    return TokenPattern::refusal(pattern);
}
