// The rows of the working store's tables as they sit in memory: fixed-width records whose text
// fields hold UTF-8 padded with NUL bytes (fill them with HDF5_io::fillField, read them with
// HDF5_io::fieldBytes).
#pragma once

#include <QtGlobal>

// Width of a text field (tokens, frame texts, filler lists, fillers).
constexpr int kTextWidth = 128;
// Width of a per-slot value list (results.ttr, results.entropy): ten items of the longest number text.
constexpr int kValueListWidth = 256;

// The most open slots whose predictability a row of measures keeps.
constexpr int kMeasureSlots = 10;

enum class StoreTable { Corpus, Grams, Results, SlotResults, Measures, SlotMeasures };

// corpus: one row per token of the corpus.
struct CorpusEntry
{
    qint32 file_id;
    char token[kTextWidth];
};

// grams: one row per frame occurrence.
struct GramEntry
{
    qint32 file_id;
    char s0[kTextWidth];
    char se[kTextWidth];
};

// results: one row per kept frame.
struct ResultEntry
{
    char gram[kTextWidth];
    qint32 freq;
    qint32 doc_freq;
    char ttr[kValueListWidth];
    char entropy[kValueListWidth];
};

// slot_results: one row per open slot and filler of one frame.
struct SlotResults
{
    qint16 slot_id;
    char gram[kTextWidth];
    qint32 freq;
    qint32 doc_freq;
};

// measures: the extra measures of the rows of results, row for row, as exact values (the results
// database rounds them); written only by a run that asks for them.
struct MeasureEntry
{
    double freq_pm;
    double dp;
    double pred[kMeasureSlots];
};

// slot_measures: the extra measures of the rows of slot_results, row for row.
struct SlotMeasureEntry
{
    double freq_pm;
    double dp;
};
