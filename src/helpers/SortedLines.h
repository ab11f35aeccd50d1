// The lines of a saved table, sorted by one value within a memory budget. Lines gather in memory;
// when they pass the budget they are sorted and kept in a temporary file as a sorted run (zstd
// blocks), and writing merges the runs and the lines still in memory as a stream. Equal values
// keep the order the lines came in.
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class SortedLines
{
public:
    enum class Order {
        TextAscending,   // by the line's first field (its bytes), ascending
        TextDescending,  // the same, descending
        NumberDescending // by the value given, descending, NaN after every number
    };

    // memoryLimit: bytes of lines held before they go to a run (0: no limit); freed, when given,
    // adds to it what another part of the run has given back so far (read as lines come in; it
    // must outlive the adding). Runs go into tempFolder and are removed with the object.
    SortedLines(Order order, std::size_t memoryLimit, const QString &tempFolder,
                const std::atomic<std::size_t> *freed = nullptr);
    ~SortedLines();
    SortedLines(const SortedLines &) = delete;
    SortedLines &operator=(const SortedLines &) = delete;

    void reserve(std::size_t lines);
    // Adds a line (without its line end) whose first field is its first fieldSize bytes. Throws
    // std::runtime_error when a run cannot be written.
    void add(const char *line, std::size_t size, std::size_t fieldSize, double value);
    std::size_t count() const { return count_; }
    std::size_t spilledRuns() const { return runsWritten_; }

    // Hands at most wanted lines to write in order; stops early and returns false when write does.
    // Throws std::runtime_error when a run cannot be read, and what write throws.
    bool writeInOrder(std::size_t wanted, const std::function<bool(std::string_view line)> &write);

private:
    // A line in memory; its sequence is firstSequence_ and its place among the lines in memory.
    struct Line
    {
        std::size_t offset; // in blocks of kBlock bytes
        quint32 size;
        quint32 fieldSize;
        double value;
    };
    // A line wherever it is kept: its text, first field, value and sequence.
    struct View
    {
        std::string_view text;
        std::size_t fieldSize = 0;
        double value = 0;
        quint64 sequence = 0;
    };
    class Run;
    struct Source;

    bool before(const View &a, const View &b) const;
    // Sorts the lines in memory from sortedLines_ on as one more sorted piece.
    void sortPiece();
    // The places of the lines in memory in order: the last piece sorted, and the pieces merged.
    std::vector<std::size_t> memoryOrder();
    View memoryView(std::size_t index) const;
    std::size_t bytes() const;
    void spill();
    // Merges every run into one, so that the files open at once stay few.
    void mergeRuns();
    // Merges sources, handing each line to take until it returns false.
    bool merge(std::vector<Source> &sources, const std::function<bool(const View &)> &take);
    void clearMemory();

    static constexpr std::size_t kBlock = std::size_t(32) << 20;
    // What a line in memory holds besides its text: itself, and its place in a sorted piece.
    static constexpr std::size_t kLineBytes = sizeof(Line) + sizeof(std::pair<double, quint32>);
    // Lines in memory are sorted in pieces as they come (while the caller, which is often waiting
    // on its rows, goes on), so that only a merge of the pieces is left at the end: pieces of this
    // many lines, or a sixteenth of what a small budget holds.
    static constexpr std::size_t kSortedPiece = std::size_t(1) << 16;
    static constexpr std::size_t kMaxRuns = 64;

    Order order_;
    std::size_t memoryLimit_;
    QString tempFolder_;
    const std::atomic<std::size_t> *freed_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t textBytes_ = 0;
    std::vector<Line> lines_;
    quint64 firstSequence_ = 0;
    // The lines in memory up to sortedLines_ in sorted pieces of kSortedPiece: their values beside
    // their places for NumberDescending, their places for the text orders.
    std::size_t pieceLines_;
    std::size_t sortedLines_ = 0;
    std::vector<std::pair<double, quint32>> keyed_;
    std::vector<quint32> placed_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::size_t count_ = 0;
    std::size_t runsWritten_ = 0;
};
