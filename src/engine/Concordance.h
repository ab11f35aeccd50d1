// The concordance of a frame: every occurrence that the frame engine counts for a frame text (or for
// a frame with fillers put in some of its slots) under the same run options, in file order, with
// the original text around it read from the corpus files, or rebuilt from the stored tokens where a
// file changed or went away after indexing.
#pragma once

#include "helpers/RunInputs.h"
#include "helpers/TaskError.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

struct ConcordanceLine
{
    qint32 fileId = 0;
    qint64 line = 0; // 1-based, of the first token
    QString left;
    QString match;
    QString right;
    // What the lines sort by: L1, L2, L3, R1, R2, R3 (the tokens as the corpus table holds them,
    // empty at a file's edge), then the fillers of the query's open slots.
    QStringList words;
    qint64 row = 0; // the corpus table's row of the first token
};

class Concordance
{
public:
    static constexpr int kDefaultContext = 60;
    // The lines are handed over this many at a time, so that a view fills while the search goes on.
    static constexpr int kBatchLines = 2000;

    // run: the options the results were counted with; files: the corpus list that was indexed.
    Concordance(const RunOptions &run, const QStringList &files);

    // The words of a query, split where frame texts join their tokens.
    QStringList queryWords(const QString &query) const;
    // Why the query cannot be asked of this run, or the empty text: more words than the longest
    // frame or fewer than the shortest (the two named as given), more open slots ("*") than the
    // run opens, or open slots where no slot set of the run has them (the edges with inner slots
    // only, a frame too short for the run's open slots). A query is checked as normalisedQuery
    // gives it.
    QString queryProblem(const QString &query, const QString &longest = QStringLiteral("the longest frame"),
                         const QString &shortest = QStringLiteral("the shortest frame")) const;

    // A query as the corpus was indexed: blanks around and between the words dropped (the words
    // joined by joining), and the words lower-cased and their digits replaced as indexing does
    // them; the open slots ("*") stay as they are. The window and the batch runner ask with it.
    static QString normalisedQuery(const QString &query, const IndexingOptions &indexing, const QString &joining);

    // Finds the lines of query with contexts of up to context characters and hands them to sink in
    // file order, a batch at a time. False when the working store could not be read (lastError()).
    using Sink = std::function<void(QVector<ConcordanceLine> &&lines)>;
    bool find(const QString &query, int context, const Sink &sink);

    const TaskError &lastError() const { return error_; }
    // The files whose lines were built from the stored tokens: changed (size or modification
    // time) or gone since indexing.
    const QStringList &rebuiltFiles() const { return rebuilt_; }
    // What to tell the user about them (empty when there are none).
    QString rebuiltNote() const;

    // The sort keys of a query with openSlots open slots: "file order", "L1" ... "R3", "slot 1" ...
    static QStringList sortKeyNames(int openSlots);
    // The display order of lines by the key at index key of sortKeyNames: ascending by that word,
    // ties (and key 0) in file order.
    static std::vector<int> sortOrder(const QVector<ConcordanceLine> &lines, int key);
    // The lines as a saved file holds them: tab-separated UTF-8, one header line, file the path.
    // Tabs and every kind of line or paragraph end in a field show as one blank, so that each line
    // is one row of five fields.
    static QByteArray tsvHeader();
    static QByteArray tsvRow(const ConcordanceLine &line, const QString &file);
    // The header and the fields of a line as a table's cells: the columns of tsvHeader.
    static QStringList columns();
    static QStringList fields(const ConcordanceLine &line, const QString &file);
    // text with tabs, CR LF, CR, LF, VT, FF, NEL, U+2028 and U+2029 each shown as one blank.
    static QString flattened(QString text);

    // The number of open slots ("*") a query shows.
    static int slotCount(const QString &query);

private:
    class Search;

    RunOptions run_;
    QStringList files_;
    TaskError error_;
    QStringList rebuilt_;
};
