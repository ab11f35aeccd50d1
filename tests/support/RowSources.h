// Rows for the results database's copies, as the working store's walks hand them out: builders for
// one row and a walk over a list of rows.
#pragma once

#include "store/StoreRows.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

ResultRow resultRow(const QByteArray &gram, int freq, int docFreq, const QByteArray &ttr = QByteArray(),
                    const QByteArray &entropy = QByteArray());
SlotResultRow slotRow(int slotId, const QByteArray &gram, int freq, int docFreq);

// Hands out the rows in order, then reports the end; the source owns its copy of the rows.
template <typename Row> std::function<bool(Row &)> walk(const std::vector<Row> &rows)
{
    auto next = std::make_shared<std::size_t>(0);
    return [rows, next](Row &out) {
        if (*next >= rows.size())
            return false;
        out = rows[(*next)++];
        return true;
    };
}

// The same for a braced list of rows: walk({resultRow(...), ...}).
inline ResultRowSource walk(const std::vector<ResultRow> &rows)
{
    return walk<ResultRow>(rows);
}
inline SlotResultRowSource walk(const std::vector<SlotResultRow> &rows)
{
    return walk<SlotResultRow>(rows);
}
