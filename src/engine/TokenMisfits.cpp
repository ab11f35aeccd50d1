// The indexer's count of tokens that frame texts cannot hold apart (see TokenMisfits.h).
#include "engine/TokenMisfits.h"

#include <QStringList>

#include <cstring>

namespace {

// "1 token", "2 tokens"; "once", "2 times".
QString counted(qint64 n, const char *one, const char *many)
{
    // The word "once" stands without a number: 1 gives "once" or "1 token", while 2 gives "2
    // times" or "2 tokens".
    if (n == 1)
        return std::strcmp(one, "once") == 0 ? QStringLiteral("once") : QStringLiteral("1 ") + QLatin1String(one);
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(many);
}

} // namespace

// Counts a token at most once: the slot mark returns early, and the scan stops at the first white
// space, so "a b c" adds 1 to withWhiteSpace and not 2.
void TokenMisfits::check(const icu::UnicodeString &token, UChar slotMark)
{
    if (token.length() == 1 && token.charAt(0) == slotMark) {
        ++slotMarks;
        return;
    }
    for (int32_t i = 0; i < token.length(); ++i) {
        const UChar c = token.charAt(i);
        // The statistics split slot fillers at ASCII white space.
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r') {
            // The old count is tested, so only the first such token is kept as the example. The
            // length is passed explicitly because the buffer needn't end in a null.
            if (withWhiteSpace++ == 0)
                example = QString(reinterpret_cast<const QChar *>(token.getBuffer()), token.length());
            return;
        }
    }
}

void TokenMisfits::add(const TokenMisfits &later)
{
    // Must come before the sums: once later's count is added, a part without an example of its own
    // could no longer be recognised.
    if (withWhiteSpace == 0)
        example = later.example;
    withWhiteSpace += later.withWhiteSpace;
    slotMarks += later.slotMarks;
}

QString TokenMisfits::message(const QString &pattern, const QString &slotMark) const
{
    QStringList parts;
    if (withWhiteSpace > 0) {
        QString shown = example;
        // Keeps line breaks and tabs visible in the warning. The cut to 60 characters below
        // applies to this longer, escaped text.
        shown.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        // All values go into one arg() call, so a "%2" inside the user's pattern isn't taken for a
        // placeholder.
        parts << QStringLiteral("The token definition \"%1\" let white space into tokens (%2, the first "
                                "\"%3\"). Frame texts separate tokens by blanks, so in the statistics and "
                                "break-downs such a token counts as several words.")
                     .arg(pattern, counted(withWhiteSpace, "token", "tokens"), shown.left(60));
    }
    if (slotMarks > 0) {
        parts << QStringLiteral("The token definition \"%1\" let the token \"%2\" through (%3). In frame "
                                "texts \"%2\" marks an open slot, so these tokens cannot be told apart from "
                                "open slots.")
                     .arg(pattern, slotMark, counted(slotMarks, "once", "times"));
    }
    // With both counts at zero there are no parts and the result is empty.
    return parts.join(QLatin1Char('\n'));
}
