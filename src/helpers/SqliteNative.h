// Statements of the results database run on SQLite's own interface, under the SQLite connection of
// a Qt connection: binding and reading each value through QVariant and Qt's driver costs several
// times what SQLite needs for the row. Qt's SQLite driver on Debian uses the system's libsqlite3,
// which the program links too. Values go in and come out as the Qt path gives them, so stored
// values, their storage classes and exported texts are the same.
#pragma once

#include "store/StoreRows.h"

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// Makes the statements of db end (SQLITE_INTERRUPT) once the calling thread's task is to stop
// (StopFlag); db must be used on the calling thread only.
void interruptOnStop(const QSqlDatabase &db);

// A statement prepared on the SQLite connection under a Qt connection; not ready when the driver
// gives no such connection or SQLite refuses the statement (the caller then uses Qt's statement,
// which reports the error as before).
class NativeStatement
{
public:
    NativeStatement(const QSqlDatabase &db, const QString &statement);
    ~NativeStatement();
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    bool isReady() const { return stmt_ != nullptr; }
    QSqlError error() const { return error_; }

protected:
    // The error of the last step, in the words and with the code Qt's driver gives.
    void noteStepError();

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    QSqlError error_;
};

// The insert of the main copy, prepared once and re-executed per row.
class NativeInsert : public NativeStatement
{
public:
    using NativeStatement::NativeStatement;

    // Binds and executes one row of the table results with the per-slot values of its lists;
    // false on failure (error() then says why).
    bool insert(const ResultRow &row, const QVector<QVariant> &ttr, const QVector<QVariant> &entropy);

private:
    void bindNumber(int index, const QVariant &value);
};

// The rows of the export, written in the plain text form that PlainText::ofValue gives the values
// Qt's driver returns for them.
class NativeSelect : public NativeStatement
{
public:
    using NativeStatement::NativeStatement;

    // Appends the next row (columns separated by tabs, no line end); false at the end or on an
    // error (failed()).
    bool appendRow(QByteArray &out);
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};
