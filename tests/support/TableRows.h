// Reading back what the program wrote: rows of the results database, and the rows a view's model
// shows.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

class QAbstractItemModel;

namespace TableRows {

// The rows of statement, read on a connection of their own to databaseFile (Settings.General's
// sqlite_db when empty), each row its values joined by '|'. A database that cannot be opened or a
// statement that fails gives the single row "query failed: <reason>".
QStringList rows(const QString &statement, const QString &databaseFile = QString());

// The first value of each row of statement, on the default connection.
QVariantList column(const QString &statement);

// The column names of a table, on the default connection.
QStringList columnNames(const QString &table);

// The display texts of one column of a model, after fetching every row it has still to read.
QStringList modelColumn(QAbstractItemModel *model, int columnIndex = 0);

} // namespace TableRows
