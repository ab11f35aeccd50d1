// How many frames each pair of minimums keeps: the numbers behind the choice of a minimum
// frequency and a minimum range, counted in one pass over the rows of a Start.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <vector>

struct CutOffRow
{
    qint64 minFreq = 1;
    qint64 minRange = 1;
    qint64 frames = 0; // the frames with freq >= minFreq and doc_freq >= minRange
};

class CutOffs
{
public:
    // runMinFreq, runMinRange: the run's own minimums, which join the usual ones below.
    CutOffs(qint64 runMinFreq, qint64 runMinRange);

    // Counts one frame of the results.
    void add(qint64 freq, qint64 range);

    // The minimum ranges: 1, 2, 5, 10 and the run's, ascending, each once.
    const std::vector<qint64> &minRanges() const { return ranges_; }
    // The minimum frequencies: 1, 2, 3, 5, 10, 20, 30, 50, ... (1, 2, 3 and 5 times a power of
    // ten) up to the largest freq counted, and the run's, ascending, each once.
    std::vector<qint64> minFreqs() const;
    // Every minimum range with every minimum frequency, by range and then by frequency.
    std::vector<CutOffRow> table() const;

    static QByteArray tsvHeader();
    static QByteArray tsvRow(const CutOffRow &row);

private:
    qint64 runMinFreq_;
    std::vector<qint64> ranges_;
    // freq -> per minimum range (in the order of ranges_), the frames of that freq it keeps.
    std::map<qint64, std::vector<qint64>> byFreq_;
};
