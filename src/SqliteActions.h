// The results database writer: copies the working store's results and slot results into the SQLite
// tables that the result views show, empties the main table at a reset, and exports a table to a
// tab-separated text file.
#pragma once

#include "helpers/RunInputs.h"
#include "helpers/TaskError.h"
#include "store/StoreRows.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <vector>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

class SqliteActions : public QObject
{
    Q_OBJECT
public:
    // query: the main window's shared query on the default connection (main thread). The copies and
    // the export work on a connection of their own to the file databasePath (without it, the file of
    // the settings store at each operation), opened for the operation and closed after it, so they
    // may run on any thread.
    SqliteActions(QSqlQuery &query, const QString &databasePath, QObject *parent = nullptr);
    explicit SqliteActions(QSqlQuery &query, QObject *parent = nullptr);

    // The file the copies and the export open.
    QString databasePath() const;
    // Whether the copies add the extra measure columns (freq_pm, dp, pred_s1 ... pred_s<K>; in the
    // slot tables freq_pm, dp) after the others, from the measures of the rows.
    void setExtraMeasures(bool on) { extraMeasures_ = on; }
    // Whether the copies of the main results add the reference corpus's columns (ref_freq,
    // ref_doc_freq, ref_freq_pm, ll, log_ratio) after all others, from the rows' reference values;
    // the filters' minimum |ll| then applies.
    void setReference(bool on) { reference_ = on; }
    bool reference() const { return reference_; }

    // Every copy and the export return false when they failed; lastError() then gives the kind and
    // the message (a copy: the database's reason; the export: a message for the user naming the
    // file and the reason), errorString() the message alone.
    const TaskError &lastError() const { return error_; }
    QString errorString() const { return error_.message; }

    // Re-creates the table results from the rows (stored order) that pass the filters' minimum
    // frequency and range. One transaction: other connections see the old table until the new one
    // is complete. False when the database reported an error (the first is kept). A full disk or an
    // I/O error ends the copy and keeps the previous table.
    // slotCount is the number of open slots K of the Start that made the rows, so a later change of
    // the panel cannot make the tables disagree with them. Left out, K and the filters are read from
    // the settings store now.
    bool store_ngram_results_in_sqlite(const ResultRowSource &rows, int slotCount, const Filters &filters);
    bool store_ngram_results_in_sqlite(const ResultRowSource &rows, int slotCount);
    bool store_ngram_results_in_sqlite(const ResultRowSource &rows);
    // Re-creates results0 ... results<K-1> from the break-down rows, likewise filtered.
    bool store_slot_results_in_sqlite(const SlotResultRowSource &rows, int slotCount, const Filters &filters);
    bool store_slot_results_in_sqlite(const SlotResultRowSource &rows, int slotCount);
    bool store_slot_results_in_sqlite(const SlotResultRowSource &rows);
    // Empties the table results (its columns stay), on the shared query.
    void delete_results();
    // Writes table, sorted by view.sortKey and cut to view.resultSize ("all" or a row count), to
    // file_name. False when the file could not be written (kind SaveFailed). Without a view: cut to
    // max_results, sorted by the sort key of the settings store now.
    bool save_ngram_results(const QString &file_name, const QString &table, const ViewOptions &view);
    bool save_ngram_results(const QString &file_name, const QString &table, const QString &max_results);
    // Writes tables of the same columns, one after the other under one header, as CSV or an Excel
    // workbook (view.format), each sorted and cut as the view says. False when the file could not be
    // written (kind SaveFailed). A workbook that had no room for every row is a success that
    // saveNote() explains.
    bool save_tables(const QString &file_name, const QStringList &tables, const ViewOptions &view);
    // Writes the rows that store_ngram_results_in_sqlite() would copy into results to file_name as
    // save_ngram_results() would write that table, byte for byte, as tab-separated text: the same
    // filter, values, order (ties in the order the rows came), row limit and text. Without the
    // database, for a process that keeps none (the batch runner without a work folder); the rows
    // are sorted in memory (expectedRows: how many, roughly, if known), and past memoryLimit bytes
    // (0: no limit; more as freedMemory grows, when given) in sorted runs in temporary files in
    // tempFolder (empty: the system's). False
    // (kind SaveFailed) when the file could not be written. Throws StopFlag::Stopped when stopped
    // and std::runtime_error when a temporary file fails; the earlier file then stays.
    bool save_ngram_rows(const QString &file_name, const ResultRowSource &rows, int slotCount, const Filters &filters,
                         const ViewOptions &view, std::size_t expectedRows = 0, std::size_t memoryLimit = 0,
                         const QString &tempFolder = QString(), const std::atomic<std::size_t> *freedMemory = nullptr);
    // What the user should know about the last save that did succeed (empty: nothing).
    QString saveNote() const { return saveNote_; }

    // The steps of the copies, on the connection of the running copy.
    bool create_results_table(QSqlQuery &q, int slotCount);
    static QString prepare_sqlite_results_query_string(int slotCount, bool measures = false, bool reference = false);
    // Whether row passes the filters of a copy (with a reference, its |ll| too).
    bool passes(const ResultRow &row, const Filters &filters) const;
    // The reference values of a row rounded to two decimals as the table keeps them (none without a reference).
    void roundReference(ResultRow &row) const;
    bool store_results_in_sqlite_table(QSqlQuery &insert, const ResultRow &row, int slotCount);
    bool create_slots_table(QSqlQuery &q, int slotIndex);
    static QString prepare_sqlite_slot_results_query_string(int slotIndex, bool measures = false);
    bool store_slot_results_in_sqlite_table(QSqlQuery &insert, const SlotResultRow &row);

    // The columns of the table results of a Start with slotCount open slots.
    QStringList results_columns(int slotCount) const;
    // "ttr_s1, norm_ent_s1, ..., ttr_s<K>, norm_ent_s<K>".
    static QString slot_column_list(int slotCount);
    // The value of one per-slot item: the number rounded to two decimals (a real), or the integer -1
    // for an empty item or one that is no finite decimal number.
    static QVariant slot_value(const QByteArray &item);
    // The values of slots 1..slotCount of a per-slot list split at every single blank; a missing
    // item gives -1.
    static QVector<QVariant> slot_values(const QByteArray &list, int slotCount);
    // The exact value of a double rounded to a multiple of 0.01, an exact tie to the even digit.
    static double round_two_decimals(double value);
    // The same, without printing the value where value * 100 is plainly not near a tie.
    static double round_hundredths(double value);
    // The first count measures of a row, each rounded to two decimals; the rest dropped.
    static void round_measures(std::vector<double> &measures, int count);

    // The settings of a connection to this scratch database: write-ahead log (readers and the writer
    // do not block each other), no syncing. The copies apply it to their own connections; the main
    // window may apply it to the default connection after opening it.
    static void configure_connection(QSqlDatabase &db);
    // Whether the connections made from here on are those of a process that works alone on its
    // database, one step after another (the batch runner): a rollback journal instead of the
    // write-ahead log, which a copy makes as large as the tables it writes, and a page cache of
    // 256 MiB instead of SQLite's 2 MB for reading large tables out of their order (the export
    // through an index). Not for the window, whose views read while a task writes.
    static void setSingleProcess(bool on);

    // The start of a session on the results database (the window's and the batch runner's): drops
    // any table results and creates the empty placeholder with the columns gram, freq, docfreq, ttr,
    // norm_ent. Returns the database's text for each statement that failed; the caller reports them
    // and goes on.
    static QStringList create_placeholder_table(QSqlQuery &query);

    // The sort and the row limit of a select on a results table, shared by the view and the export
    // so that both give the same rows: "alphabetical" sorts by gram ascending, any other key is a
    // column sorted descending; maxResults is a row count, or "all" (or anything else that is not a
    // whole number) for no limit.
    static QString order_and_limit(const QString &sortKey, const QString &maxResults);
    // The key by which a table with these columns can be sorted: sortKey when the table has that
    // column (or for "alphabetical"), "freq" when it has not but has a freq column, else sortKey
    // unchanged. A slot table has no slot statistics, and the main table keeps the columns of the
    // Start it holds; the view and the export fall back alike.
    static QString usable_sort_key(const QStringList &columns, const QString &sortKey);
    // The column names of table, as db sees them now (another connection may have re-created it).
    static QStringList column_names(const QSqlDatabase &db, const QString &table);

    // Prepares the export of a large table sorted by sortKey (see order_and_limit): a table of at
    // least minimumRows rows gets an index on its sort column, so that the export reads the rows in
    // the index's order instead of sorting them all in temporary files as large as the table. The
    // rows come out alike: SQLite's sort keeps rows of equal keys in table order, and the index
    // keeps them in that order as well. False when the index could not be made (the export then
    // sorts as before).
    static bool index_for_export(const QSqlDatabase &db, const QString &table, const QString &sortKey,
                                 qint64 minimumRows);

    // Makes a connection notice the table changes that another connection has committed. Run it
    // before preparing a "select *": Qt's SQLite driver sizes a statement's rows by the column count
    // known when it was prepared, and a table that has since gained columns would overflow them.
    static void reload_schema(const QSqlDatabase &db);

private:
    // Keeps the first error of a copy as its reason; false when the error must end the copy.
    bool noteFailure(const QSqlError &error);
    // Whether a failed statement has ended the copy's transaction (see noteFailure).
    static bool endsCopy(const QSqlError &error);
    // The end of a copy whose commit gave commitError (empty: committed): true when it had no error.
    bool endCopy(const QString &commitError);
    // Keeps the failure of a save to file_name; false.
    bool saveFailure(const QString &file_name, const QString &reason);

    QSqlQuery &query;
    QString databasePath_;
    bool extraMeasures_ = false;
    bool reference_ = false;
    TaskError error_;
    QString saveNote_;
};
