// The results database's statements on SQLite's own interface (see SqliteNative.h).
#include "helpers/SqliteNative.h"

#include "helpers/HDF5_io.h"
#include "helpers/PlainText.h"
#include "helpers/StopFlag.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

namespace {

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

int interruptWhenStopped(void *flag)
{
    return static_cast<StopFlag *>(flag)->requested() ? 1 : 0;
}

} // namespace

void interruptOnStop(const QSqlDatabase &db)
{
    // SQLite calls the handler every few thousand steps of its engine, also inside one long step
    // such as the sort of a select; a non-zero answer ends the statement with SQLITE_INTERRUPT.
    StopFlag *flag = StopFlag::current();
    if (sqlite3 *handle = sqliteHandle(db))
        sqlite3_progress_handler(handle, flag ? 4096 : 0, flag ? interruptWhenStopped : nullptr, flag);
}

NativeStatement::NativeStatement(const QSqlDatabase &db, const QString &statement)
{
    db_ = sqliteHandle(db);
    const QByteArray sql = statement.toUtf8();
    if (db_ && sqlite3_prepare_v2(db_, sql.constData(), sql.size() + 1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

NativeStatement::~NativeStatement()
{
    sqlite3_finalize(stmt_);
}

void NativeStatement::noteStepError()
{
    error_ = QSqlError(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(db_)),
                       QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db_)));
}

bool NativeInsert::insert(const ResultRow &row, const QVector<QVariant> &ttr, const QVector<QVariant> &entropy)
{
    // Stored texts are whole UTF-8; anything else is bound as the Qt path would (replacement
    // characters), so both store the same text.
    QByteArray repaired;
    const QByteArray *gram = &row.gram;
    if (!HDF5_io::isValidUtf8(row.gram.constData(), row.gram.size())) {
        repaired = QString::fromUtf8(row.gram).toUtf8();
        gram = &repaired;
    }
    sqlite3_bind_text(stmt_, 1, gram->constData(), gram->size(), SQLITE_STATIC);
    sqlite3_bind_int(stmt_, 2, row.freq);
    sqlite3_bind_int(stmt_, 3, row.doc_freq);
    for (int k = 0; k < ttr.size() && k < entropy.size(); ++k) {
        bindNumber(4 + 2 * k, ttr.at(k));
        bindNumber(5 + 2 * k, entropy.at(k));
    }
    // The extra measures, when the statement has their columns, after the per-slot values.
    for (std::size_t i = 0; i < row.measures.size(); ++i)
        sqlite3_bind_double(stmt_, 4 + 2 * ttr.size() + int(i), row.measures[i]);
    // The reference corpus's columns, when the statement has them, after the measures.
    if (row.hasReference) {
        const int first = 4 + 2 * ttr.size() + int(row.measures.size());
        sqlite3_bind_int64(stmt_, first, row.reference.freq);
        sqlite3_bind_int64(stmt_, first + 1, row.reference.docFreq);
        sqlite3_bind_double(stmt_, first + 2, row.reference.perMillion);
        sqlite3_bind_double(stmt_, first + 3, row.reference.ll);
        sqlite3_bind_double(stmt_, first + 4, row.reference.logRatio);
    }
    const int status = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (status == SQLITE_DONE)
        return true;
    noteStepError();
    return false;
}

void NativeInsert::bindNumber(int index, const QVariant &value)
{
    if (value.userType() == QMetaType::Double)
        sqlite3_bind_double(stmt_, index, value.toDouble());
    else
        sqlite3_bind_int64(stmt_, index, value.toLongLong());
}

bool NativeSelect::appendRow(QByteArray &out)
{
    const int status = sqlite3_step(stmt_);
    if (status != SQLITE_ROW) {
        if (status != SQLITE_DONE) {
            noteStepError();
            failed_ = true;
        }
        return false;
    }
    const int columns = sqlite3_column_count(stmt_);
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            out.append('\t');
        switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            out.append(QByteArray::number(sqlite3_column_int64(stmt_, i)));
            break;
        case SQLITE_FLOAT:
            PlainText::appendReal(out, sqlite3_column_double(stmt_, i));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const char *bytes = static_cast<const char *>(sqlite3_column_blob(stmt_, i));
            const int size = sqlite3_column_bytes(stmt_, i);
            if (HDF5_io::isValidUtf8(bytes, size))
                out.append(bytes, size);
            else
                out.append(QString::fromUtf8(bytes, size).toUtf8());
            break;
        }
        default: // NULL
            break;
        }
    }
    return true;
}
