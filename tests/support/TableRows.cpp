// Reading rows back from the results database and from models.
#include "support/TableRows.h"

#include "Settings.h"

#include <QAbstractItemModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace TableRows {

namespace {

// Reads query results and model cells back as plain lists that a test can compare. rows() opens a
// second, named connection and drops it again, so it sees what is stored in the file, while
// column() and columnNames() use the default connection, which must already be open.
const QString kConnection = QStringLiteral("table-rows");

QStringList readRows(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement))
        return {QStringLiteral("query failed: ") + q.lastError().text()};
    QStringList found;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        found << values.join(QLatin1Char('|'));
    }
    return found;
}

} // namespace

QStringList rows(const QString &statement, const QString &databaseFile)
{
    QStringList result;
    {
        // The inner block destroys db before removeDatabase() runs; a live copy would make Qt warn
        // that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(databaseFile.isEmpty() ? Settings::General().text("sqlite_db") : databaseFile);
        if (db.open())
            result = readRows(db, statement);
        else
            result = QStringList{QStringLiteral("query failed: ") + db.lastError().text()};
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnection);
    return result;
}

QVariantList column(const QString &statement)
{
    QVariantList values;
    QSqlQuery q(QSqlDatabase::database());
    if (!q.exec(statement))
        qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
    // After a failed exec() next() returns false, so the list is empty and the warning tells the
    // reason.
    while (q.next())
        values.append(q.value(0));
    return values;
}

QStringList columnNames(const QString &table)
{
    QStringList names;
    for (const QVariant &v : column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
        names.append(v.toString());
    return names;
}

QStringList modelColumn(QAbstractItemModel *model, int columnIndex)
{
    // A lazily read model counts just the rows fetched so far in rowCount(), so the loop below
    // would otherwise miss the rest.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts.append(model->index(r, columnIndex).data().toString());
    return texts;
}

} // namespace TableRows
