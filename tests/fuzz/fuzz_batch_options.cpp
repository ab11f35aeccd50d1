// The command line of quorvel-batch: the input is split at line feeds into arguments (UTF-8). A
// refused command line gives one line of usage error; an accepted one holds only values that the
// panel itself could be set to, and goes into the settings store unchanged.
#include "FuzzCheck.h"
#include "Settings.h"
#include "batch/BatchOptions.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdint>

namespace {

// Compares with '0' to '9' directly because QChar::isDigit also accepts the digits of other
// scripts. "250" passes; an empty text, "-5" and "1 0" fail.
bool allAsciiDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Expects options that parse took without an error and that ask for neither help nor version. The
// fields are checked first, then the values they turn into when stored and read back.
void checkAccepted(const BatchOptions &o)
{
    FUZZ_REQUIRE(1 <= o.minLength && o.minLength <= o.maxLength && o.maxLength <= 10, "lengths 1 <= min <= max <= 10");
    FUZZ_REQUIRE(0 <= o.openSlots && o.openSlots <= BatchOptions::maxOpenSlots(o.maxLength, o.innerSlots),
                 "open slots within the panel's limit for the maximum length");
    // With a break-down the key must be among those for zero open slots, although openSlots itself
    // is then at least 1.
    FUZZ_REQUIRE(BatchOptions::sortKeys(o.hasBreakdown ? 0 : o.openSlots).contains(o.sort),
                 "the sort key is one the results offer");
    FUZZ_REQUIRE(BatchOptions::tokenPatternError(o.tokenPattern).isEmpty(), "the token pattern compiles");
    FUZZ_REQUIRE(1 <= o.minFreq && o.minFreq <= 10000, "minimum frequency 1 to 10000");
    FUZZ_REQUIRE(1 <= o.minRange && o.minRange <= 10000, "minimum range 1 to 10000");
    // The limit goes into the export's SQL as it is.
    FUZZ_REQUIRE(o.limit == QLatin1String("all") || allAsciiDigits(o.limit), "the row limit is all or digits");
    FUZZ_REQUIRE(!o.paths.isEmpty(), "at least one corpus path");
    // An implication: without a break-down the condition holds whatever openSlots and breakdown
    // contain.
    FUZZ_REQUIRE(!o.hasBreakdown || (o.openSlots >= 1 && !o.breakdown.isEmpty()),
                 "a break-down has open slots and a frame");
    FUZZ_REQUIRE(o.output != QLatin1String("-"), "\"-\" is standard output");

    // Reading back by key from a new group catches a misspelt key as well as a wrong value.
    SettingsGroup c;
    c.replaceAll(o.controllerValues());
    bool ok = false;
    // The call must stay left of ok: && runs it first, so ok tells about this read and not an
    // earlier one.
    FUZZ_REQUIRE(c.integer("comboBoxMinGramSize", &ok) == o.minLength && ok, "minimum length stored");
    FUZZ_REQUIRE(c.integer("comboBoxMaxGramSize", &ok) == o.maxLength && ok, "maximum length stored");
    FUZZ_REQUIRE(c.integer("comboBoxSlotSize", &ok) == o.openSlots && ok, "open slots stored");
    FUZZ_REQUIRE(c.flag("checkBoxInnerSlots") == o.innerSlots, "inner slots stored");
    // Unequal flags mean exactly one is set; both on or both off fails.
    FUZZ_REQUIRE(c.flag("radioButtonCaseInsens") != c.flag("radioButtonCaseSens"), "one case button set");
    // Three flags need a sum, since chained != would also accept all three being set.
    const int numberButtons = int(c.flag("radioButtonNumRepNum")) + int(c.flag("radioButtonNumRepEachDigit")) +
                              int(c.flag("radioButtonNumLeaveAsIs"));
    FUZZ_REQUIRE(numberButtons == 1, "one number button set");
    FUZZ_REQUIRE(c.text("lineEditTokenDefinition") == o.tokenPattern, "token pattern stored");
    FUZZ_REQUIRE(c.text("comboBoxSortFilter") == o.sort, "sort key stored");
    FUZZ_REQUIRE(c.text("comboBoxResultSize") == o.limit, "row limit stored");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QStringList arguments;
    // Splitting an empty array yields one empty part, so without this test empty input would
    // become one empty argument instead of none. "a\n" still gives two: "a" and an empty one.
    if (!input.isEmpty()) {
        for (const QByteArray &part : input.split('\n'))
            arguments << QString::fromUtf8(part);
    }

    BatchOptions options;
    const QString error = options.parse(arguments);
    if (!error.isEmpty()) {
        FUZZ_REQUIRE(!error.contains(QLatin1Char('\n')), "a usage error is one line");
        return 0;
    }
    // Help and version runs are exempt from the checks, such as the one for a corpus path.
    if (options.help || options.version)
        return 0;
    checkAccepted(options);
    return 0;
}
