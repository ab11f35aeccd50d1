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
    // Where each hit starts: the number of the file's word tokens before it, ascending.
    std::vector<qint64> positions;
};

class Dispersion
{
public:
    // The rows of fileCount files in corpus order, in one pass over the corpus table (file id and
    // whether the token is a line end, row by row): each file's word tokens, and the hits that start
    // at hitRows (rows of the table, in any order) with their word positions.
    class Counter
    {
    public:
        Counter(int fileCount, std::vector<qint64> hitRows);
        void add(qint32 fileId, bool lineEnd); // the table's next row
        std::vector<DispersionRow> take() { return std::move(rows_); }

    private:
        std::vector<DispersionRow> rows_;
        std::vector<qint64> hitRows_; // ascending
        std::size_t nextHit_ = 0;
        qint64 row_ = 0;
    };
    // Hits per million of the file's tokens, rounded to two decimals as the results' freq_pm (0 for
    // a file without tokens).
    static double perMillion(const DispersionRow &row);
    // The table as a saved file holds it: tab-separated UTF-8, one header line, file the path.
    static QByteArray tsvHeader();
    static QByteArray tsvRow(const QString &file, const DispersionRow &row);
};
