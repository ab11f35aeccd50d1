// The command line of quorvel-batch: defaults, accepted forms, the panel's rules as usage errors,
// the transfer into the settings store, the token-pattern check, and how the PATH arguments become
// the corpus list.
#include "Settings.h"
#include "batch/BatchCorpus.h"
#include "batch/BatchOptions.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The fields that differ from a fresh BatchOptions, as "name=value" joined by blanks, then the paths.
QString describe(const BatchOptions &o)
{
    // The baseline for the comparisons below. Fields equal to it are left out, so an expected text
    // names just what the arguments changed and does not depend on the default values. The order
    // of the parts is the order of the add() calls, not that of the arguments.
    const BatchOptions d;
    QStringList parts;
    auto add = [&](bool differs, const QString &name, const QString &value) {
        if (differs)
            parts << name + QLatin1Char('=') + value;
    };
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // Indexed by int(o.numbers), so the order must follow the enumerator values. The index is
    // evaluated on each call, even when the field keeps its default.
    const char *numberNames[] = {"leave", "runs", "digits"};
    add(o.minLength != d.minLength, "min", QString::number(o.minLength));
    add(o.maxLength != d.maxLength, "max", QString::number(o.maxLength));
    add(o.openSlots != d.openSlots, "slots", QString::number(o.openSlots));
    add(o.innerSlots != d.innerSlots, "inner", flag(o.innerSlots));
    add(o.noLineBreakCrossing != d.noLineBreakCrossing, "nolb", flag(o.noLineBreakCrossing));
    add(o.caseSensitive != d.caseSensitive, "case", flag(o.caseSensitive));
    add(o.numbers != d.numbers, "numbers", QString::fromLatin1(numberNames[int(o.numbers)]));
    add(o.tokenPattern != d.tokenPattern, "pattern", o.tokenPattern);
    add(o.minFreq != d.minFreq, "minfreq", QString::number(o.minFreq));
    add(o.minRange != d.minRange, "minrange", QString::number(o.minRange));
    add(o.sort != d.sort, "sort", o.sort);
    add(o.limit != d.limit, "limit", o.limit);
    add(o.output != d.output, "output", o.output);
    add(o.workDir != d.workDir, "work", o.workDir);
    // Indexed by int(o.format), under the same rule as numberNames.
    const char *formatNames[] = {"tsv", "csv", "xlsx"};
    add(o.format != d.format, "format", QString::fromLatin1(formatNames[int(o.format)]));
    add(o.manifest != d.manifest, "manifest", o.manifest);
    // From here on most fields are shown when set, without a look at the baseline. For the
    // break-down it is the flag that counts, so a frame that was given but empty would show as
    // "breakdown=".
    add(o.hasBreakdown, "breakdown", o.breakdown);
    add(o.quiet, "quiet", flag(o.quiet));
    add(o.measures, "measures", flag(o.measures));
    add(o.help, "help", flag(o.help));
    add(o.version, "version", flag(o.version));
    // The paths are added without a condition, so a run with defaults gives "paths=a.txt" and a
    // lost path shows up as a difference.
    parts << QStringLiteral("paths=") + o.paths.join(QLatin1Char('|'));
    return parts.join(QLatin1Char(' '));
}

// Makes the parent folders first, because TestFiles::write() needs an existing folder;
// "sub/deeper/f1.TXT" thus needs no preparation by the caller. A QVERIFY that fails here returns
// from touch() alone: the failure is recorded and the calling test goes on.
void touch(const QString &path, const QByteArray &content = "w\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(TestFiles::write(path, content));
}

} // namespace

// Tests the options of the batch program, mostly from tables. Qt Test pairs a slot with the slot
// of the same name plus _data, runs it once for each row of that table and calls init() before
// each of these runs. A slot and its table must therefore be renamed together, and the column
// names in addColumn() must match the variables of QFETCH.
class TestBatchOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultsAreThePanels();
    void accepted_data();
    void accepted();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersionWin();
    void openSlotLimits_data();
    void openSlotLimits();
    void settingsStore_data();
    void settingsStore();
    void tokenPattern_data();
    void tokenPattern();
    void corpusFromFolder();
    void corpusFromFiles_data();
    void corpusFromFiles();
    void unreadablePath_data();
    void unreadablePath();
    void optionList();

private:
    std::unique_ptr<TestFolder> dir_; // fresh for every test function
    // Dereferences dir_, so it may be called only after init() has made the folder.
    QTemporaryDir &tmp() { return *dir_; }
};

// The new folder is built before the assignment destroys the old one. Its constructor loads the
// settings store again, so values that one run changed do not reach the next. When the QVERIFY
// fails, Qt Test does not run the test function.
void TestBatchOptions::init()
{
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
}

// Ties the defaults of BatchOptions to those of the panel: a change on one side alone fails here.
// Lengths and slots are compared with the panel's own values, the other fields with literals.
void TestBatchOptions::defaultsAreThePanels()
{
    const BatchOptions o;
    const QHash<QString, QVariant> panel = Settings::controllerDefaults();
    // Compared as text, since the option is a number and the panel's value need not be one. A key
    // missing from the hash gives an empty text, which no number equals, so a renamed key fails
    // too.
    QCOMPARE(QString::number(o.minLength), panel.value("comboBoxMinGramSize").toString());
    QCOMPARE(QString::number(o.maxLength), panel.value("comboBoxMaxGramSize").toString());
    QCOMPARE(QString::number(o.openSlots), panel.value("comboBoxSlotSize").toString());
    QCOMPARE(o.tokenPattern, QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    QCOMPARE(o.sort, QStringLiteral("freq"));
    QCOMPARE(o.minFreq, 1);
    QCOMPARE(o.minRange, 1);
    QCOMPARE(o.limit, QStringLiteral("all"));
    QVERIFY(!o.caseSensitive && !o.innerSlots && !o.noLineBreakCrossing);
    QCOMPARE(o.numbers, BatchOptions::Numbers::Leave);
    // An empty output stands for the standard output, which is why the rows below that give "-"
    // expect no output part.
    QVERIFY(o.output.isEmpty() && o.workDir.isEmpty() && !o.hasBreakdown && !o.quiet);
}

// Each row holds the arguments and the text that describe() must give for them. An option set to
// its default leaves no trace in that text, so such a row shows only that the value is accepted.
void TestBatchOptions::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one path, defaults") << QStringList{"a.txt"} << "paths=a.txt";
    QTest::newRow("paths keep their order") << QStringList{"b", "a.txt", "c"} << "paths=b|a.txt|c";
    // The default minimum length is 3, so "--min-length 3" is missing from the expected text while
    // max=5 and slots=2 appear.
    QTest::newRow("lengths and slots")
        << QStringList{"--min-length", "3", "--max-length", "5", "--open-slots", "2", "x"} << "max=5 slots=2 paths=x";
    QTest::newRow("value after =") << QStringList{"--min-length=2", "--max-length=4", "--open-slots=1", "x"}
                                   << "min=2 max=4 slots=1 paths=x";
    // With inner slots the limit is the maximum length less 2: 4 - 2 = 2, so two open slots are
    // just allowed.
    QTest::newRow("inner slots at the limit")
        << QStringList{"--max-length", "4", "--open-slots", "2", "--inner-slots", "x"}
        << "max=4 slots=2 inner=1 paths=x";
    // Without inner slots the limit is the maximum length less 1: 10 - 1 = 9.
    QTest::newRow("extremes 1 and 10")
        << QStringList{"--min-length", "1", "--max-length", "10", "--open-slots", "9", "x"}
        << "min=1 max=10 slots=9 paths=x";
    QTest::newRow("switches") << QStringList{"--no-linebreak-crossing", "--case-sensitive", "--quiet", "x"}
                              << "nolb=1 case=1 quiet=1 paths=x";
    QTest::newRow("numbers runs") << QStringList{"--numbers", "runs", "x"} << "numbers=runs paths=x";
    QTest::newRow("numbers digits") << QStringList{"--numbers=digits", "x"} << "numbers=digits paths=x";
    QTest::newRow("numbers leave") << QStringList{"--numbers", "leave", "x"} << "paths=x";
    // The argument after a value option is taken as its value even when it starts with a dash, so
    // "-\\w+" is not read as an option.
    QTest::newRow("pattern starting with a dash")
        << QStringList{"--token-pattern", "-\\w+", "x"} << "pattern=-\\w+ paths=x";
    QTest::newRow("filters above the old maxima")
        << QStringList{"--min-freq", "10000", "--min-range", "63919", "x"} << "minfreq=10000 minrange=63919 paths=x";
    // 2147483647 is the largest 32-bit int; the usage errors have the value one above it.
    QTest::newRow("filters at their maxima")
        << QStringList{"--min-freq", "2147483647", "--min-range", "2147483647", "x"}
        << "minfreq=2147483647 minrange=2147483647 paths=x";
    // A sort key ending in _s2 exists only from two open slots on, and two open slots need a
    // maximum length of at least 3, so these options belong together.
    QTest::newRow("sort keys of slot 2") << QStringList{"--max-length", "4", "--open-slots", "2", "--sort",
                                                        "norm_ent_s2",  "x"}
                                         << "max=4 slots=2 sort=norm_ent_s2 paths=x";
    QTest::newRow("sort alphabetical") << QStringList{"--sort", "alphabetical", "x"} << "sort=alphabetical paths=x";
    // The limit is kept as text because "all" is one of its values. Numbers are brought to one
    // form, so "0050" is stored as "50".
    QTest::newRow("limit rows, leading zeros dropped") << QStringList{"--limit", "0050", "x"} << "limit=50 paths=x";
    // Zero is a limit of its own and must not fall back to "all", which would leave the expected
    // text without a limit part.
    QTest::newRow("limit 0") << QStringList{"--limit", "0", "x"} << "limit=0 paths=x";
    QTest::newRow("limit all") << QStringList{"--limit", "all", "x"} << "paths=x";
    QTest::newRow("output - is standard output") << QStringList{"--output", "-", "x"} << "paths=x";
    QTest::newRow("output and work dir") << QStringList{"--output", "o.tsv", "--work-dir", "w", "x"}
                                         << "output=o.tsv work=w paths=x";
    QTest::newRow("csv to standard output") << QStringList{"--format", "csv", "x"} << "format=csv paths=x";
    QTest::newRow("workbook with its file and a manifest")
        << QStringList{"--format=xlsx", "--output", "r.xlsx", "--manifest", "m.json", "x"}
        << "output=r.xlsx format=xlsx manifest=m.json paths=x";
    QTest::newRow("format tsv is the default") << QStringList{"--format", "tsv", "x"} << "paths=x";
    // The frame is one argument with blanks in it. The expected text has sort before breakdown
    // although the arguments have them the other way round, since describe() sets the order.
    QTest::newRow("break-down") << QStringList{"--open-slots", "1", "--breakdown", "in the * of", "--sort",
                                               "doc_freq",     "x"}
                                << "slots=1 sort=doc_freq breakdown=in the * of paths=x";
    QTest::newRow("last value wins") << QStringList{"--min-freq", "5", "--min-freq", "2", "x"} << "minfreq=2 paths=x";
    // After "--" even the name of a real switch is a path: "--quiet" is listed and quiet stays
    // off.
    QTest::newRow("-- ends the options") << QStringList{"--", "--quiet", "-x.txt"} << "paths=--quiet|-x.txt";
    QTest::newRow("a lone dash is a path") << QStringList{"-"} << "paths=-";
    // pred_s2 needs both --measures and a second open slot; the usage errors have a row for the
    // missing slot.
    QTest::newRow("measures and their sort keys")
        << QStringList{"--measures", "--open-slots", "2", "--sort", "pred_s2", "x"}
        << "slots=2 sort=pred_s2 measures=1 paths=x";
    // A break-down takes away the per-slot sort keys, yet dp belongs to no single slot and stays
    // usable once --measures is given.
    QTest::newRow("measures sort a break-down by dp")
        << QStringList{"--open-slots", "1", "--breakdown", "a * c", "--measures", "--sort", "dp", "x"}
        << "slots=1 sort=dp breakdown=a * c measures=1 paths=x";
}

// parse() returns an empty text on success. It is compared first, so that a refused row shows the
// parser's message instead of a puzzling difference in the fields.
void TestBatchOptions::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    BatchOptions o;
    QCOMPARE(o.parse(args), QString());
    QCOMPARE(describe(o), expected);
}

// Each row holds arguments that must be refused and the whole message. The texts are compared to
// the letter, so a new wording in the parser has to be repeated here. Apart from the rows about
// missing paths, the arguments name a path, so that the absence of one is not the error found.
void TestBatchOptions::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // Out of range: the message names the option and the allowed range.
    QTest::newRow("min length 0") << QStringList{"--min-length", "0", "x"}
                                  << "--min-length must be a whole number from 1 to 10, not \"0\"";
    QTest::newRow("max length 11") << QStringList{"--max-length", "11", "x"}
                                   << "--max-length must be a whole number from 1 to 10, not \"11\"";
    QTest::newRow("length not a number") << QStringList{"--min-length", "three", "x"}
                                         << "--min-length must be a whole number from 1 to 10, not \"three\"";
    QTest::newRow("negative length") << QStringList{"--max-length", "-3", "x"}
                                     << "--max-length must be a whole number from 1 to 10, not \"-3\"";
    // "+3" would pass a plain text-to-int conversion; the row keeps the accepted form to bare
    // digits.
    QTest::newRow("length with a sign") << QStringList{"--max-length", "+3", "x"}
                                        << "--max-length must be a whole number from 1 to 10, not \"+3\"";
    // Only the minimum is given. It is checked against the default maximum of 3, so raising the
    // minimum above 3 requires --max-length as well.
    QTest::newRow("minimum above maximum") << QStringList{"--min-length", "5", "x"}
                                           << "--min-length 5 is above --max-length 3; the minimum length must not be "
                                              "above the maximum length";
    // A gram of three words can have at most two open slots, so 3 is refused. The message names
    // the maximum length because the range depends on it.
    QTest::newRow("open slots = max length")
        << QStringList{"--open-slots", "3", "x"}
        << "--open-slots must be a whole number from 0 to 2 (with --max-length 3), "
           "not \"3\"";
    // The same maximum length of 3 allows two slots without --inner-slots and one with it, so 2 is
    // refused here and the message names both causes.
    QTest::newRow("inner slots tighten the limit")
        << QStringList{"--open-slots", "2", "--inner-slots", "x"}
        << "--open-slots must be a whole number from 0 to 1 (with --max-length 3 and --inner-slots), not \"2\"";
    // The limit is 2 - 2 = 0, so the range reads "from 0 to 0" and any open slot is refused.
    QTest::newRow("inner slots with max length 2")
        << QStringList{"--min-length", "2", "--max-length", "2", "--open-slots", "1", "--inner-slots", "x"}
        << "--open-slots must be a whole number from 0 to 0 (with --max-length 2 and --inner-slots), not \"1\"";
    QTest::newRow("open slots not a number")
        << QStringList{"--open-slots", "two", "x"}
        << "--open-slots must be a whole number from 0 to 2 (with --max-length 3), "
           "not \"two\"";
    QTest::newRow("min freq 0") << QStringList{"--min-freq", "0", "x"}
                                << "--min-freq must be a whole number from 1 to 2147483647, not \"0\"";
    // One more than the largest int. The value has to be refused, not wrapped to a negative number
    // or cut to the maximum.
    QTest::newRow("min range past the largest count")
        << QStringList{"--min-range", "2147483648", "x"}
        << "--min-range must be a whole number from 1 to 2147483647, not \"2147483648\"";
    QTest::newRow("numbers unknown") << QStringList{"--numbers", "round", "x"}
                                     << "--numbers must be leave, runs or digits, not \"round\"";
    // The message lists the keys valid for this run: the three fixed ones, then ttr and norm_ent
    // for each open slot. With one slot the list ends at norm_ent_s1, and ttr_s2 is refused.
    QTest::newRow("sort key of a slot that is not there")
        << QStringList{"--open-slots", "1", "--sort", "ttr_s2", "x"}
        << "--sort must be one of alphabetical, freq, doc_freq, ttr_s1, norm_ent_s1 (with --open-slots 1), not "
           "\"ttr_s2\"";
    QTest::newRow("sort key unknown")
        << QStringList{"--sort", "gram", "x"}
        << "--sort must be one of alphabetical, freq, doc_freq (with --open-slots 0), not "
           "\"gram\"";
    // ttr_s1 would be valid with one open slot, but --breakdown removes the per-slot keys, and the
    // message gives that as the reason instead of the slot count.
    QTest::newRow("per-slot sort with a break-down")
        << QStringList{"--open-slots", "1", "--breakdown", "a * c", "--sort", "ttr_s1", "x"}
        << "--sort must be one of alphabetical, freq, doc_freq (with --breakdown, whose slot tables have no per-slot "
           "columns), not \"ttr_s1\"";
    QTest::newRow("measure sort key without --measures")
        << QStringList{"--sort", "freq_pm", "x"}
        << "--sort must be one of alphabetical, freq, doc_freq (with --open-slots 0), not \"freq_pm\"";
    // --measures adds freq_pm, dp and one pred key per slot after the usual keys. One slot gives
    // pred_s1 alone, so pred_s2 is refused.
    QTest::newRow("pred of a slot that is not there")
        << QStringList{"--measures", "--open-slots", "1", "--sort", "pred_s2", "x"}
        << "--sort must be one of alphabetical, freq, doc_freq, ttr_s1, norm_ent_s1, freq_pm, dp, pred_s1 (with "
           "--open-slots 1), not \"pred_s2\"";
    QTest::newRow("limit negative") << QStringList{"--limit", "-5", "x"}
                                    << "--limit must be \"all\" or a whole number of rows, not \"-5\"";
    // The word is matched in its exact case: "all" is accepted, "ALL" is not.
    QTest::newRow("limit text") << QStringList{"--limit", "ALL", "x"}
                                << "--limit must be \"all\" or a whole number of rows, not \"ALL\"";
    // --open-slots is not given and its default is 0, so the break-down has no slot to work on.
    QTest::newRow("break-down without open slots") << QStringList{"--breakdown", "a b c", "x"}
                                                   << "--breakdown needs --open-slots 1 or more: a frame without open "
                                                      "slots has no slot to break down";
    // The "=" form passes an empty value, which must count as given: were it treated as absent,
    // the run would go on without a break-down.
    QTest::newRow("break-down of nothing") << QStringList{"--open-slots", "1", "--breakdown=", "x"}
                                           << "--breakdown needs a frame text, such as \"in the * of\"";
    // The message quotes the pattern, then gives the reason and position, and ends with ICU's
    // error name.
    QTest::newRow("bad token pattern")
        << QStringList{"--token-pattern", "[ab", "x"}
        << "--token-pattern \"[ab\" is not a valid regular expression: missing close bracket at position 4 "
           "(U_REGEX_MISSING_CLOSE_BRACKET)";
    QTest::newRow("unknown option") << QStringList{"--min-lenght", "3", "x"} << "unknown option --min-lenght";
    QTest::newRow("unknown short option") << QStringList{"-q", "x"} << "unknown option -q";
    // The path stands first, so --sort is the last argument and nothing follows that could be its
    // value.
    QTest::newRow("value missing at the end") << QStringList{"x", "--sort"} << "--sort needs a value";
    QTest::newRow("switch given a value") << QStringList{"--quiet=yes", "x"} << "--quiet takes no value";
    // An empty name is an error, unlike "-", which selects the standard output.
    QTest::newRow("empty output name") << QStringList{"--output=", "x"} << "--output needs a file name";
    QTest::newRow("unknown format") << QStringList{"--format", "ods", "x"}
                                    << "--format must be tsv, csv or xlsx, not \"ods\"";
    // No --output is given, so the result would go to the standard output. The next row reaches
    // the same message with an explicit "-", so both ways of choosing that stream are covered.
    QTest::newRow("workbook to standard output")
        << QStringList{"--format", "xlsx", "x"}
        << "--format xlsx needs --output FILE: a workbook cannot be written to the standard output";
    QTest::newRow("workbook to -") << QStringList{"--format=xlsx", "--output", "-", "x"}
                                   << "--format xlsx needs --output FILE: a workbook cannot be written to the "
                                      "standard output";
    QTest::newRow("empty manifest name") << QStringList{"--manifest=", "x"} << "--manifest needs a file name";
    QTest::newRow("pattern with word boundaries")
        << QStringList{"--word-boundaries", "--token-pattern", "\\w+", "x"}
        << "--token-pattern cannot be given with --word-boundaries, which takes the words that ICU's word-boundary "
           "rules find instead of a pattern's matches";
    // The pattern "[" is itself not a valid expression, yet the expected message is the one about
    // the two options excluding each other. That check therefore has to come before the check of
    // the pattern. The row also turns the order of the options round, which must make no
    // difference.
    QTest::newRow("word boundaries after the pattern")
        << QStringList{"--token-pattern=[", "--word-boundaries", "x"}
        << "--token-pattern cannot be given with --word-boundaries, which takes the words that ICU's word-boundary "
           "rules find instead of a pattern's matches";
    QTest::newRow("word boundaries take no value")
        << QStringList{"--word-boundaries=yes", "x"} << "--word-boundaries takes no value";
    // A switch alone is not enough: parsing succeeds only with a path, unless an option such as
    // --help or --list-options ends the matter first.
    QTest::newRow("no path") << QStringList{"--quiet"} << "no corpus file or folder given";
    QTest::newRow("nothing at all") << QStringList() << "no corpus file or folder given";
}

// Only the returned message is checked. What the fields hold after a refused parse is left open,
// so no caller should rely on them.
void TestBatchOptions::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    BatchOptions o;
    QCOMPARE(o.parse(args), expected);
}

// --help, -h and --version make parse() succeed without a path and, for --help, despite a bad
// value. In the first case "--min-length 0" stands before --help, so the parser must not end with
// the range error before it has seen the rest.
void TestBatchOptions::helpAndVersionWin()
{
    BatchOptions help;
    QCOMPARE(help.parse({"--min-length", "0", "--help"}), QString());
    QVERIFY(help.help);
    BatchOptions shortHelp;
    QCOMPARE(shortHelp.parse({"-h"}), QString());
    QVERIFY(shortHelp.help);
    BatchOptions version;
    QCOMPARE(version.parse({"--version"}), QString());
    QVERIFY(version.version);
    // Only the start is compared, so a new version number needs no change here.
    QVERIFY(BatchOptions::versionText().startsWith("quorvel-batch "));
    // Every option appears in the help text.
    for (const char *name :
         {"--min-length",     "--max-length",  "--open-slots",    "--inner-slots", "--no-linebreak-crossing",
          "--case-sensitive", "--numbers",     "--token-pattern", "--min-freq",    "--min-range",
          "--sort",           "--limit",       "--output",        "--work-dir",    "--breakdown",
          "--measures",       "--quiet",       "--help",          "--version",     "--format",
          "--manifest",       "--concordance", "--context",       "--dispersion",  "--cutoffs"})
        QVERIFY2(BatchOptions::usage().contains(QLatin1String(name)), name);
    for (const char *name : {"--share", "--part-output", "--merge-parts"})
        QVERIFY2(BatchOptions::usage().contains(QLatin1String(name)), name);
}

// The limit is the maximum length less 1, or less 2 with inner slots: 5 gives 4, and 10 with inner
// slots gives 8. The rows with a limit of 0 cover the lengths at which no slot is possible.
void TestBatchOptions::openSlotLimits_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<int>("limit");
    QTest::newRow("max 3") << 3 << false << 2;
    QTest::newRow("max 3, inner") << 3 << true << 1;
    QTest::newRow("max 2, inner") << 2 << true << 0;
    QTest::newRow("max 1") << 1 << false << 0;
    QTest::newRow("max 5") << 5 << false << 4;
    QTest::newRow("max 10, inner") << 10 << true << 8;
}

// Checks maxOpenSlots() and then parse() against the same number, so the two cannot drift apart.
// The minimum length is set to 1 because its default of 3 would be above the maximum in the rows
// with lengths 1 and 2, and parse() would report that instead.
void TestBatchOptions::openSlotLimits()
{
    QFETCH(int, maxLength);
    QFETCH(bool, inner);
    QFETCH(int, limit);
    QCOMPARE(BatchOptions::maxOpenSlots(maxLength, inner), limit);
    // The limit itself is accepted, one more is not.
    QStringList args{"--min-length",        "1", "--max-length", QString::number(maxLength), "--open-slots",
                     QString::number(limit)};
    // Appended at the end, so that the slot count keeps its index 5.
    if (inner)
        args << "--inner-slots";
    BatchOptions atLimit;
    QCOMPARE(atLimit.parse(args + QStringList{"x"}), QString());
    // Index 5 is the value after --open-slots. For a length of 10 with inner slots it changes from
    // 8 to 9.
    args[5] = QString::number(limit + 1);
    BatchOptions beyond;
    // Only the start is compared, because the upper limit and the note in brackets differ from row
    // to row.
    QVERIFY(beyond.parse(args + QStringList{"x"}).startsWith("--open-slots must be a whole number from 0 to "));
}

// Maps arguments to the values expected under the panel's widget names. The type matters as much
// as the value: combo boxes hold text such as "3", spin boxes hold ints, check boxes and radio
// buttons hold bools. A row may list just the keys it is about, since keys left out are not
// compared.
void TestBatchOptions::settingsStore_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QVariantMap>("expected");
    // Choices made with radio buttons are spread over several keys: of the two for case, and of
    // the three for numbers, exactly one is true.
    QTest::newRow("defaults") << QStringList{"x"}
                              << QVariantMap{{"comboBoxMinGramSize", "3"},
                                             {"comboBoxMaxGramSize", "3"},
                                             {"comboBoxSlotSize", "0"},
                                             {"checkBoxInnerSlots", false},
                                             {"checkBoxNoLineBreakCrossing", false},
                                             {"radioButtonCaseInsens", true},
                                             {"radioButtonCaseSens", false},
                                             {"radioButtonNumRepNum", false},
                                             {"radioButtonNumRepEachDigit", false},
                                             {"radioButtonNumLeaveAsIs", true},
                                             {"lineEditTokenDefinition", "[\\p{Letter}\\p{Number}]+"},
                                             {"spinBoxMinFreq", 1},
                                             {"spinBoxMinRange", 1},
                                             {"comboBoxSortFilter", "freq"},
                                             {"comboBoxResultSize", "all"},
                                             {"checkBoxWordBoundaries", false}};
    // Moves the listed options off their defaults in one valid combination. Length 5 with inner
    // slots allows up to three open slots, so 2 fits, and two slots make ttr_s2 a valid key. Word
    // boundaries are absent because they cannot be combined with a token pattern.
    QTest::newRow("everything changed") << QStringList{"--min-length",
                                                       "2",
                                                       "--max-length",
                                                       "5",
                                                       "--open-slots",
                                                       "2",
                                                       "--inner-slots",
                                                       "--no-linebreak-crossing",
                                                       "--case-sensitive",
                                                       "--numbers",
                                                       "runs",
                                                       "--token-pattern",
                                                       "\\S+",
                                                       "--min-freq",
                                                       "3",
                                                       "--min-range",
                                                       "2",
                                                       "--sort",
                                                       "ttr_s2",
                                                       "--limit",
                                                       "10",
                                                       "x"}
                                        << QVariantMap{{"comboBoxMinGramSize", "2"},
                                                       {"comboBoxMaxGramSize", "5"},
                                                       {"comboBoxSlotSize", "2"},
                                                       {"checkBoxInnerSlots", true},
                                                       {"checkBoxNoLineBreakCrossing", true},
                                                       {"radioButtonCaseInsens", false},
                                                       {"radioButtonCaseSens", true},
                                                       {"radioButtonNumRepNum", true},
                                                       {"radioButtonNumRepEachDigit", false},
                                                       {"radioButtonNumLeaveAsIs", false},
                                                       {"lineEditTokenDefinition", "\\S+"},
                                                       {"spinBoxMinFreq", 3},
                                                       {"spinBoxMinRange", 2},
                                                       {"comboBoxSortFilter", "ttr_s2"},
                                                       {"comboBoxResultSize", "10"}};
    // The switch sets only its own flag; the token definition keeps the default pattern and is not
    // emptied.
    QTest::newRow("word boundaries") << QStringList{"--word-boundaries", "x"}
                                     << QVariantMap{{"checkBoxWordBoundaries", true},
                                                    {"lineEditTokenDefinition", "[\\p{Letter}\\p{Number}]+"}};
    // Lists the three number keys together, so that a second button left on would be noticed.
    QTest::newRow("each digit") << QStringList{"--numbers", "digits", "x"}
                                << QVariantMap{{"radioButtonNumRepNum", false},
                                               {"radioButtonNumRepEachDigit", true},
                                               {"radioButtonNumLeaveAsIs", false}};
}

// Parses the arguments, takes controllerValues() and compares it with the expected map key by key.
// Keys that the options deliver beyond that map do not fail the test.
void TestBatchOptions::settingsStore()
{
    QFETCH(QStringList, args);
    QFETCH(QVariantMap, expected);
    BatchOptions o;
    QCOMPARE(o.parse(args), QString());
    const QHash<QString, QVariant> values = o.controllerValues();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // A key that is not there gives an invalid QVariant. Its type differs from bool, int and
        // text, so the type comparison below also catches a missing key.
        const QVariant stored = values.value(it.key());
        // Flags must be real booleans: the engine takes an option only when it is exactly true.
        QCOMPARE(stored.type(), it.value().type());
        // The message names the key and the stored value, which a bare failure inside this loop
        // would not show.
        QVERIFY2(stored == it.value(), qPrintable(it.key() + QStringLiteral(": ") + stored.toString()));
    }
}

// Pairs a pattern with the start of the reason expected from the check. The accepted rows include
// one with a capturing group; the refused rows each break the syntax in a different way.
void TestBatchOptions::tokenPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("reasonStart"); // empty: accepted
    QTest::newRow("default") << QStringLiteral("[\\p{Letter}\\p{Number}]+") << QString();
    QTest::newRow("non-blank runs") << QStringLiteral("\\S+") << QString();
    QTest::newRow("one capturing group") << QStringLiteral("(\\w+)'s") << QString();
    QTest::newRow("Unicode digits") << QStringLiteral("\\d+") << QString();
    QTest::newRow("unclosed class") << QStringLiteral("[ab") << QStringLiteral("missing close bracket");
    QTest::newRow("unbalanced parenthesis") << QStringLiteral("(ab") << QStringLiteral("mismatched paren");
    QTest::newRow("unknown property") << QStringLiteral("\\p{Nonsense}+") << QStringLiteral("property syntax");
    QTest::newRow("nothing to repeat") << QStringLiteral("*a") << QStringLiteral("rule syntax");
}

// Asks tokenPatternError() directly and, for a refused pattern, goes through parse() as well,
// which shows that the command line applies the same check.
void TestBatchOptions::tokenPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, reasonStart);
    const QString reason = BatchOptions::tokenPatternError(pattern);
    if (reasonStart.isEmpty()) {
        QCOMPARE(reason, QString());
    } else {
        QVERIFY2(reason.startsWith(reasonStart), qPrintable(reason));
        // The reason must carry an ICU error name somewhere after its opening words; which one is
        // left open here.
        QVERIFY2(reason.contains(QStringLiteral("(U_REGEX_")), qPrintable(reason));
        BatchOptions o;
        // The reason follows these words in the full message, so only the part before it is
        // compared; the usage errors hold one complete example.
        QVERIFY(o.parse({"--token-pattern", pattern, "x"})
                    .startsWith("--token-pattern \"" + pattern + "\" is not a valid"));
    }
}

// Collects a folder and compares the list with absolute paths in their exact order. The order
// matters because the position in the list decides the file id.
void TestBatchOptions::corpusFromFolder()
{
    // A folder is walked as Open Dir walks it: files ending exactly in .txt or .TXT, sub-folders
    // included; the list is in natural order.
    const QString dir = tmp().filePath("corpus");
    // The names mark the borders of the rule. "c.Txt" has mixed case, ".txt" has nothing before
    // the extension and "g.txt.bak" has it in the middle, so all three are left out. "d.pdf" and
    // "e.docx" are left out as well, although a file with such an extension is taken when it is
    // named directly.
    for (const char *name : {"file10.txt", "file2.txt", "a.txt", "b.TXT", "c.Txt", "d.pdf", "e.docx", ".txt",
                             "sub/e.txt", "sub/deeper/f1.TXT", "g.txt.bak"})
        touch(dir + QLatin1Char('/') + QLatin1String(name));
    const BatchCorpus corpus = BatchCorpus::collect({dir}, Settings::Files().list("validExtensions"));
    QCOMPARE(corpus.error, QString());
    // Files passed over during a folder walk are not reported; the skipped list is for files named
    // one by one.
    QCOMPARE(corpus.skipped, QStringList());
    QStringList expected;
    // Natural order compares runs of digits as numbers, so file2 comes before file10, where plain
    // text order would put file10 first. Files in sub-folders take their place by their path.
    for (const char *name : {"a.txt", "b.TXT", "file2.txt", "file10.txt", "sub/deeper/f1.TXT", "sub/e.txt"})
        expected << dir + QLatin1Char('/') + QLatin1String(name);
    QCOMPARE(corpus.files, expected);

    // An empty folder gives an empty list, not an error.
    QDir().mkpath(tmp().filePath("empty"));
    const BatchCorpus none = BatchCorpus::collect({tmp().filePath("empty")}, Settings::Files().list("validExtensions"));
    QCOMPARE(none.error, QString());
    QCOMPARE(none.files, QStringList());
}

// Each row gives the arguments, the files that must come out and the names that must be reported
// as skipped. The files themselves are the same for all rows and are made by the test function.
void TestBatchOptions::corpusFromFiles_data()
{
    QTest::addColumn<QStringList>("given");    // relative to the temporary folder, which is current
    QTest::addColumn<QStringList>("expected"); // relative to the temporary folder
    QTest::addColumn<QStringList>("skipped");
    // A file named directly is taken with its extension in any case, so "y.Txt" is accepted here
    // while a folder walk leaves "c.Txt" out.
    QTest::newRow("extensions in any case")
        << QStringList{"x.DOCX", "y.Txt", "z.pdf"} << QStringList{"x.DOCX", "y.Txt", "z.pdf"} << QStringList();
    // A skipped name is reported as it was given, not as an absolute path, and it does not stop
    // the run.
    QTest::newRow("other extensions skipped") << QStringList{"a.txt", "b.doc", "c.text", "README"}
                                              << QStringList{"a.txt"} << QStringList{"b.doc", "c.text", "README"};
    QTest::newRow("natural order gives the file ids")
        << QStringList{"file10.txt", "file2.txt", "file1.txt"} << QStringList{"file1.txt", "file2.txt", "file10.txt"}
        << QStringList();
    // Three spellings of one path lead to the same file, which must be counted once; otherwise its
    // frequencies would be tripled.
    QTest::newRow("one file named twice")
        << QStringList{"a.txt", "./a.txt", "sub/../a.txt"} << QStringList{"a.txt"} << QStringList();
    // The file is reached directly and again through the walk of its folder, and must still appear
    // once.
    QTest::newRow("a file and its folder")
        << QStringList{"sub/s.txt", "sub"} << QStringList{"sub/s.txt"} << QStringList();
}

// Collects relative paths with the temporary folder as current folder and expects absolute paths
// back.
void TestBatchOptions::corpusFromFiles()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, skipped);
    // The temporary path can lead through a symbolic link, while the system reports the current
    // folder with links resolved. Without the canonical form the expected paths could differ from
    // the collected ones in their first part.
    const QString root = QDir(tmp().path()).canonicalPath();
    // Made in full for each row, so files that a row does not name are present and must stay out
    // of its result.
    for (const char *name : {"a.txt", "b.doc", "c.text", "README", "x.DOCX", "y.Txt", "z.pdf", "file1.txt", "file2.txt",
                             "file10.txt", "sub/s.txt"})
        touch(root + QLatin1Char('/') + QLatin1String(name));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));
    const BatchCorpus corpus = BatchCorpus::collect(given, Settings::Files().list("validExtensions"));
    // Put back before the first comparison, because a failing QCOMPARE returns at once. The
    // current folder belongs to the whole process, and the later tests would otherwise start in a
    // folder that init() deletes.
    QDir::setCurrent(before);
    QCOMPARE(corpus.error, QString());
    QStringList absolute;
    for (const QString &name : expected)
        absolute << root + QLatin1Char('/') + name;
    QCOMPARE(corpus.files, absolute);
    QCOMPARE(corpus.skipped, skipped);
}

// In the expected message %1 stands for the temporary folder, whose name is known only when the
// test runs. A missing path gets the same wording whether it was meant as a file or as a folder.
void TestBatchOptions::unreadablePath_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << QStringList{"a.txt", "missing.txt"}
                                  << "cannot read \"%1/missing.txt\": no such file or folder";
    QTest::newRow("missing folder") << QStringList{"nowhere"} << "cannot read \"%1/nowhere\": no such file or folder";
}

// One path that cannot be read makes the whole collection fail.
void TestBatchOptions::unreadablePath()
{
    QFETCH(QStringList, given);
    QFETCH(QString, error);
    touch(tmp().filePath("a.txt"));
    QStringList paths;
    for (const QString &name : given)
        paths << tmp().filePath(name);
    const BatchCorpus corpus = BatchCorpus::collect(paths, Settings::Files().list("validExtensions"));
    QCOMPARE(corpus.error, error.arg(tmp().path()));
    // In the first row "a.txt" exists and comes before the missing file, yet the list must be
    // empty: a partial corpus would give wrong counts without anyone noticing.
    QCOMPARE(corpus.files, QStringList());
}

// Checks the machine-readable option list against the parser itself, so an option listed with the
// wrong kind, or listed but unknown to the parser, fails here.
void TestBatchOptions::optionList()
{
    BatchOptions o;
    // Like --help, --list-options succeeds without a path and despite a value out of range.
    QCOMPARE(o.parse({"--list-options", "--min-length", "0"}), QString());
    QVERIFY(o.listOptions);
    // Each line is what the parser does with the option: a value option alone lacks its value, a
    // flag refuses one.
    const QStringList lines = BatchOptions::optionList().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // Each line is the name without its dashes, one blank and the kind, as in "quiet flag".
        // The size is checked before at(0) and at(1) are used.
        QCOMPARE(fields.size(), 2);
        const QString name = QStringLiteral("--") + fields.at(0);
        QVERIFY2(BatchOptions::usage().contains(name), qPrintable(name));
        BatchOptions check;
        // For "format value" the parser gets "--format" alone and must answer "--format needs a
        // value"; for "quiet flag" it gets "--quiet=x" and must answer "--quiet takes no value". A
        // kind other than "value" is tested as a flag.
        if (fields.at(1) == QLatin1String("value"))
            QCOMPARE(check.parse({name}), name + QStringLiteral(" needs a value"));
        else
            QCOMPARE(check.parse({name + QStringLiteral("=x")}), name + QStringLiteral(" takes no value"));
    }
    // The loop above would pass over an empty list without a single check, so some entries of both
    // kinds are asked for by name.
    for (const char *line : {"concordance value", "context value", "format value", "manifest value", "breakdown value",
                             "quiet flag", "merge-parts flag", "list-options flag", "word-boundaries flag"})
        QVERIFY2(lines.contains(QLatin1String(line)), line);
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a .cpp file, which is why the generated moc file is included after it.
QTEST_GUILESS_MAIN(TestBatchOptions)
#include "tst_batchoptions.moc"
