// The command line of quorvel-batch (see BatchOptions.h).
#include "BatchOptions.h"

#include "Settings.h"

#include <QHash>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>

namespace {

constexpr int kLongestFrame = 10;
constexpr int kLargestMinimum = 10000; // the spin boxes' maximum
const char kSortAlphabetical[] = "alphabetical";

enum class Takes { Nothing, Value };

struct OptionDef
{
    const char *name;
    Takes takes;
};

const OptionDef kOptions[] = {
    {"min-length", Takes::Value},
    {"max-length", Takes::Value},
    {"open-slots", Takes::Value},
    {"inner-slots", Takes::Nothing},
    {"no-linebreak-crossing", Takes::Nothing},
    {"case-sensitive", Takes::Nothing},
    {"numbers", Takes::Value},
    {"token-pattern", Takes::Value},
    {"min-freq", Takes::Value},
    {"min-range", Takes::Value},
    {"sort", Takes::Value},
    {"limit", Takes::Value},
    {"output", Takes::Value},
    {"work-dir", Takes::Value},
    {"breakdown", Takes::Value},
    {"quiet", Takes::Nothing},
    {"help", Takes::Nothing},
    {"version", Takes::Nothing},
};

const OptionDef *findOption(const QString &name)
{
    for (const OptionDef &option : kOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// A whole number written in ASCII digits alone (no sign, no blanks); false when it is none or too
// long to be meant.
bool parseCount(const QString &text, qint64 &value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString rangeError(const QString &option, qint64 low, qint64 high, const QString &given,
                   const QString &context = QString())
{
    QString message = QStringLiteral("--%1 must be a whole number from %2 to %3").arg(option).arg(low).arg(high);
    if (!context.isEmpty())
        message += QStringLiteral(" (") + context + QLatin1Char(')');
    return message + QStringLiteral(", not ") + quoted(given);
}

// Reads a whole number within [low, high] from raw[option] into value when the option was given.
QString readNumber(const QHash<QString, QString> &raw, const QString &option, qint64 low, qint64 high, int &value)
{
    const auto it = raw.constFind(option);
    if (it == raw.constEnd())
        return QString();
    qint64 parsed = 0;
    if (!parseCount(it.value(), parsed) || parsed < low || parsed > high)
        return rangeError(option, low, high, it.value());
    value = int(parsed);
    return QString();
}

icu::UnicodeString toUnicode(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), s.size());
}

} // namespace

BatchOptions::BatchOptions()
{
    const QHash<QString, QVariant> defaults = Settings::controllerDefaults();
    minLength = defaults.value(QStringLiteral("comboBoxMinGramSize")).toInt();
    maxLength = defaults.value(QStringLiteral("comboBoxMaxGramSize")).toInt();
    openSlots = defaults.value(QStringLiteral("comboBoxSlotSize")).toInt();
    innerSlots = defaults.value(QStringLiteral("checkBoxInnerSlots")).toBool();
    noLineBreakCrossing = defaults.value(QStringLiteral("checkBoxNoLineBreakCrossing")).toBool();
    caseSensitive = !defaults.value(QStringLiteral("radioButtonCaseInsens")).toBool();
    tokenPattern = defaults.value(QStringLiteral("lineEditTokenDefinition")).toString();
    minFreq = defaults.value(QStringLiteral("spinBoxMinFreq")).toInt();
    minRange = defaults.value(QStringLiteral("spinBoxMinRange")).toInt();
    sort = defaults.value(QStringLiteral("comboBoxSortFilter")).toString();
}

QString BatchOptions::parse(const QStringList &arguments)
{
    QHash<QString, QString> raw; // option name -> its last value
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            paths << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option ") + arg;
        QString name = arg.mid(2);
        QString value;
        bool inlineValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            inlineValue = true;
        }
        const OptionDef *option = findOption(name);
        if (!option)
            return QStringLiteral("unknown option --") + name;
        if (option->takes == Takes::Nothing) {
            if (inlineValue)
                return QStringLiteral("--%1 takes no value").arg(name);
            if (name == QLatin1String("inner-slots"))
                innerSlots = true;
            else if (name == QLatin1String("no-linebreak-crossing"))
                noLineBreakCrossing = true;
            else if (name == QLatin1String("case-sensitive"))
                caseSensitive = true;
            else if (name == QLatin1String("quiet"))
                quiet = true;
            else if (name == QLatin1String("help"))
                help = true;
            else if (name == QLatin1String("version"))
                version = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--%1 needs a value").arg(name);
            value = arguments.at(++i);
        }
        raw.insert(name, value);
    }
    if (help || version)
        return QString();

    QString error;
    if (!(error = readNumber(raw, QStringLiteral("min-length"), 1, kLongestFrame, minLength)).isEmpty() ||
        !(error = readNumber(raw, QStringLiteral("max-length"), 1, kLongestFrame, maxLength)).isEmpty() ||
        !(error = readNumber(raw, QStringLiteral("min-freq"), 1, kLargestMinimum, minFreq)).isEmpty() ||
        !(error = readNumber(raw, QStringLiteral("min-range"), 1, kLargestMinimum, minRange)).isEmpty())
        return error;

    if (raw.contains(QStringLiteral("open-slots"))) {
        // Checked against the maximum length in check(); here only its form.
        const QString given = raw.value(QStringLiteral("open-slots"));
        qint64 parsed = 0;
        if (!parseCount(given, parsed) || parsed > kLongestFrame) {
            return rangeError(QStringLiteral("open-slots"), 0, maxOpenSlots(maxLength, innerSlots), given,
                              QStringLiteral("with --max-length %1%2")
                                  .arg(maxLength)
                                  .arg(innerSlots ? QStringLiteral(" and --inner-slots") : QString()));
        }
        openSlots = int(parsed);
    }
    if (raw.contains(QStringLiteral("numbers"))) {
        const QString mode = raw.value(QStringLiteral("numbers"));
        if (mode == QLatin1String("leave"))
            numbers = Numbers::Leave;
        else if (mode == QLatin1String("runs"))
            numbers = Numbers::Runs;
        else if (mode == QLatin1String("digits"))
            numbers = Numbers::Digits;
        else
            return QStringLiteral("--numbers must be leave, runs or digits, not ") + quoted(mode);
    }
    if (raw.contains(QStringLiteral("token-pattern")))
        tokenPattern = raw.value(QStringLiteral("token-pattern"));
    if (raw.contains(QStringLiteral("sort")))
        sort = raw.value(QStringLiteral("sort"));
    if (raw.contains(QStringLiteral("limit"))) {
        const QString given = raw.value(QStringLiteral("limit"));
        qint64 rows = 0;
        if (given == QLatin1String("all"))
            limit = given;
        else if (parseCount(given, rows))
            limit = QString::number(rows);
        else
            return QStringLiteral("--limit must be \"all\" or a whole number of rows, not ") + quoted(given);
    }
    if (raw.contains(QStringLiteral("output"))) {
        output = raw.value(QStringLiteral("output"));
        if (output.isEmpty())
            return QStringLiteral("--output needs a file name");
        // Standard output by name. (During the run descriptor 1 carries the program's own report
        // lines, so /dev/stdout must not be opened as a file.)
        if (output == QLatin1String("-") || output == QLatin1String("/dev/stdout"))
            output.clear();
    }
    if (raw.contains(QStringLiteral("work-dir"))) {
        workDir = raw.value(QStringLiteral("work-dir"));
        if (workDir.isEmpty())
            return QStringLiteral("--work-dir needs a folder name");
    }
    if (raw.contains(QStringLiteral("breakdown"))) {
        hasBreakdown = true;
        breakdown = raw.value(QStringLiteral("breakdown"));
    }
    return check();
}

QString BatchOptions::check() const
{
    if (minLength > maxLength) {
        return QStringLiteral("--min-length %1 is above --max-length %2; the minimum length must not be above the "
                              "maximum length")
            .arg(minLength)
            .arg(maxLength);
    }
    const int slotLimit = maxOpenSlots(maxLength, innerSlots);
    if (openSlots > slotLimit) {
        return rangeError(QStringLiteral("open-slots"), 0, slotLimit, QString::number(openSlots),
                          QStringLiteral("with --max-length %1%2")
                              .arg(maxLength)
                              .arg(innerSlots ? QStringLiteral(" and --inner-slots") : QString()));
    }
    const QString patternError = tokenPatternError(tokenPattern);
    if (!patternError.isEmpty()) {
        return QStringLiteral("--token-pattern %1 is not a valid regular expression: %2")
            .arg(quoted(tokenPattern), patternError);
    }
    const QStringList keys = sortKeys(hasBreakdown ? 0 : openSlots);
    if (!keys.contains(sort)) {
        const QString context = hasBreakdown ? QStringLiteral("with --breakdown, whose slot tables have no "
                                                              "per-slot columns")
                                             : QStringLiteral("with --open-slots %1").arg(openSlots);
        return QStringLiteral("--sort must be one of %1 (%2), not %3")
            .arg(keys.join(QStringLiteral(", ")), context, quoted(sort));
    }
    if (hasBreakdown) {
        if (openSlots == 0)
            return QStringLiteral("--breakdown needs --open-slots 1 or more: a frame without open slots has no "
                                  "slot to break down");
        if (breakdown.isEmpty())
            return QStringLiteral("--breakdown needs a frame text, such as \"in the * of\"");
    }
    if (paths.isEmpty())
        return QStringLiteral("no corpus file or folder given");
    return QString();
}

void BatchOptions::applyToSettings() const
{
    SettingsGroup &c = Settings::Controllers();
    c.setValue("comboBoxMinGramSize", QString::number(minLength));
    c.setValue("comboBoxMaxGramSize", QString::number(maxLength));
    c.setValue("comboBoxSlotSize", QString::number(openSlots));
    c.setValue("checkBoxInnerSlots", innerSlots);
    c.setValue("checkBoxNoLineBreakCrossing", noLineBreakCrossing);
    c.setValue("radioButtonCaseInsens", !caseSensitive);
    c.setValue("radioButtonCaseSens", caseSensitive);
    c.setValue("radioButtonNumRepNum", numbers == Numbers::Runs);
    c.setValue("radioButtonNumRepEachDigit", numbers == Numbers::Digits);
    c.setValue("radioButtonNumLeaveAsIs", numbers == Numbers::Leave);
    c.setValue("lineEditTokenDefinition", tokenPattern);
    c.setValue("spinBoxMinFreq", minFreq);
    c.setValue("spinBoxMinRange", minRange);
    c.setValue("comboBoxSortFilter", sort);
    c.setValue("comboBoxResultSize", limit);
}

QStringList BatchOptions::sortKeys(int openSlots)
{
    QStringList keys{QLatin1String(kSortAlphabetical), QStringLiteral("freq"), QStringLiteral("doc_freq")};
    for (int k = 1; k <= openSlots; ++k)
        keys << QStringLiteral("ttr_s%1").arg(k) << QStringLiteral("norm_ent_s%1").arg(k);
    return keys;
}

int BatchOptions::maxOpenSlots(int maxLength, bool innerSlots)
{
    if (innerSlots)
        return maxLength >= 3 ? maxLength - 2 : 0;
    return qMax(0, maxLength - 1);
}

QString BatchOptions::tokenPatternError(const QString &pattern)
{
    // Compiled as the indexer compiles it: no flags.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
    if (U_SUCCESS(status) && compiled)
        return QString();
    const QString code = QString::fromLatin1(u_errorName(status));
    // "U_REGEX_MISSING_CLOSE_BRACKET" reads as "missing close bracket".
    QString words = code;
    if (words.startsWith(QLatin1String("U_REGEX_")))
        words = words.mid(8);
    else if (words.startsWith(QLatin1String("U_")))
        words = words.mid(2);
    words = words.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (parseError.offset >= 0)
        words += QStringLiteral(" at position %1").arg(parseError.offset + 1);
    return words + QStringLiteral(" (") + code + QLatin1Char(')');
}

QString BatchOptions::usage()
{
    return QStringLiteral(
        "Usage: quorvel-batch [options] PATH...\n"
        "Lists the n-grams or p-frames of a corpus with their frequency (freq), range (doc_freq) and, per open\n"
        "slot, type/token ratio and normalised entropy, as tab-separated UTF-8 text with a header line: the\n"
        "bytes that \"Save All Results As...\" writes for the same settings.\n"
        "\n"
        "PATH is a corpus file (.txt, .pdf or .docx, in any case) or a folder, of which every file ending in\n"
        ".txt or .TXT is taken, sub-folders included. The files are read as UTF-8 text in natural order.\n"
        "\n"
        "Run parameters (defaults in brackets):\n"
        "  --min-length N           shortest frame, 1 to 10 [3]\n"
        "  --max-length N           longest frame, 1 to 10, not below --min-length [3]\n"
        "  --open-slots K           open slots per frame, 0 to max-length - 1, with --inner-slots\n"
        "                           0 to max-length - 2 [0]\n"
        "  --inner-slots            never open the first or the last position of a frame\n"
        "  --no-linebreak-crossing  no frame reaches across a line end\n"
        "  --case-sensitive         keep letter case [every line is lower-cased]\n"
        "  --numbers leave|runs|digits\n"
        "                           leave numbers as they are, replace each number by #, or replace\n"
        "                           each digit by # [leave]\n"
        "  --token-pattern REGEX    what a token is [[\\p{Letter}\\p{Number}]+]\n"
        "\n"
        "Filters and output:\n"
        "  --min-freq N             leave out frames that occur fewer than N times, 1 to 10000 [1]\n"
        "  --min-range N            leave out frames found in fewer than N files, 1 to 10000 [1]\n"
        "  --sort KEY               alphabetical, freq, doc_freq, or for open slot K ttr_sK or\n"
        "                           norm_ent_sK (all but alphabetical sort descending) [freq]\n"
        "  --limit N|all            write at most N rows, as \"Save Display Results As...\" [all]\n"
        "  --breakdown FRAME        write the break-down of FRAME (such as \"in the * of\") by slot\n"
        "                           instead: slot, gram, freq, doc_freq\n"
        "  --output FILE            write to FILE instead of standard output (\"-\": standard output)\n"
        "  --work-dir DIR           keep the working store (h5_db.h5) and the results database\n"
        "                           (sqlite_db.db) in DIR [a temporary folder, removed at the end]\n"
        "  --quiet                  report errors only\n"
        "  --help                   show this text\n"
        "  --version                show the version\n"
        "\n"
        "Exit status: 0 on success (also when files that are not valid UTF-8 were reported), 1 when a file or\n"
        "folder could not be read, written or created, 2 for a usage error or an invalid token pattern.\n");
}

QString BatchOptions::versionText()
{
    return QStringLiteral("quorvel-batch %1\n").arg(QStringLiteral(QUORVEL_VERSION));
}
