// The lines of a saved table, sorted by one value within a memory budget. Lines gather in memory;
// when they pass the budget they are sorted and kept in a temporary file as a sorted run (zstd
// blocks), and writing merges the runs and the lines still in memory as a stream. Equal values
// keep the order the lines came in.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class SortedLines
{
public:
    enum class Order {
        TextAscending,   // by the line's first field (its bytes), ascending
        TextDescending,  // the same, descending
        NumberDescending // by the value given, descending, NaN after every number
    };

    // memoryLimit: bytes of lines held before they go to a run (0: no limit). Runs go into
    // tempFolder and are removed with the object.
    SortedLines(Order order, std::size_t memoryLimit, const QString &tempFolder);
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
    struct Line
    {
        std::size_t offset; // in blocks of kBlock bytes
        quint32 size;
        quint32 fieldSize;
        double value;
        quint64 sequence; // the order it came in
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
    std::vector<std::size_t> memoryOrder() const;
    View memoryView(std::size_t index) const;
    std::size_t bytes() const;
    void spill();
    // Merges every run into one, so that the files open at once stay few.
    void mergeRuns();
    // Merges sources, handing each line to take until it returns false.
    bool merge(std::vector<Source> &sources, const std::function<bool(const View &)> &take);
    void clearMemory();

    static constexpr std::size_t kBlock = std::size_t(32) << 20;
    static constexpr std::size_t kMaxRuns = 64;

    Order order_;
    std::size_t memoryLimit_;
    QString tempFolder_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t textBytes_ = 0;
    std::vector<Line> lines_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::size_t count_ = 0;
    std::size_t runsWritten_ = 0;
};
