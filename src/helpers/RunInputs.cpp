// The readers of the run inputs (see RunInputs.h).
#include "helpers/RunInputs.h"

#include "Settings.h"
#include "SettingsKeys.h"

namespace {

// Only a failed conversion gives the fallback. A number that was read is passed on whatever its
// range, so zero and negative values reach the caller.
int integerOr(const SettingsGroup &group, const char *key, int fallback)
{
    bool ok = false;
    const int value = group.integer(key, &ok);
    return ok ? value : fallback;
}

} // namespace

// The options come from two groups: switches and the token pattern from controllers, characters
// and paths from general. They are copied without checking them against each other, so eachDigit
// and numberRuns can both be set.
IndexingOptions IndexingOptions::read(const SettingsGroup &controllers, const SettingsGroup &general)
{
    IndexingOptions o;
    o.lowerCase = controllers.flag(SettingsKeys::kCaseInsensitive);
    o.lineFeedTokens = controllers.flag(SettingsKeys::kNoLineBreakCrossing);
    o.eachDigit = controllers.flag(SettingsKeys::kNumbersEachDigit);
    o.numberRuns = controllers.flag(SettingsKeys::kNumbersAsRuns);
    o.wordBoundaries = controllers.flag(SettingsKeys::kWordBoundaries);
    o.replacement = general.text(SettingsKeys::kNumberReplacementCharacter);
    o.pattern = controllers.text(SettingsKeys::kTokenDefinition);
    o.slotMark = general.text(SettingsKeys::kEmptySlotCharacter);
    o.files = general.list(SettingsKeys::kCorpusFiles);
    o.storePath = general.text(SettingsKeys::kH5Db);
    return o;
}

IndexingOptions IndexingOptions::read()
{
    return read(Settings::Controllers(), Settings::General());
}

IndexingOptions IndexingOptions::readReference(const SettingsGroup &controllers, const SettingsGroup &general)
{
    // Starts from the full corpus options and replaces just the file list and the store path, so
    // the reference is tokenized by the same settings. An option added to read() reaches the
    // reference too, unless it has to differ and is overwritten here.
    IndexingOptions o = read(controllers, general);
    o.files = general.list(SettingsKeys::kReferenceFiles);
    o.storePath = general.text(SettingsKeys::kH5ReferenceDb);
    return o;
}

IndexingOptions IndexingOptions::readReference()
{
    return readReference(Settings::Controllers(), Settings::General());
}

RunOptions RunOptions::read(const SettingsGroup &controllers, const SettingsGroup &general)
{
    RunOptions o;
    // Unlike the limits in Filters, these sizes are read without asking whether the conversion
    // succeeded, and minSize is not compared with maxSize here.
    o.minSize = controllers.integer(SettingsKeys::kMinGramSize);
    o.maxSize = controllers.integer(SettingsKeys::kMaxGramSize);
    o.openSlots = controllers.integer(SettingsKeys::kSlotSize);
    o.innerSlots = controllers.flag(SettingsKeys::kInnerSlots);
    // The same key sets lineFeedTokens in IndexingOptions, so indexing and the run must be given
    // the same settings to agree on line breaks. The same holds for storePath below.
    o.noLineBreakCrossing = controllers.flag(SettingsKeys::kNoLineBreakCrossing);
    o.joiningCharacter = general.text(SettingsKeys::kGramJoiningCharacter);
    o.tempPath = general.text(SettingsKeys::kIndexTempPath);
    o.storePath = general.text(SettingsKeys::kH5Db);
    o.databasePath = general.text(SettingsKeys::kSqliteDb);
    o.extraMeasures = controllers.flag(SettingsKeys::kExtraMeasures);
    o.corpusFileCount = int(general.list(SettingsKeys::kCorpusFiles).size());
    return o;
}

RunOptions RunOptions::read()
{
    return read(Settings::Controllers(), Settings::General());
}

Filters Filters::read(const SettingsGroup &controllers)
{
    Filters f;
    // A missing or unreadable limit becomes 1.
    f.minFreq = integerOr(controllers, SettingsKeys::kMinFreq, 1);
    f.minRange = integerOr(controllers, SettingsKeys::kMinRange, 1);
    bool ok = false;
    const double minLl = controllers.value(SettingsKeys::kMinLl).toDouble(&ok);
    // Unreadable text, negative numbers and NaN all become 0.0, since NaN fails the comparison
    // too. A setting of 3.84 is kept, while -2 gives 0.0.
    f.minLl = ok && minLl > 0.0 ? minLl : 0.0;
    return f;
}

Filters Filters::read()
{
    return read(Settings::Controllers());
}

ViewOptions ViewOptions::read(const SettingsGroup &controllers)
{
    ViewOptions v;
    // Both stay as text, unparsed, so whoever uses them has to interpret them and deal with an
    // unknown or empty value.
    v.sortKey = controllers.text(SettingsKeys::kSortFilter);
    v.resultSize = controllers.text(SettingsKeys::kResultSize);
    return v;
}

ViewOptions ViewOptions::read()
{
    return read(Settings::Controllers());
}
