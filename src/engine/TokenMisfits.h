// Tokens that a user's token pattern let through but that frame texts cannot hold apart: tokens with
// white space in them (frame texts separate tokens by blanks) and the token that is the open-slot
// mark. The indexer counts them over a run and warns once.
#pragma once

#include <QString>

#include <unicode/unistr.h>

struct TokenMisfits
{
    qint64 withWhiteSpace = 0;
    qint64 slotMarks = 0;
    QString example; // the first token with white space

    void check(const icu::UnicodeString &token, UChar slotMark);
    // Adds the counts of a later part of the run (its example only if this part has none).
    void add(const TokenMisfits &later);
    bool any() const { return withWhiteSpace > 0 || slotMarks > 0; }
    // The warning for the user, one paragraph per kind of misfit.
    QString message(const QString &pattern, const QString &slotMark) const;
};
