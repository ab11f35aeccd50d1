// The results database writer (see SqliteActions.h).
#include "SqliteActions.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "engine/ExtraMeasures.h"
#include "engine/HandOff.h"
#include "engine/Keyness.h"
#include "helpers/AtomicSave.h"
#include "helpers/HDF5_io.h"
#include "helpers/PlainText.h"
#include "helpers/ReportSink.h"
#include "helpers/SortedLines.h"
#include "helpers/SqliteNative.h"
#include "helpers/StopFlag.h"
#include "helpers/TableExport.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Reports go to the report channel, one line each, as soon as they happen.
void report(const QString &line)
{
    ReportSink::line(line);
}

void reportError(const char *words, const QSqlError &error)
{
    report(QString::fromLatin1(words));
    report(error.text());
}

void reportError(const char *words, const QSqlQuery &q)
{
    reportError(words, q.lastError());
}

#ifdef Q_OS_WIN
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// A connection of the running operation's own to the results database. A Qt SQL connection may
// only be used by the thread that opened it, and the copies run on the worker thread while the
// main thread keeps the default connection for the views.
class TaskConnection
{
public:
    explicit TaskConnection(const QString &path)
    {
        static QAtomicInteger<quint64> counter;
        name_ = QStringLiteral("quorvel_task_%1").arg(counter.fetchAndAddRelaxed(1));
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (db_.open()) {
            SqliteActions::configure_connection(db_);
            interruptOnStop(db_);
        } else
            report(QStringLiteral("cannot open the db") + QLatin1Char('\n') + db_.lastError().text());
    }
    ~TaskConnection()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    TaskConnection(const TaskConnection &) = delete;
    TaskConnection &operator=(const TaskConnection &) = delete;

    bool isOpen() const { return db_.isOpen(); }
    const QSqlDatabase &db() const { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// A running copy's transaction: committed by commit(), rolled back if the copy ends otherwise (a
// walker that throws), so no copy leaves its transaction open.
class CopyTransaction
{
public:
    explicit CopyTransaction(const QSqlDatabase &db) : q_(db)
    {
        q_.exec(QStringLiteral("begin")); // its result is not examined
    }
    ~CopyTransaction()
    {
        if (!done_)
            q_.exec(QStringLiteral("rollback"));
    }
    // The empty text, or the database's reason when the commit failed (the copy is then undone).
    QString commit()
    {
        done_ = true;
        if (!q_.exec(QStringLiteral("commit"))) {
            reportError("error commiting", q_);
            const QString reason = q_.lastError().text();
            // A commit that failed leaves the transaction open: end it.
            q_.exec(QStringLiteral("rollback"));
            return reason;
        }
        return QString();
    }

private:
    QSqlQuery q_;
    bool done_ = false;
};

// A CREATE TABLE (marks false) or INSERT (marks true) statement on a results table with more
// columns after its others.
QString withColumns(QString statement, const QStringList &columns, bool marks)
{
    if (marks)
        statement.insert(statement.lastIndexOf(QLatin1Char(')')), QStringLiteral(",?").repeated(columns.size()));
    const int end = marks ? statement.indexOf(QLatin1Char(')')) : statement.lastIndexOf(QLatin1Char(')'));
    return statement.insert(end, QStringLiteral(", ") + columns.join(QStringLiteral(", ")));
}

// The reference corpus's columns of a break-down table.
QStringList kSlotReferenceColumns()
{
    return {QStringLiteral("ref_freq"), QStringLiteral("ref_doc_freq")};
}

int slotCountSetting()
{
    bool ok = false;
    const int value = Settings::Controllers().integer(SettingsKeys::kSlotSize, &ok);
    return ok ? std::max(0, value) : 0;
}

} // namespace

SqliteActions::SqliteActions(QSqlQuery &query_, const QString &databasePath, QObject *parent)
    : QObject(parent), query(query_), databasePath_(databasePath)
{}

SqliteActions::SqliteActions(QSqlQuery &query_, QObject *parent) : SqliteActions(query_, QString(), parent) {}

QString SqliteActions::databasePath() const
{
    return databasePath_.isEmpty() ? Settings::General().text(SettingsKeys::kSqliteDb) : databasePath_;
}

namespace {
std::atomic<bool> singleProcess{false};
} // namespace

void SqliteActions::configure_connection(QSqlDatabase &db)
{
    QSqlQuery q(db);
    const bool alone = singleProcess.load();
    q.exec(alone ? QStringLiteral("PRAGMA journal_mode=DELETE") : QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    if (alone)
        q.exec(QStringLiteral("PRAGMA cache_size=-262144"));
}

void SqliteActions::setSingleProcess(bool on)
{
    singleProcess.store(on);
}

bool SqliteActions::index_for_export(const QSqlDatabase &db, const QString &table, const QString &sortKey,
                                     qint64 minimumRows)
{
    const QStringList columns = column_names(db, table);
    const QString key = usable_sort_key(columns, sortKey);
    const bool alphabetical = key == QLatin1String("alphabetical");
    const QString column = alphabetical ? QStringLiteral("gram") : key;
    if (!columns.contains(column))
        return false;
    QSqlQuery q(db);
    // The largest rowid is the row count of a table that rows are only appended to, without a scan.
    if (!q.exec(QStringLiteral("SELECT max(rowid) FROM \"%1\"").arg(table)) || !q.next())
        return false;
    if (q.value(0).toLongLong() < minimumRows)
        return true;
    q.finish();
    // Entries of equal keys stand in rowid order, as the sort leaves them: the index's own order
    // is the export's order.
    return q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1_export_order\" ON \"%1\" (\"%2\" %3)")
                      .arg(table, column, alphabetical ? QStringLiteral("ASC") : QStringLiteral("DESC")));
}

void SqliteActions::reload_schema(const QSqlDatabase &db)
{
    // Any statement that reads the database checks the schema cookie and, when another connection
    // has changed the schema, reloads it before it runs.
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

QString SqliteActions::slot_column_list(int slotCount)
{
    QStringList columns;
    for (int k = 1; k <= slotCount; ++k)
        columns.append(QStringLiteral("ttr_s%1, norm_ent_s%1").arg(k));
    return columns.join(QStringLiteral(", "));
}

double SqliteActions::round_two_decimals(double value)
{
    // to_chars prints the exact value, rounded to two decimals with ties to even; reading the
    // printed text back gives the double nearest to that decimal.
    char buffer[400];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (printed.ec != std::errc())
        return value;
    double rounded = value;
    std::from_chars(buffer, printed.ptr, rounded);
    return rounded;
}

QVariant SqliteActions::slot_value(const QByteArray &item)
{
    const QVariant missing(-1);
    const char *first = item.constData();
    const char *last = first + item.size();
    // from_chars takes no plus sign; a number may still carry one.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    if (first == last)
        return missing;
    double value = 0;
    const auto parsed = std::from_chars(first, last, value, std::chars_format::general);
    if (parsed.ec != std::errc() || parsed.ptr != last || !std::isfinite(value))
        return missing;
    return QVariant(round_hundredths(value));
}

QVector<QVariant> SqliteActions::slot_values(const QByteArray &list, int slotCount)
{
    QVector<QVariant> values;
    values.reserve(slotCount);
    int start = 0;
    for (int k = 0; k < slotCount; ++k) {
        if (start > list.size()) {
            values.append(QVariant(-1));
            continue;
        }
        int end = list.indexOf(' ', start);
        if (end < 0)
            end = list.size();
        values.append(slot_value(QByteArray::fromRawData(list.constData() + start, end - start)));
        start = end + 1;
    }
    return values;
}

bool SqliteActions::create_results_table(QSqlQuery &q, int slotCount)
{
    q.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QStringLiteral("results")));
    const QString statement =
        slotCount >= 1 ? QStringLiteral("CREATE TABLE %1 (gram, freq, doc_freq, %2)")
                             .arg(QStringLiteral("results"), slot_column_list(slotCount))
                       : QStringLiteral("CREATE TABLE %1 (gram, freq, doc_freq)").arg(QStringLiteral("results"));
    QStringList added;
    if (extraMeasures_)
        added << ExtraMeasures::resultColumns(slotCount);
    if (reference_)
        added << Keyness::resultColumns();
    if (!q.exec(added.isEmpty() ? statement : withColumns(statement, added, false))) {
        report(q.lastError().text());
        return false;
    }
    return true;
}

QString SqliteActions::prepare_sqlite_results_query_string(int slotCount, bool measures, bool reference)
{
    if (reference)
        return withColumns(prepare_sqlite_results_query_string(slotCount, measures), Keyness::resultColumns(), true);
    if (measures)
        return withColumns(prepare_sqlite_results_query_string(slotCount), ExtraMeasures::resultColumns(slotCount),
                           true);
    if (slotCount < 1)
        return QStringLiteral("INSERT INTO results (gram, freq, doc_freq) VALUES (?,?,?)");
    QStringList marks;
    for (int k = 0; k < slotCount; ++k)
        marks.append(QStringLiteral("?,?"));
    return QStringLiteral("INSERT INTO results (gram, freq, doc_freq, %1) VALUES (?,?,?,%2)")
        .arg(slot_column_list(slotCount), marks.join(QLatin1Char(',')));
}

double SqliteActions::round_hundredths(double value)
{
    // Far from a tie, the hundredths nearest to value*100 are those of the exact value, and
    // dividing them by 100 gives the same double as reading their decimal text back; near a tie,
    // and for large values, the exact rounding decides.
    const double hundredths = value * 100.0;
    const double nearest = std::nearbyint(hundredths);
    if (std::fabs(hundredths) < 1e9 && std::fabs(std::fabs(hundredths - nearest) - 0.5) > 1e-6)
        return nearest / 100.0;
    return round_two_decimals(value);
}

void SqliteActions::round_measures(std::vector<double> &measures, int count)
{
    if (measures.size() > std::size_t(std::max(0, count)))
        measures.resize(std::size_t(std::max(0, count)));
    for (double &value : measures)
        value = round_hundredths(value);
}

bool SqliteActions::store_results_in_sqlite_table(QSqlQuery &insert, const ResultRow &row, int slotCount)
{
    insert.bindValue(0, QString::fromUtf8(row.gram));
    insert.bindValue(1, int(row.freq));
    insert.bindValue(2, int(row.doc_freq));
    const QVector<QVariant> ttr = slot_values(row.ttr, slotCount);
    const QVector<QVariant> entropy = slot_values(row.entropy, slotCount);
    for (int k = 0; k < slotCount; ++k) {
        insert.bindValue(3 + 2 * k, ttr.at(k));
        insert.bindValue(4 + 2 * k, entropy.at(k));
    }
    for (std::size_t i = 0; i < row.measures.size(); ++i)
        insert.bindValue(3 + 2 * slotCount + int(i), row.measures[i]);
    if (row.hasReference) {
        const int first = 3 + 2 * slotCount + int(row.measures.size());
        const ReferenceValues &r = row.reference;
        insert.bindValue(first, r.freq);
        insert.bindValue(first + 1, r.docFreq);
        insert.bindValue(first + 2, r.perMillion);
        insert.bindValue(first + 3, r.ll);
        insert.bindValue(first + 4, r.logRatio);
    }
    if (!insert.exec()) {
        reportError("error inserting into results", insert);
        return false;
    }
    return true;
}

bool SqliteActions::create_slots_table(QSqlQuery &q, int slotIndex)
{
    q.exec(QStringLiteral("DROP TABLE IF EXISTS results%1").arg(slotIndex));
    QString statement = QStringLiteral("CREATE TABLE results%1 (slot, gram, freq, doc_freq)").arg(slotIndex);
    if (extraMeasures_)
        statement = withColumns(statement, ExtraMeasures::slotColumns(), false);
    if (reference_)
        statement = withColumns(statement, kSlotReferenceColumns(), false);
    if (!q.exec(statement)) {
        report(q.lastError().text());
        return false;
    }
    return true;
}

QString SqliteActions::prepare_sqlite_slot_results_query_string(int slotIndex, bool measures)
{
    const QString statement =
        QStringLiteral("INSERT INTO results%1 (slot, gram, freq, doc_freq) VALUES (?,?,?,?)").arg(slotIndex);
    return measures ? withColumns(statement, ExtraMeasures::slotColumns(), true) : statement;
}

bool SqliteActions::store_slot_results_in_sqlite_table(QSqlQuery &insert, const SlotResultRow &row)
{
    insert.bindValue(0, int(row.slot_id) + 1);
    insert.bindValue(1, QString::fromUtf8(row.gram));
    insert.bindValue(2, int(row.freq));
    insert.bindValue(3, int(row.doc_freq));
    for (std::size_t i = 0; i < row.measures.size(); ++i)
        insert.bindValue(4 + int(i), row.measures[i]);
    if (row.hasReference) {
        insert.bindValue(4 + int(row.measures.size()), row.refFreq);
        insert.bindValue(5 + int(row.measures.size()), row.refDocFreq);
    }
    if (!insert.exec()) {
        reportError("error inserting into results", insert);
        return false;
    }
    return true;
}

bool SqliteActions::store_ngram_results_in_sqlite(const ResultRowSource &rows)
{
    return store_ngram_results_in_sqlite(rows, slotCountSetting());
}

bool SqliteActions::store_ngram_results_in_sqlite(const ResultRowSource &rows, int slotCount)
{
    return store_ngram_results_in_sqlite(rows, slotCount, Filters::read());
}

bool SqliteActions::store_ngram_results_in_sqlite(const ResultRowSource &rows, int slotCount, const Filters &filters)
{
    slotCount = std::max(0, slotCount);
    const int minFreq = filters.minFreq;
    const int minRange = filters.minRange;

    error_ = TaskError();
    TaskConnection connection(databasePath());
    if (!connection.isOpen()) {
        noteFailure(connection.db().lastError());
        return false;
    }
    // The whole replacement, drop and create included, is one transaction, so a reader never sees
    // the table missing or half filled, and a failed walk leaves the previous table in place.
    CopyTransaction transaction(connection.db());
    QSqlQuery q(connection.db());
    if (!create_results_table(q, slotCount) && !noteFailure(q.lastError()))
        return false;

    QSqlQuery insert(connection.db());
    if (!insert.prepare(prepare_sqlite_results_query_string(slotCount, extraMeasures_, reference_))) {
        reportError("error preparing data into results", insert);
        if (!noteFailure(insert.lastError()))
            return false;
    }

    // The same statement once more on SQLite's own interface, for speed; where it cannot be had,
    // the rows go through Qt's statement.
    NativeInsert native(connection.db(), prepare_sqlite_results_query_string(slotCount, extraMeasures_, reference_));
    const int measureCount = extraMeasures_ ? int(ExtraMeasures::resultColumns(slotCount).size()) : 0;
    const auto wanted = [&](ResultRow &row) {
        StopFlag::throwIfStopped(); // the transaction is rolled back; the previous table stays
        if (row.freq < minFreq || row.doc_freq < minRange || !passes(row, filters))
            return false;
        round_measures(row.measures, measureCount);
        roundReference(row);
        return true;
    };
    ResultRow row;
    if (!native.isReady()) {
        while (rows(row)) {
            if (wanted(row) && !store_results_in_sqlite_table(insert, row, slotCount) &&
                !noteFailure(insert.lastError()))
                return false; // the transaction is rolled back; the previous table stays
        }
        return endCopy(transaction.commit());
    }

    // The rows are read on this thread (a working store's reads stay on their thread) and inserted
    // on a second one, which is the only one to use the connection meanwhile. The failures of
    // inserts are reported here once the inserting has ended. A stop interrupts the statement that
    // runs: it ends the copy, not just that row.
    const auto stopped = [stop = StopFlag::current()] { return stop && stop->requested(); };
    HandOff<ResultRow> handOff;
    std::vector<QSqlError> failures;
    std::thread inserting([&, stop = StopFlag::current()] {
        const StopFlag::Scope scope(stop);
        try {
            ResultRow next;
            while (handOff.pop(next)) {
                if (!native.insert(next, slot_values(next.ttr, slotCount), slot_values(next.entropy, slotCount))) {
                    if (stopped()) {
                        handOff.abandon();
                        return;
                    }
                    failures.push_back(native.error());
                    if (endsCopy(failures.back())) {
                        handOff.abandon();
                        return;
                    }
                }
            }
        } catch (const HandOff<ResultRow>::Abandoned &) {
        }
    });
    {
        const auto joined = qScopeGuard([&] {
            handOff.abandon();
            inserting.join();
        });
        try {
            while (rows(row)) {
                if (wanted(row))
                    handOff.push(std::move(row));
            }
            handOff.close();
        } catch (const HandOff<ResultRow>::Abandoned &) {
            // the inserting ended on a failure that ends the copy, or on a stop
        }
    }
    if (stopped())
        throw StopFlag::Stopped(); // the transaction is rolled back; the previous table stays
    for (const QSqlError &failure : failures) {
        reportError("error inserting into results", failure);
        if (!noteFailure(failure))
            return false;
    }
    return endCopy(transaction.commit());
}

bool SqliteActions::store_slot_results_in_sqlite(const SlotResultRowSource &rows)
{
    return store_slot_results_in_sqlite(rows, slotCountSetting());
}

bool SqliteActions::store_slot_results_in_sqlite(const SlotResultRowSource &rows, int slotCount)
{
    return store_slot_results_in_sqlite(rows, slotCount, Filters::read());
}

bool SqliteActions::store_slot_results_in_sqlite(const SlotResultRowSource &rows, int slotCount, const Filters &filters)
{
    slotCount = std::max(0, slotCount);
    const int minFreq = filters.minFreq;
    const int minRange = filters.minRange;
    error_ = TaskError();
    if (slotCount == 0)
        return true;

    TaskConnection connection(databasePath());
    if (!connection.isOpen()) {
        noteFailure(connection.db().lastError());
        return false;
    }
    CopyTransaction transaction(connection.db());
    QSqlQuery q(connection.db());
    // One prepared insert per slot table; the rows are then walked once and each goes to the table
    // of its slot, in stored order (the walker cannot be rewound).
    std::vector<std::unique_ptr<QSqlQuery>> inserts;
    for (int s = 0; s < slotCount; ++s) {
        if (!create_slots_table(q, s) && !noteFailure(q.lastError()))
            return false;
        inserts.push_back(std::make_unique<QSqlQuery>(connection.db()));
        QString statement = prepare_sqlite_slot_results_query_string(s, extraMeasures_);
        if (reference_)
            statement = withColumns(statement, kSlotReferenceColumns(), true);
        if (!inserts.back()->prepare(statement)) {
            reportError("error preparing data into slot results", *inserts.back());
            if (!noteFailure(inserts.back()->lastError()))
                return false;
        }
    }

    SlotResultRow row;
    while (rows(row)) {
        StopFlag::throwIfStopped();
        if (row.slot_id < 0 || row.slot_id >= slotCount)
            continue;
        if (row.freq < minFreq || row.doc_freq < minRange)
            continue;
        round_measures(row.measures, extraMeasures_ ? int(ExtraMeasures::slotColumns().size()) : 0);
        row.hasReference = reference_;
        QSqlQuery &insert = *inserts[std::size_t(row.slot_id)];
        if (!store_slot_results_in_sqlite_table(insert, row) && !noteFailure(insert.lastError()))
            return false; // the transaction is rolled back; the previous tables stay
    }
    return endCopy(transaction.commit());
}

bool SqliteActions::endCopy(const QString &commitError)
{
    if (!commitError.isEmpty() && !error_.isError())
        error_ = TaskError(TaskError::Kind::DatabaseFailed, commitError);
    return !error_.isError();
}

bool SqliteActions::noteFailure(const QSqlError &error)
{
    if (!error_.isError())
        error_ = TaskError(TaskError::Kind::DatabaseFailed,
                           error.text().isEmpty() ? QStringLiteral("unknown database error") : error.text());
    return !endsCopy(error);
}

bool SqliteActions::endsCopy(const QSqlError &error)
{
    // After a full disk, an I/O error, lack of memory or a lock the database may have ended the
    // transaction by itself: rows written after that would land outside it, in the previous
    // table. Such an error ends the copy. Any other error (a statement the table refuses) is
    // reported and the copy goes on with the next row.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int kBusy = 5, kNoMemory = 7, kIoError = 10, kCorrupt = 11, kFull = 13;
    return ok && (code == kBusy || code == kNoMemory || code == kIoError || code == kCorrupt || code == kFull);
}

QStringList SqliteActions::create_placeholder_table(QSqlQuery &query)
{
    QStringList failures;
    for (const QString &statement : {QStringLiteral("DROP TABLE IF EXISTS results"),
                                     QStringLiteral("CREATE TABLE results (gram, freq, docfreq, ttr, norm_ent)")}) {
        if (!query.exec(statement))
            failures.append(query.lastError().text());
    }
    return failures;
}

QString SqliteActions::order_and_limit(const QString &sortKey, const QString &maxResults)
{
    const bool alphabetical = sortKey == QLatin1String("alphabetical");
    const QString column = alphabetical ? QStringLiteral("gram") : sortKey;
    const QString direction = alphabetical ? QStringLiteral("ASC") : QStringLiteral("DESC");
    // A row limit that is not a whole number (an empty field, a lone sign) means every row, as "all".
    bool isNumber = false;
    maxResults.toLongLong(&isNumber);
    const QString limit = isNumber ? QStringLiteral("LIMIT ") + maxResults : QString();
    return QStringLiteral("ORDER BY %1 %2 %3").arg(column, direction, limit);
}

QString SqliteActions::usable_sort_key(const QStringList &columns, const QString &sortKey)
{
    const QString fallback = QStringLiteral("freq");
    if (sortKey == QLatin1String("alphabetical") || columns.contains(sortKey) || !columns.contains(fallback))
        return sortKey;
    return fallback;
}

QStringList SqliteActions::column_names(const QSqlDatabase &db, const QString &table)
{
    reload_schema(db);
    QStringList columns;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA TABLE_INFO('%1')").arg(table)))
        while (q.next())
            columns.append(q.value(1).toString());
    return columns;
}

void SqliteActions::delete_results()
{
    if (!query.exec(QStringLiteral("DELETE FROM results"))) {
        report(QStringLiteral("error delete %1 table rows").arg(QStringLiteral("results")));
        report(query.lastError().text());
    }
}

bool SqliteActions::save_ngram_results(const QString &file_name, const QString &table, const QString &max_results)
{
    ViewOptions view = ViewOptions::read();
    view.resultSize = max_results;
    return save_ngram_results(file_name, table, view);
}

bool SqliteActions::save_ngram_results(const QString &file_name, const QString &table, const ViewOptions &view)
{
    error_ = TaskError();
    saveNote_.clear();
    if (view.format != ExportFormat::Tsv)
        return save_tables(file_name, QStringList(table), view);
    const auto fail = [&](const QString &reason) { return saveFailure(file_name, reason); };
    const QString &max_results = view.resultSize;

    TaskConnection connection(databasePath());
    if (!connection.isOpen())
        return fail(QStringLiteral("The results database cannot be opened."));

    QSqlQuery q(connection.db());
    q.setForwardOnly(true); // rows are written as they come; nothing is kept
    QStringList columns;
    if (q.exec(QStringLiteral("PRAGMA TABLE_INFO('%1')").arg(table))) {
        while (q.next())
            columns.append(q.value(1).toString());
    }

    const QString order = order_and_limit(usable_sort_key(columns, view.sortKey), max_results);
    const QString statement = QStringLiteral("SELECT %1 FROM %2 %3").arg(columns.join(QLatin1Char(',')), table, order);
    q.finish();
    q.setForwardOnly(true);
    // The rows are read on SQLite's own interface when it can be had: a QVariant per value costs
    // more than the rest of the export together.
    NativeSelect native(connection.db(), statement);
    const bool selected = native.isReady() || (q.prepare(statement) && q.exec());
    if (!selected)
        reportError("error selecting results", q);

    // Written beside the file and put in its place when complete: a failed save keeps the earlier file.
    AtomicSave save(file_name);
    if (!save.open())
        return fail(save.errorString());
    QIODevice &file = save.device();

    QByteArray buffer = columns.join(QLatin1Char('\t')).toUtf8() + kLineEnd;
    bool written = true;
    const int columnCount = columns.size();
    const auto nextRow = [&]() -> bool {
        if (native.isReady())
            return native.appendRow(buffer);
        if (!q.next())
            return false;
        for (int i = 0; i < columnCount; ++i) {
            if (i > 0)
                buffer.append('\t');
            buffer.append(PlainText::ofValue(q.value(i)).toUtf8());
        }
        return true;
    };
    while (selected && written && !StopFlag::stopRequested() && nextRow()) {
        buffer.append(kLineEnd);
        if (buffer.size() >= (1 << 16)) {
            written = file.write(buffer) == buffer.size();
            buffer.clear();
        }
    }
    if (StopFlag::current() && StopFlag::current()->requested()) {
        // A stopped save is not committed: the earlier file stays, the temporary one goes.
        error_ = TaskError(TaskError::Kind::Stopped, QStringLiteral("Stopped."), QStringList(file_name));
        return false;
    }
    if (native.failed()) {
        // A read that breaks off part-way must not pass for a complete file.
        reportError("error selecting results", native.error());
        return fail(QStringLiteral("The results database could not be read: ") + native.error().text());
    }
    if (written && !buffer.isEmpty())
        written = file.write(buffer) == buffer.size();
    if (!save.commit())
        return fail(save.errorString());
    return true;
}

QStringList SqliteActions::results_columns(int slotCount) const
{
    QStringList columns{QStringLiteral("gram"), QStringLiteral("freq"), QStringLiteral("doc_freq")};
    for (int k = 1; k <= slotCount; ++k)
        columns << QStringLiteral("ttr_s%1").arg(k) << QStringLiteral("norm_ent_s%1").arg(k);
    if (extraMeasures_)
        columns << ExtraMeasures::resultColumns(slotCount);
    if (reference_)
        columns << Keyness::resultColumns();
    return columns;
}

void SqliteActions::roundReference(ResultRow &row) const
{
    row.hasReference = reference_;
    ReferenceValues &r = row.reference;
    // + 0.0: a value that rounds to a negative zero is shown as 0.0.
    r.perMillion = round_hundredths(r.perMillion) + 0.0;
    r.ll = round_hundredths(r.ll) + 0.0;
    r.logRatio = round_hundredths(r.logRatio) + 0.0;
}

bool SqliteActions::passes(const ResultRow &row, const Filters &filters) const
{
    // |ll| as the table shows it, rounded, so that a row shown as 3.84 passes a minimum of 3.84.
    return !reference_ || filters.minLl <= 0.0 || std::fabs(round_hundredths(row.reference.ll)) >= filters.minLl;
}

namespace {

void appendInteger(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, int(end - digits));
}

// A number as the database keeps it and the export writes it: a real (SQLite keeps a NaN as
// NULL, written as nothing) or an integer. Returns the value it sorts by, NaN for NULL.
double appendNumber(QByteArray &out, const QVariant &value)
{
    if (value.userType() == QMetaType::Double) {
        const double real = value.toDouble();
        if (!std::isnan(real))
            PlainText::appendReal(out, real);
        return real;
    }
    const qint64 integer = value.toLongLong();
    appendInteger(out, integer);
    return double(integer);
}

// The per-slot values of a stored value list as slot_values() reads them, appended as
// appendNumber() writes them: the value rounded to hundredths, or -1 for an empty or missing item.
// Keeps each slot's sort value in values[k]; no allocation.
void readSlotValues(const QByteArray &list, int slotCount, double *values)
{
    const char *data = list.constData();
    const int size = list.size();
    int start = 0;
    for (int k = 0; k < slotCount; ++k) {
        if (start > size) {
            values[k] = std::numeric_limits<double>::infinity(); // missing
            continue;
        }
        const void *blank = std::memchr(data + start, ' ', std::size_t(size - start));
        const int end = blank ? int(static_cast<const char *>(blank) - data) : size;
        const char *first = data + start;
        const char *last = data + end;
        if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
            ++first;
        double value = 0;
        const auto parsed = first == last ? std::from_chars_result{first, std::errc::invalid_argument}
                                          : std::from_chars(first, last, value, std::chars_format::general);
        values[k] = parsed.ec != std::errc() || parsed.ptr != last || !std::isfinite(value)
                        ? std::numeric_limits<double>::infinity()
                        : SqliteActions::round_hundredths(value);
        start = end + 1;
    }
}

// A slot value that readSlotValues() gave: an infinity stands for the integer -1.
double appendSlotValue(QByteArray &out, double value)
{
    if (std::isinf(value)) {
        out.append("-1", 2);
        return -1.0;
    }
    PlainText::appendReal(out, value);
    return value;
}

} // namespace

bool SqliteActions::save_ngram_rows(const QString &file_name, const ResultRowSource &rows, int slotCount,
                                    const Filters &filters, const ViewOptions &view, std::size_t expectedRows,
                                    std::size_t memoryLimit, const QString &tempFolder,
                                    const std::atomic<std::size_t> *freedMemory)
{
    error_ = TaskError();
    saveNote_.clear();
    slotCount = std::max(0, slotCount);
    const QStringList columns = results_columns(slotCount);
    // The select's order (see order_and_limit): the gram ascending for "alphabetical", else a
    // column descending, where SQLite puts NULL after every number.
    const QString key = usable_sort_key(columns, view.sortKey);
    const bool alphabetical = key == QLatin1String("alphabetical");
    const int keyColumn = alphabetical ? 0 : std::max(0, int(columns.indexOf(key)));
    bool isNumber = false;
    const qint64 limit = view.resultSize.toLongLong(&isNumber); // SQLite takes a negative limit as none
    const std::size_t wanted = isNumber && limit >= 0 ? std::size_t(limit) : std::numeric_limits<std::size_t>::max();

    const int measureCount = extraMeasures_ ? int(ExtraMeasures::resultColumns(slotCount).size()) : 0;
    SortedLines lines(keyColumn > 0  ? SortedLines::Order::NumberDescending
                      : alphabetical ? SortedLines::Order::TextAscending
                                     : SortedLines::Order::TextDescending,
                      memoryLimit, tempFolder.isEmpty() ? QDir::tempPath() : tempFolder, freedMemory);
    lines.reserve(expectedRows);
    QByteArray text;
    text.reserve(1024); // kept through text.resize(0)
    ResultRow row;
    QVector<double> values(columns.size());
    std::vector<double> ttr(static_cast<std::size_t>(slotCount));
    std::vector<double> entropy(static_cast<std::size_t>(slotCount));
    for (quint64 read = 0; rows(row); ++read) {
        if ((read & 0xfff) == 0)
            StopFlag::throwIfStopped();
        if (row.freq < filters.minFreq || row.doc_freq < filters.minRange || !passes(row, filters))
            continue;
        round_measures(row.measures, measureCount);
        text.resize(0);
        // The database keeps whole UTF-8, as the copy binds it.
        if (HDF5_io::isValidUtf8(row.gram.constData(), row.gram.size()))
            text.append(row.gram);
        else
            text.append(QString::fromUtf8(row.gram).toUtf8());
        const int gramSize = text.size();
        text.append('\t');
        appendInteger(text, row.freq);
        values[1] = row.freq;
        text.append('\t');
        appendInteger(text, row.doc_freq);
        values[2] = row.doc_freq;
        readSlotValues(row.ttr, slotCount, ttr.data());
        readSlotValues(row.entropy, slotCount, entropy.data());
        for (int k = 0; k < slotCount; ++k) {
            text.append('\t');
            values[3 + 2 * k] = appendSlotValue(text, ttr[std::size_t(k)]);
            text.append('\t');
            values[4 + 2 * k] = appendSlotValue(text, entropy[std::size_t(k)]);
        }
        for (int i = 0; i < measureCount; ++i) {
            text.append('\t');
            // A store without the measures leaves their columns NULL.
            values[3 + 2 * slotCount + i] = std::size_t(i) < row.measures.size()
                                                ? appendNumber(text, QVariant(row.measures[std::size_t(i)]))
                                                : std::numeric_limits<double>::quiet_NaN();
        }
        if (reference_) {
            const int first = 3 + 2 * slotCount + measureCount;
            const ReferenceValues &r = row.reference;
            text.append('\t');
            appendInteger(text, r.freq);
            values[first] = double(r.freq);
            text.append('\t');
            appendInteger(text, r.docFreq);
            values[first + 1] = double(r.docFreq);
            ResultRow roundedRow;
            roundedRow.reference = r;
            roundReference(roundedRow);
            const double rounded[] = {roundedRow.reference.perMillion, roundedRow.reference.ll,
                                      roundedRow.reference.logRatio};
            for (int i = 0; i < 3; ++i) {
                text.append('\t');
                values[first + 2 + i] = appendNumber(text, QVariant(rounded[i]));
            }
        }
        lines.add(text.constData(), std::size_t(text.size()), std::size_t(gramSize),
                  keyColumn > 0 ? values[keyColumn] : 0.0);
    }

    AtomicSave save(file_name);
    if (!save.open())
        return saveFailure(file_name, save.errorString());
    QIODevice &file = save.device();
    QByteArray buffer = columns.join(QLatin1Char('\t')).toUtf8() + kLineEnd;
    // A stopped save is not committed: the earlier file stays.
    bool written = lines.writeInOrder(wanted, [&](std::string_view line) {
        buffer.append(line.data(), int(line.size()));
        buffer.append(kLineEnd);
        if (buffer.size() < (1 << 16))
            return true;
        const bool whole = file.write(buffer) == buffer.size();
        buffer.clear();
        return whole;
    });
    if (written && !buffer.isEmpty())
        written = file.write(buffer) == buffer.size();
    if (!save.commit())
        return saveFailure(file_name, save.errorString());
    return true;
}

// Saving as CSV or an Excel workbook

namespace {

// The rows of tables of the same columns, one table after the other, each sorted and cut as the
// view's.
class TablesRows : public TableExport::Rows
{
public:
    TablesRows(const QSqlDatabase &db, const QStringList &columns, const QStringList &tables, const ViewOptions &view)
        : q_(db), columns_(columns), tables_(tables), view_(view)
    {}

    bool next(QVector<QVariant> &values) override
    {
        for (;;) {
            // A stop ends the rows before the next one; a read that the stop interrupted is no
            // failure of the database.
            if (stopped_ || StopFlag::stopRequested())
                return stop();
            if (selected_ && q_.next()) {
                values.resize(columns_.size());
                for (int i = 0; i < columns_.size(); ++i)
                    values[i] = q_.value(i);
                return true;
            }
            if (selected_ && q_.lastError().type() != QSqlError::NoError) {
                if (StopFlag::current() && StopFlag::current()->requested())
                    return stop();
                reportError("error selecting results", q_);
                error_ = QStringLiteral("The results database could not be read: ") + q_.lastError().text();
                return false;
            }
            if (nextTable_ >= tables_.size())
                return false;
            selected_ = select(tables_.at(nextTable_++));
        }
    }
    QString error() const override { return error_; }
    bool stopped() const override { return stopped_; }

private:
    bool stop()
    {
        stopped_ = true;
        error_ = QStringLiteral("Stopped.");
        return false;
    }
    bool select(const QString &table)
    {
        const QString order =
            SqliteActions::order_and_limit(SqliteActions::usable_sort_key(columns_, view_.sortKey), view_.resultSize);
        q_.finish();
        q_.setForwardOnly(true); // rows are written as they come; nothing is kept
        if (q_.prepare(QStringLiteral("SELECT %1 FROM %2 %3").arg(columns_.join(QLatin1Char(',')), table, order)) &&
            q_.exec())
            return true;
        if (StopFlag::current() && StopFlag::current()->requested())
            return false;                           // the next call ends the rows as stopped
        reportError("error selecting results", q_); // the file keeps its header, as the text file does
        return false;
    }

    QSqlQuery q_;
    const QStringList columns_;
    const QStringList tables_;
    const ViewOptions view_;
    int nextTable_ = 0;
    bool selected_ = false;
    bool stopped_ = false;
    QString error_;
};

} // namespace

bool SqliteActions::save_tables(const QString &file_name, const QStringList &tables, const ViewOptions &view)
{
    error_ = TaskError();
    saveNote_.clear();
    TaskConnection connection(databasePath());
    if (!connection.isOpen())
        return saveFailure(file_name, QStringLiteral("The results database cannot be opened."));
    const QStringList columns = column_names(connection.db(), tables.value(0));
    TablesRows rows(connection.db(), columns, tables, view);
    const TableExport::Outcome outcome = TableExport::write(view.format, file_name, view.sheetName, columns, rows);
    if (outcome.stopped) {
        // As the text file's: nothing replaced the earlier file.
        error_ = TaskError(TaskError::Kind::Stopped, QStringLiteral("Stopped."), QStringList(file_name));
        return false;
    }
    if (!outcome.ok)
        return saveFailure(file_name, outcome.error);
    saveNote_ = TableExport::leftOutNote(outcome);
    return true;
}

bool SqliteActions::saveFailure(const QString &file_name, const QString &reason)
{
    error_ = TaskError(TaskError::Kind::SaveFailed,
                       QStringLiteral("The results could not be saved to \"%1\".\n\n%2")
                           .arg(QDir::toNativeSeparators(file_name), reason),
                       QStringList(file_name));
    return false;
}
