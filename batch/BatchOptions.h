// The command line of quorvel-batch: its options with the parameter panel's defaults, their checks
// by the panel's rules, and the panel values they stand for, from which the run reads its inputs as
// the window reads them from the settings store.
#pragma once

#include "helpers/RunInputs.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class BatchOptions
{
public:
    enum class Numbers { Leave, Runs, Digits };

    // The panel's defaults (lengths 3 and 3, no open slot, default token pattern, minimums 1, sort
    // by freq); the row limit is "all".
    BatchOptions();

    // Reads the arguments that follow the program name. Returns the empty text when they are
    // usable, otherwise the usage error: one line naming the option and what it allows. With
    // --help or --version nothing else is checked.
    QString parse(const QStringList &arguments);

    // The values of the parameter panel that the options stand for, under the panel's keys: the
    // panel's defaults with the run parameters, the filters, the sort key and the row limit set.
    QHash<QString, QVariant> controllerValues() const;

    // The sort keys the panel offers for this many open slots (and, with measures, the keys of the
    // extra measures; with reference, the keyness columns').
    static QStringList sortKeys(int openSlots, bool measures = false, bool reference = false);
    // The largest open-slot count the panel allows for a maximum length.
    static int maxOpenSlots(int maxLength, bool innerSlots);
    // Why the regular-expression engine rejects pattern, or the empty text when it takes it.
    static QString tokenPatternError(const QString &pattern);

    static QString usage();
    static QString versionText();
    // Every option of the command line, one a line: its name without the dashes, a blank, and
    // "value" or "flag", in the order of the option table (what quorvel-dask parses by).
    static QString optionList();

    int minLength;
    int maxLength;
    int openSlots;
    bool innerSlots = false;
    bool noLineBreakCrossing = false;
    bool caseSensitive = false;
    bool wordBoundaries = false; // the words of ICU's word-boundary rules instead of the pattern's matches
    bool measures = false;       // the extra measures: freq_pm, dp, pred_sK
    Numbers numbers = Numbers::Leave;
    QString tokenPattern;
    int minFreq;
    int minRange;
    QString sort;
    QString limit = QStringLiteral("all"); // "all" or a whole number of rows
    QString output;                        // empty: standard output
    ExportFormat format = ExportFormat::Tsv;
    QString manifest; // empty: no run manifest
    QString workDir;  // empty: a fresh temporary folder, removed at the end
    bool hasBreakdown = false;
    QString breakdown; // the frame to break down, as the results show it
    bool hasConcordance = false;
    QString concordance;   // the frame whose occurrences to list, as the results show it
    int contextWidth = 60; // characters of text either side of a match
    bool cutoffs = false;  // the frames each pair of minimums keeps, instead of the results
    bool hasDispersion = false;
    QString dispersion; // the frame whose hits per corpus file to write, as the results show it
    QString plot;       // with --dispersion: the file to draw its plot to (.svg or .png); empty: none
    // A run split by frame: the share of the frames this run counts (0-based, of shareCount), the
    // file its counted rows go to ("-": standard output), or the merge of the parts of all shares.
    int shareIndex = 0;
    int shareCount = 1;
    bool hasPartOutput = false;
    QString partOutput;
    bool mergeParts = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listOptions = false;
    QStringList paths;
    // The reference corpus (files and folders, each --reference given) and the least |ll| of a row.
    QStringList references;
    double minLl = 0.0;
    bool concordanceReference = false; // --concordance lists the reference's lines instead of the corpus's

private:
    // Reads the options without a value and collects the values of the others, the last of each.
    QString readArguments(const QStringList &arguments, QHash<QString, QString> &values);
    QString check() const;
    QString checkConcordance() const;
    QString checkDispersion(const QHash<QString, QString> &values) const;
    QString checkCutOffs(const QHash<QString, QString> &values) const;
    // Options given that do not apply to the others (those of the table with --concordance).
    QString checkApplies(const QHash<QString, QString> &values) const;
};
