// The dispersion table (see Dispersion.h).
#include "engine/Dispersion.h"

#include "SqliteActions.h"
#include "engine/Concordance.h"
#include "engine/ExtraMeasures.h"
#include "helpers/PlainText.h"

std::vector<DispersionRow> Dispersion::rows(int fileCount, const std::vector<qint64> &hits,
                                            const std::vector<qint64> &tokens)
{
    std::vector<DispersionRow> rows(std::size_t(std::max(0, fileCount)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].hits = i < hits.size() ? hits[i] : 0;
        rows[i].tokens = i < tokens.size() ? tokens[i] : 0;
    }
    return rows;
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
