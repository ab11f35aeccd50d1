// The inputs of the indexer, the engine, the results database and the views, read from the settings
// store into plain values at the moment each consumer takes them, so that the consumers never look a
// setting up by name. Every reader takes the two groups it reads from: the window passes the process
// store, the batch runner groups of its own built from its options.
#pragma once

#include "engine/FrameShare.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

class SettingsGroup;

// What an indexing run reads when it starts.
struct IndexingOptions
{
    // The default bound on the work of one search of the token pattern, in steps of ICU's match
    // engine (some tenths of a millisecond each). Ordinary patterns need a tiny fraction of it.
    static constexpr int kDefaultPatternStepLimit = 50000;
    // The default bound on the pattern's work in a whole run, in the same steps, beyond a step for
    // every sixteen characters searched: two searches that run out of steps.
    static constexpr qint64 kDefaultPatternRunSteps = 100000;

    bool lowerCase = true;
    bool lineFeedTokens = false;
    bool eachDigit = false;
    bool numberRuns = false;
    // The tokens are the words of ICU's word-boundary rules, not the matches of pattern.
    bool wordBoundaries = false;
    QString replacement;
    QString pattern;
    QString slotMark;
    QStringList files;
    QString storePath;
    // Not a setting: tests lower it to make a search run out of steps on a small file.
    int patternStepLimit = kDefaultPatternStepLimit;
    // Not a setting: tests lower it to make a run use up its pattern work on a small corpus.
    qint64 patternRunSteps = kDefaultPatternRunSteps;
    // Not a setting: the most bytes one line may have (1 GiB); tests lower it.
    qint64 lineLimit = qint64(1) << 30;

    static IndexingOptions read(const SettingsGroup &controllers, const SettingsGroup &general);
    static IndexingOptions read(); // from the process store
    // The reference corpus's indexing: the corpus's token settings, the reference's files and its
    // own working store.
    static IndexingOptions readReference(const SettingsGroup &controllers, const SettingsGroup &general);
    static IndexingOptions readReference();
};

// What the engine captures when a Start makes it.
struct RunOptions
{
    int minSize = 0;
    int maxSize = 0;
    int openSlots = 0;
    bool innerSlots = false;
    bool noLineBreakCrossing = false;
    QString joiningCharacter;
    QString tempPath;
    QString storePath;
    QString databasePath;
    // The extra measures (freq_pm, dp, pred_sK) and the number of corpus files they spread over.
    bool extraMeasures = false;
    int corpusFileCount = 0;
    // Not a setting: the frames of a reference corpus are counted with every frame kept (the rule that
    // drops a frame whose slots never vary is the corpus's alone).
    bool keepInvariantFrames = false;
    // Not a setting: the share of the frames a run split by frame counts (the batch runner's --share).
    FrameShare share;

    static RunOptions read(const SettingsGroup &controllers, const SettingsGroup &general);
    static RunOptions read();
};

// The minimums a copy into the results database applies, read when the copy starts. A value that
// is no whole number counts as 1.
struct Filters
{
    int minFreq = 1;
    int minRange = 1;
    // Not a setting yet: with a reference corpus, the least |ll| a row needs (0: off).
    double minLl = 0.0;

    static Filters read(const SettingsGroup &controllers);
    static Filters read();
};

// The file format of a save: the tab-separated text, CSV, or an Excel workbook.
enum class ExportFormat { Tsv, Csv, Xlsx };

// How a result table is shown and saved: the sort key and the row limit ("all" or a count).
struct ViewOptions
{
    QString sortKey;
    QString resultSize;
    // Not settings: chosen with each save (the workbook's sheet is named after the tab saved).
    ExportFormat format = ExportFormat::Tsv;
    QString sheetName = QString();

    static ViewOptions read(const SettingsGroup &controllers);
    static ViewOptions read();
};

Q_DECLARE_METATYPE(ExportFormat)
