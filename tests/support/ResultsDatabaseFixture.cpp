// The results-database fixture: folder, settings, default connection and placeholder table.
#include "support/ResultsDatabaseFixture.h"

#include "Settings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QtGlobal>

// Opens an SQLite database in a fresh folder for one test and takes it down again. The folder's
// paths go into the settings before sqlite_db is read from them, so the connection opens a file
// inside the folder. A false return can leave the folder or the connection in place until
// closeResultsDatabase().
bool ResultsDatabaseFixture::openResultsDatabase()
{
    dir = std::make_unique<TestFolder>();
    if (!dir->isValid()) {
        qWarning("no temporary folder: %s", qPrintable(dir->errorString()));
        return false;
    }
    dir->placeWorkingFiles();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(Settings::General().text("sqlite_db"));
    if (!db.open()) {
        qWarning("the results database cannot be opened: %s", qPrintable(db.lastError().text()));
        return false;
    }
    query = std::make_unique<QSqlQuery>(db);
    for (const QString &statement : {QStringLiteral("DROP TABLE IF EXISTS results"),
                                     QStringLiteral("CREATE TABLE results (gram, freq, docfreq, ttr, norm_ent)")}) {
        if (!query->exec(statement)) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(query->lastError().text()));
            return false;
        }
    }
    return true;
}

void ResultsDatabaseFixture::closeResultsDatabase()
{
    // The query refers to the connection, so it goes before removeDatabase().
    query.reset();
    // The false keeps the lookup from opening a closed connection again.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    dir.reset();
}
