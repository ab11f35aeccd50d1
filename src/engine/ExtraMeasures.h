// The extra measures of a frame (or of a frame with one filler): its frequency per million tokens,
// its dispersion over the corpus files (Gries's deviation of proportions, normalised) and the
// predictability of each open slot; and the columns that carry them in the results database.
#pragma once

#include "engine/CorpusSizes.h"
#include "store/StoreRecords.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

class ExtraMeasures
{
public:
    // Occurrences per file id; a file may come more than once (its counts add up).
    using FileCounts = std::vector<std::pair<qint32, qint64>>;

    // freq x 1,000,000 / N, N the tokens of the corpus; 0 for an empty corpus.
    static double perMillion(qint64 freq, const CorpusSizes &sizes);
    static double perMillion(qint64 freq, qint64 corpusTokens);
    // DP / (1 - min s_i), where DP = 1/2 sum |v_i - s_i| over every file i of the corpus, s_i the
    // file's share of the tokens and v_i its share of the freq occurrences; 0 for a corpus of one
    // file. Reorders counts. The sum is taken in whole numbers, so that the one rounding is that of
    // the final division.
    static double dispersion(FileCounts &counts, qint64 freq, const CorpusSizes &sizes);
    // The share of the most frequent filler among the frame's freq occurrences; 1.0 for a slot that
    // never varies.
    static double predictability(qint64 mostFrequent, qint64 freq, qint64 types);

    // What a row of measures keeps of a slot, from which predictability() comes back: the count of
    // its most frequent filler, or freq for a slot of fewer than two types (with two or more, the
    // count stays below freq). Capped as results.freq is.
    static qint32 storedMost(qint64 mostFrequent, qint64 freq, qint64 types);
    // The exact values of a row of measures of a frame of freq occurrences: freq_pm, dp, then
    // pred_s1 ... pred_s<kMeasureSlots>, 0 beyond the run's open slots (slot count 0).
    static void values(const MeasureEntry &row, qint64 freq, std::vector<double> &out);

    // The column names after the existing ones: "freq_pm", "dp", then "pred_s1" ... "pred_s<K>" in
    // the main results; "freq_pm", "dp" in a break-down table.
    static QStringList resultColumns(int slotCount);
    static QStringList slotColumns();
    // The sort keys the measures add to a table of the main results.
    static QStringList sortKeys(int slotCount);
};
