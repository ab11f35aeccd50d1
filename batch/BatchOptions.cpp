// The command line of quorvel-batch (see BatchOptions.h).
#include "batch/BatchOptions.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "engine/ExtraMeasures.h"
#include "engine/Keyness.h"
#include "engine/TokenPattern.h"
#include "plot/DispersionPlot.h"

#include <QHash>

#include <cmath>
#include <memory>

namespace {

// Turns quorvel-batch's arguments into checked run options, reporting the first problem as a
// message and success as an empty text. A single table ties each option's name to the function
// that reads it, and drives both the parsing and the printed option list. parse() works in stages:
// it walks the arguments, setting flags at once and collecting values, then reads the values in
// table order, refuses options that do not apply to the chosen output, and lastly checks the
// options against each other. The finished options can be handed on as the settings panel's key
// and value pairs.
constexpr int kLongestFrame = 10;
constexpr int kLargestMinimum = 2147483647; // the largest 32-bit count, the spin boxes' maximum
const char kSortAlphabetical[] = "alphabetical";

// A whole number written in ASCII digits alone (no sign, no blanks); false when it is none or too
// long to be meant.
bool parseCount(const QString &text, qint64 &value)
{
    // Eighteen digits give 999999999999999999 at most, which a qint64 holds, so the sum below
    // cannot overflow and needs no test. Leading zeros are taken: "007" reads as 7.
    if (text.isEmpty() || text.size() > 18)
        return false;
    // Set before the digits are checked, so a text that fails half-way leaves a partial number
    // behind: "12a" returns false with value at 12. Callers use value only after a true result.
    value = 0;
    for (const QChar c : text) {
        // Compared with the ASCII range rather than through QChar::isDigit(), which also accepts
        // the digits of other scripts; subtracting '0' from those would give wrong numbers.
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

// Words the refusal of a number: option "min-length" with 1, 10 and "12" gives --min-length must
// be a whole number from 1 to 10, not "12". A context, when there is one, goes in brackets before
// the comma.
QString rangeError(const QString &option, qint64 low, qint64 high, const QString &given,
                   const QString &context = QString())
{
    QString message = QStringLiteral("--%1 must be a whole number from %2 to %3").arg(option).arg(low).arg(high);
    if (!context.isEmpty())
        message += QStringLiteral(" (") + context + QLatin1Char(')');
    // Appended rather than passed through arg(), so a % sign in what the user typed is shown as it
    // stands.
    return message + QStringLiteral(", not ") + quoted(given);
}

// Reads a whole number within [low, high] into value.
QString readNumber(const QString &option, const QString &given, qint64 low, qint64 high, int &value)
{
    // Wider than an int, so that a number such as 3000000000 is compared at its full size and
    // refused rather than wrapped round.
    qint64 parsed = 0;
    if (!parseCount(given, parsed) || parsed < low || parsed > high)
        return rangeError(option, low, high, given);
    // Within low and high by now; the table's bounds all fit an int, the largest being
    // kLargestMinimum, so the cast loses nothing. After a refusal value keeps what it had.
    value = int(parsed);
    return QString();
}

// One option of the command line: its name, whether it takes a value, the panel control whose
// settings key it sets (none: an option of the batch runner alone), and how it reads and checks its
// value into the options (the error, or the empty text). Options without a value are read where
// they stand; options with one are read after the whole line, the last value of each counting, in
// the order of this table, so that the first error reported does not depend on their order.
enum class Takes { Nothing, Value };

struct OptionDef
{
    // Written without the leading dashes; also the key under which a given value is kept until it
    // is read.
    const char *name;
    Takes takes;
    const char *key;
    // A plain function pointer, so the table's lambdas cannot capture anything: all they need
    // comes in as the three arguments. For an option without a value the last one is empty.
    QString (*read)(BatchOptions &o, const QString &option, const QString &value);
};

// Takes a pointer to the bool member, so that one function serves the table's flags. Its empty
// result is the same no-error answer that the value readers give, which lets both kinds share one
// signature.
QString setFlag(bool BatchOptions::*flag, BatchOptions &o)
{
    o.*flag = true;
    return QString();
}

// Refuses only a malformed number or one above kLongestFrame and leaves the exact limit to
// check(). The message still names the true limit: 12 with a maximum length of 5 is refused as
// outside 0 to 4, while 7 passes here and is refused later with the same wording. That works
// because the table reads max-length before this option, and --inner-slots is set before any value
// is read.
QString readOpenSlots(BatchOptions &o, const QString &option, const QString &given)
{
    // Checked against the maximum length after the whole line; here only its form.
    qint64 parsed = 0;
    if (!parseCount(given, parsed) || parsed > kLongestFrame) {
        return rangeError(option, 0, BatchOptions::maxOpenSlots(o.maxLength, o.innerSlots), given,
                          QStringLiteral("with --max-length %1%2")
                              .arg(o.maxLength)
                              .arg(o.innerSlots ? QStringLiteral(" and --inner-slots") : QString()));
    }
    o.openSlots = int(parsed);
    return QString();
}

// Matches the mode exactly, in lower case. The choice is stored as one enum value;
// controllerValues() later spreads it over three separate settings, of which one is true.
QString readNumbers(BatchOptions &o, const QString &, const QString &mode)
{
    if (mode == QLatin1String("leave"))
        o.numbers = BatchOptions::Numbers::Leave;
    else if (mode == QLatin1String("runs"))
        o.numbers = BatchOptions::Numbers::Runs;
    else if (mode == QLatin1String("digits"))
        o.numbers = BatchOptions::Numbers::Digits;
    else
        return QStringLiteral("--numbers must be leave, runs or digits, not ") + quoted(mode);
    return QString();
}

// The limit stays a text because "all" is one of its values. A number is read and written out
// again, so "0050" is stored as "50" and whatever uses limit sees one spelling for each count.
QString readLimit(BatchOptions &o, const QString &, const QString &given)
{
    qint64 rows = 0;
    if (given == QLatin1String("all"))
        o.limit = given;
    else if (parseCount(given, rows))
        o.limit = QString::number(rows);
    else
        return QStringLiteral("--limit must be \"all\" or a whole number of rows, not ") + quoted(given);
    return QString();
}

// An empty output stands for standard output from here on. check() relies on this when it refuses
// a workbook without a file, so --format xlsx with --output - is refused as well.
QString readOutput(BatchOptions &o, const QString &, const QString &given)
{
    if (given.isEmpty())
        return QStringLiteral("--output needs a file name");
    // Standard output by name is written through the descriptor the run was given, never opened
    // again as a file (which would cut a redirected file short).
    o.output = given == QLatin1String("-") || given == QLatin1String("/dev/stdout") ? QString() : given;
    return QString();
}

// The names are compared as typed, so TSV in capitals is refused. The choice matters to other
// options: a workbook needs a file, and --dispersion and --cutoffs take tab-separated text only.
QString readFormat(BatchOptions &o, const QString &, const QString &given)
{
    if (given == QLatin1String("tsv"))
        o.format = ExportFormat::Tsv;
    else if (given == QLatin1String("csv"))
        o.format = ExportFormat::Csv;
    else if (given == QLatin1String("xlsx"))
        o.format = ExportFormat::Xlsx;
    else
        return QStringLiteral("--format must be tsv, csv or xlsx, not ") + quoted(given);
    return QString();
}

// Here "-" is refused instead of being turned into the empty text as readOutput() does. An empty
// name is refused too, rather than leaving the member as if no manifest had been asked for.
QString readManifest(BatchOptions &o, const QString &, const QString &given)
{
    if (given.isEmpty())
        return QStringLiteral("--manifest needs a file name");
    // Standard output carries the results and standard error the messages: the manifest goes to
    // a file of its own.
    if (given == QLatin1String("-"))
        return QStringLiteral("--manifest needs a file name; \"-\" is not taken: the manifest is a file of its own, "
                              "beside the results and the messages");
    o.manifest = given;
    return QString();
}

// Keeps the name as given; nothing here looks whether the folder exists or can be written.
QString readWorkDir(BatchOptions &o, const QString &, const QString &given)
{
    if (given.isEmpty())
        return QStringLiteral("--work-dir needs a folder name");
    o.workDir = given;
    return QString();
}

// Reads a share counted from 1 and stores its index counted from 0: "2/4" gives shareIndex 1 and
// shareCount 4. Both members are set only after the whole text has passed.
QString readShare(BatchOptions &o, const QString &, const QString &given)
{
    constexpr int kMostShares = 65535;
    const int slash = given.indexOf(QLatin1Char('/'));
    qint64 index = 0;
    qint64 count = 0;
    // The tests run left to right and stop at the first that decides: without a slash neither half
    // is parsed. The split is at the first slash, so "1/2/3" leaves "2/3" as the count, which is
    // not all digits and is refused; "0/4" and "5/4" fail the range tests.
    if (slash < 0 || !parseCount(given.left(slash), index) || !parseCount(given.mid(slash + 1), count) || count < 1 ||
        count > kMostShares || index < 1 || index > count) {
        return QStringLiteral("--share must be I/P, share I from 1 to P of P from 1 to %1 shares, not ")
                   .arg(kMostShares) +
               quoted(given);
    }
    o.shareIndex = int(index) - 1;
    o.shareCount = int(count);
    return QString();
}

QString readMinLl(BatchOptions &o, const QString &, const QString &given)
{
    bool ok = false;
    const double value = given.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return QStringLiteral("--min-ll must be a number of 0 or more (3.84, 6.63, 10.83), not ") + quoted(given);
    o.minLl = value;
    return QString();
}

// Sets a flag beside the name, so the checks can ask whether a part was wanted without looking at
// the name. "-" is stored unchanged, where readOutput() would turn it into the empty text.
QString readPartOutput(BatchOptions &o, const QString &, const QString &given)
{
    if (given.isEmpty())
        return QStringLiteral("--part-output needs a file name");
    o.hasPartOutput = true;
    o.partOutput = given;
    return QString();
}

// The order of the entries is part of the behaviour, since values are read from top to bottom:
// max-length must stay above open-slots, whose message uses the final maximum length. A new option
// needs an entry here to be recognised at all. Several lambdas use the comma operator to store the
// value and return the empty text, meaning no error, in one expression.
const OptionDef kOptions[] = {
    {"min-length", Takes::Value, SettingsKeys::kMinGramSize,
     [](BatchOptions &o, const QString &n, const QString &v) {
         // Only the fixed bounds are tested; that the minimum is not above the maximum is left to
         // check(), when both are known.
         return readNumber(n, v, 1, kLongestFrame, o.minLength);
     }},
    {"max-length", Takes::Value, SettingsKeys::kMaxGramSize,
     [](BatchOptions &o, const QString &n, const QString &v) {
         return readNumber(n, v, 1, kLongestFrame, o.maxLength);
     }},
    {"min-freq", Takes::Value, SettingsKeys::kMinFreq,
     [](BatchOptions &o, const QString &n, const QString &v) {
         // 2147483647 is taken and 2147483648 refused; 0 is refused as well, 1 being the minimum
         // that leaves nothing out.
         return readNumber(n, v, 1, kLargestMinimum, o.minFreq);
     }},
    {"min-range", Takes::Value, SettingsKeys::kMinRange,
     [](BatchOptions &o, const QString &n, const QString &v) {
         return readNumber(n, v, 1, kLargestMinimum, o.minRange);
     }},
    {"open-slots", Takes::Value, SettingsKeys::kSlotSize, readOpenSlots},
    {"numbers", Takes::Value, SettingsKeys::kNumbersLeaveAsIs, readNumbers},
    {"token-pattern", Takes::Value, SettingsKeys::kTokenDefinition,
     [](BatchOptions &o, const QString &, const QString &v) { return (o.tokenPattern = v, QString()); }},
    {"sort", Takes::Value, SettingsKeys::kSortFilter,
     [](BatchOptions &o, const QString &, const QString &v) { return (o.sort = v, QString()); }},
    {"limit", Takes::Value, SettingsKeys::kResultSize, readLimit},
    {"output", Takes::Value, nullptr, readOutput},
    {"work-dir", Takes::Value, nullptr, readWorkDir},
    {"format", Takes::Value, nullptr, readFormat},
    {"manifest", Takes::Value, nullptr, readManifest},
    {"breakdown", Takes::Value, nullptr,
     [](BatchOptions &o, const QString &, const QString &v) {
         // The flag is set even for an empty text, so that check() can refuse --breakdown= with a
         // message of its own instead of treating it as not given.
         return (o.hasBreakdown = true, o.breakdown = v, QString());
     }},
    {"concordance", Takes::Value, nullptr,
     [](BatchOptions &o, const QString &, const QString &v) {
         // The same pairing of flag and text as for the break-down; here checkConcordance()
         // refuses the empty query.
         return (o.hasConcordance = true, o.concordance = v, QString());
     }},
    {"dispersion", Takes::Value, nullptr,
     [](BatchOptions &o, const QString &, const QString &v) {
         // checkDispersion() refuses the empty query, once it has ruled out a concordance or
         // break-down in the same run.
         return (o.hasDispersion = true, o.dispersion = v, QString());
     }},
    {"plot", Takes::Value, nullptr,
     [](BatchOptions &o, const QString &, const QString &v) {
         // Only the empty name is caught here. The ending is tested in checkDispersion(), which
         // takes an empty plot to mean that none was asked for, so an empty name must not get that
         // far.
         if (v.isEmpty())
             return QStringLiteral("--plot needs a file name ending in .svg or .png");
         return (o.plot = v, QString());
     }},
    {"cutoffs", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::cutoffs, o); }},
    {"context", Takes::Value, nullptr,
     [](BatchOptions &o, const QString &n, const QString &v) { return readNumber(n, v, 0, 100000, o.contextWidth); }},
    {"reference", Takes::Value, nullptr, [](BatchOptions &, const QString &, const QString &) { return QString(); }},
    {"min-ll", Takes::Value, nullptr, readMinLl},
    {"concordance-reference", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::concordanceReference, o); }},
    {"share", Takes::Value, nullptr, readShare},
    {"part-output", Takes::Value, nullptr, readPartOutput},
    {"merge-parts", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::mergeParts, o); }},
    {"inner-slots", Takes::Nothing, SettingsKeys::kInnerSlots,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::innerSlots, o); }},
    {"no-linebreak-crossing", Takes::Nothing, SettingsKeys::kNoLineBreakCrossing,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::noLineBreakCrossing, o); }},
    {"case-sensitive", Takes::Nothing, SettingsKeys::kCaseSensitive,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::caseSensitive, o); }},
    {"word-boundaries", Takes::Nothing, SettingsKeys::kWordBoundaries,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::wordBoundaries, o); }},
    {"measures", Takes::Nothing, SettingsKeys::kExtraMeasures,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::measures, o); }},
    {"quiet", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::quiet, o); }},
    {"help", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::help, o); }},
    {"version", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::version, o); }},
    {"list-options", Takes::Nothing, nullptr,
     [](BatchOptions &o, const QString &, const QString &) { return setFlag(&BatchOptions::listOptions, o); }},
};

// Looks for the exact name: no abbreviations and no other letter case, so "min" and "Min-Freq"
// find nothing. The pointer leads into the constant table and stays valid for the whole run; null
// means that the option is unknown.
const OptionDef *findOption(const QString &name)
{
    for (const OptionDef &option : kOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

} // namespace

// Starts from the controller defaults that Settings holds, the same set that controllerValues()
// builds on, so the two cannot drift apart. The values are looked up by key; a key missing from
// the defaults would turn into 0, false or an empty text without any complaint.
BatchOptions::BatchOptions()
{
    const QHash<QString, QVariant> defaults = Settings::controllerDefaults();
    minLength = defaults.value(QLatin1String(SettingsKeys::kMinGramSize)).toInt();
    maxLength = defaults.value(QLatin1String(SettingsKeys::kMaxGramSize)).toInt();
    openSlots = defaults.value(QLatin1String(SettingsKeys::kSlotSize)).toInt();
    innerSlots = defaults.value(QLatin1String(SettingsKeys::kInnerSlots)).toBool();
    noLineBreakCrossing = defaults.value(QLatin1String(SettingsKeys::kNoLineBreakCrossing)).toBool();
    // The defaults are asked for the opposite setting, so the answer is turned round:
    // case-insensitive true gives caseSensitive false.
    caseSensitive = !defaults.value(QLatin1String(SettingsKeys::kCaseInsensitive)).toBool();
    wordBoundaries = defaults.value(QLatin1String(SettingsKeys::kWordBoundaries)).toBool();
    tokenPattern = defaults.value(QLatin1String(SettingsKeys::kTokenDefinition)).toString();
    minFreq = defaults.value(QLatin1String(SettingsKeys::kMinFreq)).toInt();
    minRange = defaults.value(QLatin1String(SettingsKeys::kMinRange)).toInt();
    sort = defaults.value(QLatin1String(SettingsKeys::kSortFilter)).toString();
}

// Gives the empty text when the options can be used, otherwise the message for the first problem
// found. Members changed before an error stay changed, and paths and references are added to
// rather than replaced, so an object should parse one command line only and be used only after an
// empty result.
QString BatchOptions::parse(const QStringList &arguments)
{
    QHash<QString, QString> values; // option name -> its last value
    QString error;
    // Errors in the form of the line come first: an unknown option is reported even when --help is
    // on the line too.
    if (!(error = readArguments(arguments, values)).isEmpty())
        return error;
    // Values are neither read nor checked for these three, so --help --min-freq x still asks for
    // the help. The options that take a value have not been applied then, and a caller has to look
    // at these flags before it uses the rest.
    if (help || version || listOptions)
        return QString();
    // Walks the table, not the command line: for --max-length 0 --min-length 99 the message is
    // about --min-length, which stands first in the table. Flags are skipped, as readArguments()
    // has already set them.
    for (const OptionDef &option : kOptions) {
        const auto given = values.constFind(QLatin1String(option.name));
        if (option.takes == Takes::Value && given != values.constEnd() &&
            !(error = option.read(*this, QLatin1String(option.name), given.value())).isEmpty())
            return error;
    }
    // Runs before check(), so an option that is out of place is named as such before its value is
    // judged: --concordance with --sort ttr_s9 is told that --sort does not apply, not that the
    // key is wrong.
    if (!(error = checkApplies(values)).isEmpty())
        return error;
    return check();
}

// Sorts the arguments into paths, flags and values, which may be mixed in any order. Flags and
// --reference take effect here; the other values are only collected, not yet read. It stops at the
// first argument it cannot place, with what came before already stored.
QString BatchOptions::readArguments(const QStringList &arguments, QHash<QString, QString> &values)
{
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A lone "-" counts as a path, as does anything after "--", which is how a file whose name
        // begins with a dash can be given: -- -notes.txt.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            paths << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // The one short option. It needs its own test because whatever else starts with a single
        // dash is refused just below.
        if (arg == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option ") + arg;
        QString name = arg.mid(2);
        QString value;
        // The first = parts name and value, so the value may hold more of them:
        // --token-pattern=a=b gives "a=b".
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // Looked up before a separate value is taken, since the table says whether the next
        // argument belongs to this option.
        const OptionDef *option = findOption(name);
        if (!option)
            return QStringLiteral("unknown option --") + name;
        if (option->takes == Takes::Nothing) {
            // Decided by the position of =, not by the value, so that --quiet= with nothing behind
            // it is refused too.
            if (eq >= 0)
                return QStringLiteral("--%1 takes no value").arg(name);
            // The result can be dropped: the entries without a value go through setFlag(), which
            // reports no error.
            option->read(*this, name, QString());
            continue;
        }
        if (eq < 0) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--%1 needs a value").arg(name);
            // The next argument is taken whatever it looks like: --output --quiet names a file
            // called --quiet. Stepping i past it keeps it from being read again as an option or a
            // path.
            value = arguments.at(++i);
        }
        // Each --reference adds to the reference corpus.
        if (name == QLatin1String("reference")) {
            // These are gathered here because values keeps one text per name. The table's reader
            // for reference therefore does nothing, and the empty name has to be refused on the
            // spot.
            if (value.isEmpty())
                return QStringLiteral("--reference needs a file or folder name");
            references << value;
        }
        // insert() replaces an earlier value, which is then never read or checked: --min-freq x
        // --min-freq 5 is accepted as 5.
        values.insert(name, value);
    }
    return QString();
}

// Holds the members against each other, defaults included; it cannot tell a value that was given
// from one that was not, which is why checkApplies() exists beside it. It changes nothing, and the
// order of the tests decides which of several problems is reported.
QString BatchOptions::check() const
{
    // Giving one of the two lengths can be enough to fail: with the maximum left at 3,
    // --min-length 4 is refused until --max-length is raised as well.
    if (minLength > maxLength) {
        return QStringLiteral("--min-length %1 is above --max-length %2; the minimum length must not be above the "
                              "maximum length")
            .arg(minLength)
            .arg(maxLength);
    }
    // readOpenSlots() let values up to kLongestFrame through; here the limit is exact. With a
    // maximum length of 4 and inner slots it is 2, so 3 open slots are refused.
    const int slotLimit = maxOpenSlots(maxLength, innerSlots);
    if (openSlots > slotLimit) {
        return rangeError(QStringLiteral("open-slots"), 0, slotLimit, QString::number(openSlots),
                          QStringLiteral("with --max-length %1%2")
                              .arg(maxLength)
                              .arg(innerSlots ? QStringLiteral(" and --inner-slots") : QString()));
    }
    // The pattern is not tested under word boundaries, as the tokens then do not come from it. A
    // pattern given together with --word-boundaries has already been refused, so what is passed
    // over here is the default one.
    const QString patternError = wordBoundaries ? QString() : tokenPatternError(tokenPattern);
    if (!patternError.isEmpty()) {
        return QStringLiteral("--token-pattern %1 is not a valid regular expression: %2")
            .arg(quoted(tokenPattern), patternError);
    }
    // The keys allowed follow the columns the output will have. A break-down is passed as 0 open
    // slots and without a reference, so ttr_s1 or a reference column is refused with it even when
    // the run has both.
    const QStringList keys = sortKeys(hasBreakdown ? 0 : openSlots, measures, !references.isEmpty() && !hasBreakdown);
    // A misspelt key and the key of a column this run lacks look alike here, hence the message
    // lists the valid keys and names the option they depend on: ttr_s2 is refused with one open
    // slot.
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
    if (format == ExportFormat::Xlsx && output.isEmpty())
        return QStringLiteral("--format xlsx needs --output FILE: a workbook cannot be written to the standard "
                              "output");
    const QString concordanceError = checkConcordance();
    if (!concordanceError.isEmpty())
        return concordanceError;
    // The parts to be merged were counted earlier, so counting a single share or writing a further
    // part in the same run would contradict the merge.
    if (mergeParts && (shareCount > 1 || hasPartOutput))
        return QStringLiteral("--merge-parts takes the parts of every share; it cannot be given with --share or "
                              "--part-output");
    // Tested before the general message below, since the paths of a merge are part files and not a
    // corpus.
    if (mergeParts && paths.isEmpty())
        return QStringLiteral("--merge-parts needs the part files, written by --part-output");
    // Comes last, so that a mistake in the options is reported even when the paths are missing as
    // well.
    if (paths.isEmpty())
        return QStringLiteral("no corpus file or folder given");
    return QString();
}

// Holds the rules on the query text and the break-down. Which other options may stand beside
// --concordance is decided in checkApplies(), which has already run when check() calls this.
QString BatchOptions::checkConcordance() const
{
    // The query itself is checked by the run, as the corpus's settings normalise it.
    if (!hasConcordance)
        return QString();
    if (hasBreakdown)
        return QStringLiteral("--concordance and --breakdown cannot be given together");
    if (concordance.isEmpty())
        return QStringLiteral("--concordance needs a frame text, such as \"in the * of\"");
    return QString();
}

// Gathers the rules for a dispersion run; checkApplies() returns its answer directly, and parse()
// still runs check() afterwards. values holds what was given on the line, which tells a --sort
// that was typed from a sort key that is only the default.
QString BatchOptions::checkDispersion(const QHash<QString, QString> &values) const
{
    // The query itself is checked by the run, as for --concordance.
    if (hasConcordance || hasBreakdown)
        return QStringLiteral("--dispersion cannot be given with --concordance or --breakdown");
    if (dispersion.isEmpty())
        return QStringLiteral("--dispersion needs a frame text, such as \"in the * of\"");
    // Being given is what counts, not the value: --limit all is refused too, though it would cut
    // nothing off.
    for (const char *name : {"limit", "min-freq", "min-range", "sort", "context"}) {
        if (values.contains(QLatin1String(name))) {
            return QStringLiteral("--%1 does not apply to --dispersion, which counts every occurrence in each file")
                .arg(QLatin1String(name));
        }
    }
    if (!plot.isEmpty() && !DispersionPlot::knownFormat(plot))
        return QStringLiteral("--plot \"%1\" must end in .svg or .png").arg(plot);
    // Flags never enter values, so this one is asked through its member.
    if (measures)
        return QStringLiteral("--measures does not apply to --dispersion, which counts occurrences, not frames");
    // Compares the format itself, not whether the option was given: --format tsv asks for what is
    // written anyway and passes.
    if (format != ExportFormat::Tsv)
        return QStringLiteral("--dispersion writes tab-separated text only; it cannot be given with --format %1")
            .arg(format == ExportFormat::Csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    // --share 1/1 leaves shareCount at 1, so the count alone would miss it; looking the name up in
    // values refuses it as well.
    if (shareCount > 1 || values.contains(QStringLiteral("share")) || hasPartOutput || mergeParts)
        return QStringLiteral("--dispersion counts the hits of the whole corpus in one run; it cannot be given with "
                              "--share, --part-output or --merge-parts");
    return QString();
}

// The counterpart of checkDispersion() for the table of minimums. The other special outputs are
// ruled out first, so the messages after that can speak of --cutoffs alone.
QString BatchOptions::checkCutOffs(const QHash<QString, QString> &values) const
{
    // --min-freq and --min-range apply: their values join the table's minimums.
    if (hasConcordance || hasBreakdown || hasDispersion)
        return QStringLiteral("--cutoffs cannot be given with --concordance, --breakdown or --dispersion");
    // Looked up by name because the default sort key would pass check() and so give no sign that
    // the option had been typed.
    for (const char *name : {"limit", "sort"}) {
        if (values.contains(QLatin1String(name))) {
            return QStringLiteral("--%1 does not apply to --cutoffs, which counts the frames of every pair of minimums")
                .arg(QLatin1String(name));
        }
    }
    if (measures)
        return QStringLiteral("--measures does not apply to --cutoffs, which counts frames");
    if (format != ExportFormat::Tsv)
        return QStringLiteral("--cutoffs writes tab-separated text only; it cannot be given with --format %1")
            .arg(format == ExportFormat::Csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    // The same test as for --dispersion, down to the lookup that catches --share 1/1.
    if (shareCount > 1 || values.contains(QStringLiteral("share")) || hasPartOutput || mergeParts)
        return QStringLiteral("--cutoffs counts the frames of the whole corpus in one run; it cannot be given with "
                              "--share, --part-output or --merge-parts");
    return QString();
}

// Branches on the kind of output, and the order matters: --cutoffs and --dispersion have their own
// rules and return at once, so the tests below them see only plain results, break-downs and
// concordances. It needs the members already filled from the values, which parse() sees to.
QString BatchOptions::checkApplies(const QHash<QString, QString> &values) const
{

    // An option that would change nothing is refused rather than passed over in silence.
    if (wordBoundaries && values.contains(QStringLiteral("token-pattern")))
        return QStringLiteral("--token-pattern cannot be given with --word-boundaries, which takes the words that "
                              "ICU's word-boundary rules find instead of a pattern's matches");
    // Stands before the branches that return, so a plot asked for with --cutoffs alone is refused
    // here.
    if (values.contains(QStringLiteral("plot")) && !hasDispersion)
        return QStringLiteral("--plot draws the plot of --dispersion QUERY; it needs --dispersion");
    // Asked before --dispersion; when both are given, checkCutOffs() refuses the pair.
    if (cutoffs)
        return checkCutOffs(values);
    if (hasDispersion)
        return checkDispersion(values);
    // Judged by presence, as the width has a default: without a concordance even --context 60,
    // which equals it, is refused.
    if (values.contains(QStringLiteral("context")) && !hasConcordance)
        return QStringLiteral("--context applies to --concordance only");
    // references can be asked directly, as it is empty unless --reference was given.
    if (values.contains(QStringLiteral("min-ll")) && references.isEmpty())
        return QStringLiteral("--min-ll applies with --reference only");
    // This test and the next tie three options together: a concordance takes either both
    // --reference and --concordance-reference or neither, and --concordance-reference is refused
    // without a concordance.
    if (concordanceReference && (!hasConcordance || references.isEmpty()))
        return QStringLiteral("--concordance-reference needs --concordance and --reference");
    if (hasConcordance && !references.isEmpty() && !concordanceReference)
        return QStringLiteral("--reference with --concordance needs --concordance-reference, which lists the "
                              "reference's lines");
    // Plain results and break-downs are done here; what follows concerns concordances alone.
    if (!hasConcordance)
        return QString();
    // --min-freq 1 would leave nothing out and is refused all the same, since the lookup does not
    // see the value.
    for (const char *name : {"limit", "min-freq", "min-range", "sort"}) {
        if (values.contains(QLatin1String(name))) {
            return QStringLiteral("--%1 does not apply to --concordance, which lists every occurrence in file order")
                .arg(QLatin1String(name));
        }
    }
    if (measures)
        return QStringLiteral("--measures does not apply to --concordance, which lists occurrences, not frames");
    if (shareCount > 1 || values.contains(QStringLiteral("share")) || hasPartOutput || mergeParts)
        return QStringLiteral("--concordance lists the lines of the whole corpus in one run; it cannot be given with "
                              "--share, --part-output or --merge-parts");
    return QString();
}

// Writes the options back under the settings panel's keys, the reverse of the constructor. Letter
// case goes in under two keys of opposite meaning and the number mode as three flags of which one
// is true; these must agree, so change them together. Lengths and open slots go in as text, the
// minimum frequency and range as numbers.
QHash<QString, QVariant> BatchOptions::controllerValues() const
{
    // Begins with the full set of defaults, so that keys no option sets are present with their
    // default values.
    QHash<QString, QVariant> c = Settings::controllerDefaults();
    // insert() replaces the default under the same key, so each call below leaves one entry per
    // key.
    const auto set = [&c](const char *key, const QVariant &value) { c.insert(QLatin1String(key), value); };
    set(SettingsKeys::kMinGramSize, QString::number(minLength));
    set(SettingsKeys::kMaxGramSize, QString::number(maxLength));
    set(SettingsKeys::kSlotSize, QString::number(openSlots));
    set(SettingsKeys::kInnerSlots, innerSlots);
    set(SettingsKeys::kNoLineBreakCrossing, noLineBreakCrossing);
    set(SettingsKeys::kCaseInsensitive, !caseSensitive);
    set(SettingsKeys::kCaseSensitive, caseSensitive);
    set(SettingsKeys::kNumbersAsRuns, numbers == Numbers::Runs);
    set(SettingsKeys::kNumbersEachDigit, numbers == Numbers::Digits);
    set(SettingsKeys::kNumbersLeaveAsIs, numbers == Numbers::Leave);
    set(SettingsKeys::kTokenDefinition, tokenPattern);
    set(SettingsKeys::kWordBoundaries, wordBoundaries);
    set(SettingsKeys::kMinFreq, minFreq);
    set(SettingsKeys::kMinRange, minRange);
    set(SettingsKeys::kSortFilter, sort);
    set(SettingsKeys::kResultSize, limit);
    set(SettingsKeys::kExtraMeasures, measures);
    return c;
}

// Lists the keys that --sort accepts, in the order a refusal shows them. With 2 open slots and
// nothing else: alphabetical, freq, doc_freq, ttr_s1, norm_ent_s1, ttr_s2, norm_ent_s2. The
// parameters hide the members of the same names, so a caller can ask about other settings than its
// own, as check() does for a break-down.
QStringList BatchOptions::sortKeys(int openSlots, bool measures, bool reference)
{
    QStringList keys{QLatin1String(kSortAlphabetical), QStringLiteral("freq"), QStringLiteral("doc_freq")};
    // Counts from 1, as the slots are numbered in the keys; with 0 open slots the loop adds
    // nothing.
    for (int k = 1; k <= openSlots; ++k)
        keys << QStringLiteral("ttr_s%1").arg(k) << QStringLiteral("norm_ent_s%1").arg(k);
    // Needs the slot count as well, because the share of the most frequent filler has one key per
    // open slot.
    if (measures)
        keys << ExtraMeasures::sortKeys(openSlots);
    if (reference)
        keys << Keyness::resultColumns();
    return keys;
}

// The most positions of a frame that may be open. With inner slots the first and last stay closed:
// length 5 allows 3, and lengths 1 and 2 allow none. Otherwise at least one position has to stay a
// word: length 5 allows 4 and length 1 none.
int BatchOptions::maxOpenSlots(int maxLength, bool innerSlots)
{
    if (innerSlots)
        return maxLength >= 3 ? maxLength - 2 : 0;
    // qMax() keeps the limit from falling below 0 whatever length is passed in.
    return qMax(0, maxLength - 1);
}

// Hands the test on to the engine, so that callers need only this class; check() takes an empty
// answer to mean a usable pattern.
QString BatchOptions::tokenPatternError(const QString &pattern)
{
    return TokenPattern::commandLineError(pattern);
}

// The text is written out by hand, ranges and defaults included. A change to the table, to
// kLongestFrame or to the defaults the constructor reads does not reach it, so the help has to be
// changed along with them.
QString BatchOptions::usage()
{
    // The adjacent literals are joined into one at compile time, so each printed line has to bring
    // its own line end. Backslashes meant for the reader are doubled here.
    return QStringLiteral(
        "Usage: quorvel-batch [options] PATH...\n"
        "Lists the n-grams or p-frames of a corpus with their frequency (freq), range (doc_freq) and, per open\n"
        "slot, type/token ratio and normalised entropy, as tab-separated UTF-8 text with a header line: the\n"
        "bytes that \"Save All Results As...\" writes for the same settings.\n"
        "\n"
        "PATH is a corpus file (.txt, .pdf or .docx, in any case) or a folder, of which every file ending in\n"
        ".txt or .TXT is taken, sub-folders included. The files are read as UTF-8 text in natural order,\n"
        "each once by its real path (links and \"..\" resolved as the system resolves them).\n"
        "\n"
        "Only regular files and links to them are read. A named pipe, socket or device given as PATH is\n"
        "refused as \"not a regular file\" (exit 1); one found in a folder is named and passed over. A\n"
        "sub-folder or a file in a folder that cannot be read (no permission, a path too long, a link\n"
        "that leads nowhere) and a file or folder whose name is not valid in this system's encoding\n"
        "(named by its bytes, \\xNN) are named and left out: the\n"
        "results of the other files are written and the exit status is 1. A line longer than 1 GiB makes\n"
        "its file unreadable from that line on. An argument that is not valid in this system's encoding\n"
        "is refused (exit 2).\n"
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
        "  --token-pattern REGEX    what a token is [[\\p{Letter}\\p{Number}]+]; with combining marks,\n"
        "                           as Hindi and Thai vowel signs need: [\\p{Letter}\\p{Mark}\\p{Number}]+\n"
        "  --word-boundaries        the tokens are the words that ICU's word-boundary rules find (with\n"
        "                           its dictionaries for Chinese, Japanese, Thai, Khmer, Lao and\n"
        "                           Burmese), spaces and punctuation left out; not with --token-pattern\n"
        "\n"
        "Filters and output:\n"
        "  --min-freq N             leave out frames that occur fewer than N times, 1 to 2147483647 [1]\n"
        "  --min-range N            leave out frames found in fewer than N files, 1 to 2147483647 [1]\n"
        "  --sort KEY               alphabetical, freq, doc_freq, or for open slot K ttr_sK or\n"
        "                           norm_ent_sK (all but alphabetical sort descending) [freq]\n"
        "  --limit N|all            write at most N rows, as \"Save Display Results As...\" [all]\n"
        "  --breakdown FRAME        write the break-down of FRAME (such as \"in the * of\") by slot\n"
        "                           instead: slot, gram, freq, doc_freq\n"
        "  --concordance QUERY      write the concordance of QUERY instead: every occurrence of the\n"
        "                           frame (such as \"in the * of\") or of a frame with fillers in some\n"
        "                           slots (\"in the middle of\") as file, line, left, match, right, in\n"
        "                           file order, in the --format asked for. QUERY is taken as the corpus\n"
        "                           is: blanks only part its words, and it is lower-cased and its\n"
        "                           numbers replaced as --case-sensitive and --numbers say; a QUERY\n"
        "                           that cannot match under the run parameters (more * than\n"
        "                           --open-slots, a * at an edge with --inner-slots, too many or too\n"
        "                           few words) is a usage error. --limit, --min-freq, --min-range,\n"
        "                           --sort, --measures, --share, --part-output and --merge-parts do\n"
        "                           not apply to it and are usage errors with it. Tabs and line or\n"
        "                           paragraph ends in a field show as one blank\n"
        "  --dispersion QUERY       write where QUERY occurs instead: one row per corpus file, in\n"
        "                           corpus order, as file, tokens (the file's word tokens, line ends\n"
        "                           not counted), hits (its concordance lines in the file) and\n"
        "                           freq_pm (hits per million of the file's tokens, two decimals).\n"
        "                           QUERY is taken and checked as for --concordance; tab-separated\n"
        "                           text only. --limit, --min-freq, --min-range, --sort, --context,\n"
        "                           --measures, --format csv|xlsx, --share, --part-output and\n"
        "                           --merge-parts are usage errors with it\n"
        "  --cutoffs                write how many frames each pair of minimums keeps instead of the\n"
        "                           results: min_freq, min_range, frames, for the minimum ranges 1, 2,\n"
        "                           5, 10 and --min-range, each with the minimum frequencies 1, 2, 3,\n"
        "                           5, 10, 20, 30, 50, ... up to the largest freq and --min-freq;\n"
        "                           tab-separated text only. --limit, --sort, --measures, --format\n"
        "                           csv|xlsx, --share, --part-output and --merge-parts are usage\n"
        "                           errors with it\n"
        "  --plot FILE              with --dispersion: also draw the plot (a bar per file, a mark per\n"
        "                           hit) to FILE, SVG or PNG by its extension (.svg, .png); a FILE\n"
        "                           that cannot be written fails before the run\n"
        "  --context N              characters of text left and right of a match, 0 to 100000, with\n"
        "                           --concordance only [60]\n"
        "  --measures               add the extra measures after the other columns: freq_pm\n"
        "                           (per million tokens), dp (dispersion over the files) and per\n"
        "                           open slot pred_sK (share of its most frequent filler); a\n"
        "                           break-down adds freq_pm and dp. Each is also a --sort KEY\n"
        "  --reference PATH         compare the corpus with a reference corpus (a file or a folder,\n"
        "                           walked as the PATH arguments; give it again for more): add\n"
        "                           ref_freq, ref_doc_freq, ref_freq_pm (per million reference\n"
        "                           tokens), ll (log-likelihood, negative where the frame is rarer\n"
        "                           in the corpus) and log_ratio after all other columns, each also a\n"
        "                           --sort KEY. The reference is tokenised as the corpus; an empty\n"
        "                           reference, one without tokens or one that holds a corpus file is\n"
        "                           a usage error. With --breakdown, each filler gets ref_freq and\n"
        "                           ref_doc_freq in the reference. With --share, the reference's\n"
        "                           frames of the share are counted and the part carries the\n"
        "                           columns; --merge-parts then needs --reference too\n"
        "  --concordance-reference  with --concordance and --reference, list the lines of the\n"
        "                           reference instead of the corpus's\n"
        "  --min-ll X               with --reference, leave out frames whose |ll| is below X: 3.84\n"
        "                           for p < 0.05, 6.63 for p < 0.01, 10.83 for p < 0.001 [0: off]\n"
        "  --output FILE            write to FILE instead of standard output (\"-\", or the file that\n"
        "                           standard output is: standard output); never a corpus file\n"
        "  --format tsv|csv|xlsx    write tab-separated text, CSV, or an Excel workbook (needs\n"
        "                           --output) [tsv]\n"
        "  --manifest FILE          also write the run manifest (JSON: every option that shapes the\n"
        "                           output, corpus files with their sizes, tokens and SHA-256, the\n"
        "                           rows a workbook left out, and for a run that failed after it\n"
        "                           started its failure and exit status) to FILE; never the output\n"
        "                           (by name, link or the same file) and never \"-\"\n"
        "  --work-dir DIR           keep the working store (h5_db.h5) and the results database\n"
        "                           (sqlite_db.db) in DIR, and write nothing else there [a temporary\n"
        "                           folder, removed at the end]; never a corpus file\n"
        "  --quiet                  report errors only\n"
        "  --help                   show this text\n"
        "  --version                show the version\n"
        "  --list-options           list the options, one a line: the name and \"value\" when it takes\n"
        "                           one, else \"flag\" (read by quorvel-dask)\n"
        "\n"
        "Runs split by frame (quorvel-dask runs them on a cluster):\n"
        "  --share I/P              count only share I of P of the frames, those whose text hashes to\n"
        "                           I; the shares 1 to P of a run hold every frame once [1/1]\n"
        "  --part-output FILE       write the counted frames of this share (or its --breakdown) to FILE\n"
        "                           (\"-\": standard output) for --merge-parts, instead of the results\n"
        "  --merge-parts            the PATH arguments are the part files of the shares 1 to P of one\n"
        "                           run: write the results of the whole run (the same other options as\n"
        "                           the shares' runs; the reference's figures come from the parts)\n"
        "\n"
        "Exit status: 0 on success (also when files that are not valid UTF-8 were reported), 1 when a file or\n"
        "folder could not be read, written or created, 2 for a usage error, an invalid token pattern, a\n"
        "concordance query that cannot match, an unusable reference corpus, or an output, work folder,\n"
        "manifest or reference that is a corpus file\n"
        "(or a manifest that is the output), 3 when a workbook was written but its sheet could not hold\n"
        "every row (1,048,576 with the header; the rows past it are left out, and the message and the\n"
        "manifest say how many), 141 when standard output was closed before all results were written (the\n"
        "temporary folder is removed all the same). A full disk or a read-only file system is named as\n"
        "such (\"No space left on device\", \"Read-only file system\").\n");
}

// Built from the table, so a new entry shows up by itself and in table order, for example as
// "min-length value" or "quiet flag". The help names quorvel-dask as a reader of this list, so the
// form of a line, one blank between name and kind, has to be kept.
QString BatchOptions::optionList()
{
    QString list;
    for (const OptionDef &option : kOptions) {
        list += QLatin1String(option.name) +
                (option.takes == Takes::Value ? QStringLiteral(" value\n") : QStringLiteral(" flag\n"));
    }
    return list;
}

QString BatchOptions::versionText()
{
    // QUORVEL_VERSION must be defined as a string literal, because QStringLiteral() builds its
    // string at compile time. The line end is part of the text, so it can be written out as it is.
    return QStringLiteral("quorvel-batch %1\n").arg(QStringLiteral(QUORVEL_VERSION));
}
