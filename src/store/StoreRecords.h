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

enum class StoreTable {
    Corpus,
    Grams,
    Results,
    SlotResults,
    TokenPositions,
    FileStamps,
    Measures,
    SlotMeasures,
    TokenIds,
    TokenTypes
};

// corpus: one row per token of the corpus.
struct CorpusEntry
{
    qint32 file_id;
    char token[kTextWidth];
};

// corpus_positions: one row per row of corpus, where that token stands in its file: the byte offset
// of its first byte, the 1-based number of its line (at most 2147483647) and its length in bytes. A
// line-feed token stands at the line end, with length 0. No padding: the rows are stored as they
// sit in memory.
struct TokenPosition
{
    qint64 offset;
    qint32 line;
    qint32 length;
};

// corpus_ids: one row per row of corpus, the same token as the number of its distinct string in
// corpus_types. A compact copy of corpus that the engine reads instead of the texts; it belongs to
// the rows it was written with, so a new corpus table drops it.
struct TokenId
{
    qint32 file_id;
    quint32 type;
};

// corpus_types: the distinct token strings of corpus, row i being type i of corpus_ids, in the
// order of their first occurrence.
struct TokenType
{
    char token[kTextWidth];
};

// corpus_files: one row per corpus file (by file id), the file as it was when it was indexed: its
// size in bytes and its modification time in milliseconds since the epoch (-1: it could not be read).
struct FileStamp
{
    qint64 size;
    qint64 modified;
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

// measures: what the extra measures of the rows of results are worked out from, row for row; written
// only by a run that asks for them. The exact dispersion, the tokens of the corpus (for the
// frequency per million) and per open slot the count of its most frequent filler: the frame's
// frequency when the slot never varies, 0 beyond the run's open slots. Counts are capped as
// results.freq is.
struct MeasureEntry
{
    double dp;
    qint64 corpus_tokens;
    qint32 most[kMeasureSlots];
};

// slot_measures: the extra measures of the rows of slot_results, row for row.
struct SlotMeasureEntry
{
    double freq_pm;
    double dp;
};
