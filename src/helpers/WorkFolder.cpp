// The folder of the working files (see WorkFolder.h).
#include "helpers/WorkFolder.h"

#include "store/StoreError.h"
#include "store/WorkingStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <sqlite3.h>

namespace {

// Temporary files of the engine and of quorvel-batch's exports, removed by a run that ends but not
// by one that is killed.
const char *const kLeftoverPatterns[] = {"quorvel_frames_*.run", "quorvel_order_*.run", "quorvel-export-*.txt"};

void removeLeftovers(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    QStringList patterns;
    for (const char *pattern : kLeftoverPatterns)
        patterns << QLatin1String(pattern);
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

// Removes a damaged file with the files SQLite keeps beside it; one line for the user.
QString replaceDamaged(const QString &what, const QString &path, const QString &damage,
                       const QStringList &companions = {})
{
    for (const QString &suffix : companions)
        QFile::remove(path + suffix);
    QFile file(path);
    if (!file.remove()) {
        return QStringLiteral("The %1 \"%2\" is damaged (%3) and could not be removed: %4")
            .arg(what, QDir::toNativeSeparators(path), damage, file.errorString());
    }
    return QStringLiteral("The %1 \"%2\" was damaged (%3); it has been replaced by a new one.")
        .arg(what, QDir::toNativeSeparators(path), damage);
}

} // namespace

WorkFolder::WorkFolder(const QString &folder)
    : folder_(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())),
      lock_(QDir(folder_).filePath(QStringLiteral("quorvel.lock")))
{
    // A lock is stale only when its process has ended: a run may take hours.
    lock_.setStaleLockTime(0);
}

WorkFolder::Hold WorkFolder::hold()
{
    if (lock_.tryLock(0))
        return Hold::Held;
    if (lock_.error() != QLockFile::LockFailedError)
        return Hold::Unavailable;
    // A lock file that names no process (cut short when its process was killed) holds nothing.
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock_.getLockInfo(&pid, &host, &application) && lock_.removeStaleLockFile() && lock_.tryLock(0))
        return Hold::Held;
    return Hold::InUse;
}

QStringList WorkFolder::prepare(const QString &databasePath, const QString &storePath, const QString &tempFolder) const
{
    QStringList lines;
    const QString database = databaseDamage(databasePath);
    if (!database.isEmpty()) {
        lines << replaceDamaged(QStringLiteral("results database"), databasePath, database,
                                {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")});
    }
    const QString store = storeDamage(storePath);
    if (!store.isEmpty())
        lines << replaceDamaged(QStringLiteral("working store"), storePath, store);
    removeLeftovers(folder_);
    if (!tempFolder.isEmpty() && QDir::cleanPath(QFileInfo(tempFolder).absoluteFilePath()) != folder_)
        removeLeftovers(tempFolder);
    return lines;
}

QString WorkFolder::databaseDamage(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    sqlite3 *db = nullptr;
    int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QString damage;
    if (code == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        code = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        if (code == SQLITE_OK)
            code = sqlite3_step(check);
        if (code == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
            if (!text || qstrcmp(text, "ok") != 0)
                damage = QString::fromUtf8(text ? text : "the quick check failed");
        } else if (code != SQLITE_DONE) {
            damage = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(check);
    } else {
        damage = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    }
    sqlite3_close(db);
    // A file that cannot be opened for a reason of its folder (permissions) is not damaged: the
    // start-up reports it as it is.
    const int primary = code & 0xff;
    const bool damaged =
        primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ROW || primary == SQLITE_IOERR;
    return damaged ? damage : QString();
}

QString WorkFolder::storeDamage(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    try {
        WorkingStore store(path);
        store.open(WorkingStore::Mode::ReadOnly);
        store.close();
    } catch (const StoreError &e) {
        return QString::fromLocal8Bit(e.what());
    }
    return QString();
}

bool WorkFolder::emptyIfDamaged(const QString &databasePath)
{
    if (databaseDamage(databasePath).isEmpty())
        return false;
    sqlite3 *db = nullptr;
    bool emptied =
        sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // SQLite's own way to start a damaged database afresh: a vacuum with the reset switched on.
    emptied = emptied && sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (db)
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    // A schema version that no connection has cached: those open on the file read its (empty) schema
    // again instead of trusting what they knew.
    const QByteArray version =
        "PRAGMA schema_version = " + QByteArray::number(1000 + QRandomGenerator::global()->bounded(1 << 30));
    emptied = emptied && sqlite3_exec(db, version.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return emptied;
}

QString WorkFolder::startupFailureText(const QString &databasePath, const QString &databaseError)
{
    QString text = QStringLiteral("Quorvel cannot start: the results database \"%1\" cannot be opened (%2).")
                       .arg(QDir::toNativeSeparators(databasePath), databaseError.trimmed());
    // The usual cause: the folder of the working files is missing or not writable.
    const QString folder = QFileInfo(databasePath).absolutePath();
    QTemporaryFile probe(folder + QStringLiteral("/quorvel-write-test-XXXXXX"));
    if (!probe.open()) {
        text += QStringLiteral(" The folder \"%1\" cannot be written to (%2). Quorvel keeps its working files "
                               "there: make the folder writable, or name another folder in the environment "
                               "variable QUORVEL_RESOURCE_DIR.")
                    .arg(QDir::toNativeSeparators(folder), probe.errorString());
    }
    return text;
}

QString WorkFolder::workingFolderFailureText(const QString &folder)
{
    const QFileInfo info(folder);
    const QString why = !info.exists()  ? QStringLiteral("it does not exist")
                        : !info.isDir() ? QStringLiteral("it is not a folder")
                                        : QStringLiteral("it cannot be entered");
    return QStringLiteral("the working folder \"%1\" cannot be made the current folder (%2).")
        .arg(QDir::toNativeSeparators(folder), why);
}
