// The cut-off table (see CutOffs.h).
#include "engine/CutOffs.h"

#include <algorithm>

namespace {

// std::unique drops only neighbouring repeats, so the values have to be sorted first.
void sortUnique(std::vector<qint64> &values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

} // namespace

// Both minimums are raised to at least 1. The run's own range joins the fixed ones and merges with
// an equal one: 5 leaves 1, 2, 5, 10, while 3 gives 1, 2, 3, 5, 10.
CutOffs::CutOffs(qint64 runMinFreq, qint64 runMinRange)
    : runMinFreq_(std::max<qint64>(1, runMinFreq)), ranges_{1, 2, 5, 10, std::max<qint64>(1, runMinRange)}
{
    sortUnique(ranges_);
}

void CutOffs::add(qint64 freq, qint64 range)
{
    std::vector<qint64> &kept = byFreq_[freq];
    kept.resize(ranges_.size(), 0);
    // The ranges ascend, so the loop can stop at the first one above the frame's range. With 1, 2,
    // 5, 10, a frame of range 6 raises the first three counts.
    for (std::size_t r = 0; r < ranges_.size() && ranges_[r] <= range; ++r)
        ++kept[r];
}

std::vector<qint64> CutOffs::minFreqs() const
{
    const qint64 largest = byFreq_.empty() ? 1 : std::max<qint64>(1, byFreq_.rbegin()->first);
    std::vector<qint64> freqs{runMinFreq_};
    // A ladder that reads evenly on the log scale of the chart.
    for (qint64 power = 1; power <= largest; power *= 10) {
        // With a largest frequency of 40 the steps are 1, 2, 3, 5, 10, 20, 30. The run's own
        // minimum is listed even when it lies above the largest.
        for (qint64 step : {1, 2, 3, 5}) {
            if (step * power <= largest)
                freqs.push_back(step * power);
        }
    }
    sortUnique(freqs);
    return freqs;
}

std::vector<CutOffRow> CutOffs::table() const
{
    const std::vector<qint64> freqs = minFreqs();
    std::vector<CutOffRow> rows;
    rows.reserve(ranges_.size() * freqs.size());
    for (std::size_t r = 0; r < ranges_.size(); ++r) {
        // From the largest minimum down, the frames of each freq at or above it added once.
        std::vector<qint64> frames(freqs.size(), 0);
        auto next = byFreq_.rbegin();
        qint64 kept = 0;
        // The position in byFreq_ and the sum carry over from one minimum to the next. With 2
        // frames at frequency 7 and 4 at 3, the minimum 5 gets 2 and the minimum 3 gets 6.
        for (std::size_t i = freqs.size(); i-- > 0;) {
            for (; next != byFreq_.rend() && next->first >= freqs[i]; ++next)
                kept += next->second[r];
            frames[i] = kept;
        }
        for (std::size_t i = 0; i < freqs.size(); ++i)
            rows.push_back(CutOffRow{freqs[i], ranges_[r], frames[i]});
    }
    return rows;
}

QByteArray CutOffs::tsvHeader()
{
    return QByteArrayLiteral("min_freq\tmin_range\tframes\n");
}

QByteArray CutOffs::tsvRow(const CutOffRow &row)
{
    QByteArray out = QByteArray::number(row.minFreq);
    out += '\t';
    out += QByteArray::number(row.minRange);
    out += '\t';
    out += QByteArray::number(row.frames);
    out += '\n';
    return out;
}
