// The dispersion table (see Dispersion.h).
#include "engine/Dispersion.h"

#include "SqliteActions.h"
#include "engine/Concordance.h"
#include "engine/ExtraMeasures.h"
#include "helpers/PlainText.h"

#include <algorithm>

// Collects, in one pass over the corpus rows, each file's word tokens and where its hits start,
// then turns those counts into table lines. Hit rows are sorted first because add() moves a single
// cursor through them, and rows must arrive in table order, since add() numbers them itself.
Dispersion::Counter::Counter(int fileCount, std::vector<qint64> hitRows)
    : rows_(std::size_t(std::max(0, fileCount))), hitRows_(std::move(hitRows))
{
    std::sort(hitRows_.begin(), hitRows_.end());
}

void Dispersion::Counter::add(qint32 fileId, bool lineEnd)
{
    const qint64 row = row_++;
    if (fileId < 0 || std::size_t(fileId) >= rows_.size())
        return;
    DispersionRow &file = rows_[std::size_t(fileId)];
    // Passes over hits on rows skipped for an invalid file id; a row listed twice counts as two
    // hits.
    for (; nextHit_ < hitRows_.size() && hitRows_[nextHit_] <= row; ++nextHit_) {
        if (hitRows_[nextHit_] == row) {
            ++file.hits;
            // Taken before this row's token is counted, so a hit on the file's first word has
            // position 0.
            file.positions.push_back(file.tokens);
        }
    }
    if (!lineEnd)
        ++file.tokens;
}

double Dispersion::perMillion(const DispersionRow &row)
{
    return SqliteActions::round_two_decimals(ExtraMeasures::perMillion(row.hits, row.tokens));
}

QByteArray Dispersion::tsvHeader()
{
    return QByteArrayLiteral("file\ttokens\thits\tfreq_pm\n");
}

QByteArray Dispersion::tsvRow(const QString &file, const DispersionRow &row)
{
    QByteArray out = Concordance::flattened(file).toUtf8();
    out += '\t' + QByteArray::number(row.tokens) + '\t' + QByteArray::number(row.hits) + '\t';
    PlainText::appendReal(out, perMillion(row));
    out += '\n';
    return out;
}
