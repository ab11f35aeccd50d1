// The word segmentation of lines (see WordBreaker.h).
#include "engine/WordBreaker.h"

#include "helpers/StopFlag.h"

#include <unicode/locid.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>

// The root locale keeps the segmentation independent of the system's language settings. On failure
// iterator_ is left unset and createError_ holds the name of ICU's code.
WordBreaker::WordBreaker()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        createError_ = QString::fromLatin1(u_errorName(status));
        return;
    }
    iterator_ = std::move(iterator);
}

// Sets searchError_ only when a stop is pending; otherwise an earlier message stays.
bool WordBreaker::stopRequested()
{
    if (!StopFlag::stopRequested())
        return false;
    searchError_ = QStringLiteral("the task was stopped");
    return true;
}

// Asks the ICU library loaded at run time, not the headers used for the build.
QString WordBreaker::icuVersion()
{
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(version, text);
    return QString::fromLatin1(text);
}
