// Where a frame occurs: its hits in each corpus file beside the file's size in word tokens, as the
// dispersion table and plot show them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

struct DispersionRow
{
    qint64 tokens = 0; // the file's word tokens, line-end tokens left out
    qint64 hits = 0;   // the lines of the query's concordance in the file
};

class Dispersion
{
public:
    // The rows of files in corpus order from the hits per file id and the tokens per file id (a
    // file missing from either has none).
    static std::vector<DispersionRow> rows(int fileCount, const std::vector<qint64> &hits,
                                           const std::vector<qint64> &tokens);
    // Hits per million of the file's tokens, rounded to two decimals as the results' freq_pm (0 for
    // a file without tokens).
    static double perMillion(const DispersionRow &row);
    // The table as a saved file holds it: tab-separated UTF-8, one header line, file the path.
    static QByteArray tsvHeader();
    static QByteArray tsvRow(const QString &file, const DispersionRow &row);
};
