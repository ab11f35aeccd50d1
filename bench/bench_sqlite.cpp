// Measures the copy of frame results into the results database under the SQLite settings that
// matter for a scratch database (journal mode, synchronous), on a fresh file and when the copy
// replaces a table of the same size, with a second connection open as the main window keeps one.
// Then checks which modes let a copy succeed while that connection still has rows to read, and
// times the program's own copy and export. Prints Markdown tables of medians.
//
//   bench_sqlite [--rows N] [--runs N] [--work DIR] [--program-only]
#include "Settings.h"
#include "SqliteActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Makes synthetic frame rows once in memory and writes the same rows under each pair of journal
// and synchronous settings, so that the modes differ only in what SQLite does. In the first part a
// hand-written copy runs on a worker connection while a main connection is open, first idle and
// then in the middle of a read. The second part feeds the same rows to SqliteActions and times its
// copy and export. Connections are found by name, so each one has to be closed and removed before
// its name is used again.
struct Frame
{
    QByteArray gram;
    int freq;
    int docFreq;
    // One number for each open slot, as text with a space between them; copy splits it again
    // through slot_values.
    QByteArray ttr;
    QByteArray entropy;
};

// Frames shaped like the King James job: three to five tokens with two open slots.
std::vector<Frame> makeFrames(int count)
{
    // The fixed seed makes the generator give the same sequence in every process, so that runs can
    // be compared.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(0, 12000), len(3, 5), freq(2, 40), docs(1, 66);
    std::uniform_real_distribution<double> ratio(0.0, 1.0);
    std::vector<Frame> frames;
    frames.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Frame f;
        // The second and the last token are open. Length 4 gives a shape like "w12 * w7 *", length
        // 3 "w5 * *". As the length is at least 3, the two positions never coincide and each frame
        // has exactly two open slots.
        const int n = len(rng);
        for (int t = 0; t < n; ++t) {
            if (t)
                f.gram += ' ';
            f.gram += (t == 1 || t == n - 1) ? QByteArray("*") : "w" + QByteArray::number(word(rng));
        }
        f.freq = freq(rng);
        // A frame cannot occur in more files than it has occurrences: a frequency of 5 with 40
        // drawn files gives 5.
        f.docFreq = std::min(f.freq, docs(rng));
        // Seventeen significant digits are enough to give back any double exactly, and they make
        // the text as long as real full-precision values.
        f.ttr = QByteArray::number(ratio(rng), 'g', 17) + ' ' + QByteArray::number(ratio(rng), 'g', 17);
        f.entropy = QByteArray::number(ratio(rng), 'g', 17) + ' ' + QByteArray::number(ratio(rng), 'g', 17);
        frames.push_back(std::move(f));
    }
    return frames;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The list must hold at least one value. With three runs the middle one is taken, with an even
// count the upper of the two in the middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Mode
{
    const char *journal;
    const char *sync;
};

// The copy as the program runs it: one transaction, drop, create, one prepared insert per row.
bool copy(const QString &connection, const std::vector<Frame> &frames, QString *error = nullptr)
{
    QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery q(db);
    // One transaction around everything spares SQLite a commit for each row, and keeps the old
    // table until the new one is complete.
    q.exec(QStringLiteral("begin"));
    q.exec(QStringLiteral("DROP TABLE IF EXISTS results"));
    q.exec(QStringLiteral("CREATE TABLE results (gram, freq, doc_freq, ttr_s1, norm_ent_s1, ttr_s2, norm_ent_s2)"));
    QSqlQuery insert(db);
    // Prepared only after the table is created, because SQLite checks the table and its columns
    // when it compiles the statement.
    insert.prepare(SqliteActions::prepare_sqlite_results_query_string(2));
    bool ok = true;
    for (const Frame &f : frames) {
        insert.bindValue(0, QString::fromUtf8(f.gram));
        insert.bindValue(1, f.freq);
        insert.bindValue(2, f.docFreq);
        // The values are bound slot by slot, ratio then entropy, in the column order of the table:
        // "0.5 0.25" puts 0.5 at position 3 and 0.25 at position 5.
        const auto ttr = SqliteActions::slot_values(f.ttr, 2);
        const auto ent = SqliteActions::slot_values(f.entropy, 2);
        insert.bindValue(3, ttr[0]);
        insert.bindValue(4, ent[0]);
        insert.bindValue(5, ttr[1]);
        insert.bindValue(6, ent[1]);
        if (!insert.exec()) {
            ok = false;
            if (error)
                *error = insert.lastError().text();
            break;
        }
    }
    // The commit can fail even when every insert went through, for instance when a reader on
    // another connection holds a lock, so its result counts as well.
    if (ok && !q.exec(QStringLiteral("commit"))) {
        ok = false;
        if (error)
            *error = q.lastError().text();
    }
    // In SQLite dropping and creating a table belong to the transaction, so the rollback brings
    // the former table back.
    if (!ok)
        q.exec(QStringLiteral("rollback"));
    return ok;
}

QSqlDatabase openConnection(const QString &name, const QString &file, const Mode &mode)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    // Has to be set before open to take effect. A blocked statement gives up after 200 ms, so a
    // mode in which the copy cannot get its lock reports that quickly.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(mode.journal)));
    // Unlike WAL mode, which is kept in the file, synchronous belongs to the connection, so it is
    // set on each one.
    q.exec(QStringLiteral("PRAGMA synchronous=%1").arg(QLatin1String(mode.sync)));
    return db;
}

void closeConnection(const QString &name)
{
    // The false keeps Qt from opening the connection again just to close it. Handles and queries
    // that use the name must be gone by now, or removeDatabase warns that it is still in use.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rows = 1134980, runs = 3;
    QString work;
    const QStringList args = app.arguments();
    // --program-only: the program's own copy and export alone, without the table of settings.
    const bool programOnly = args.contains(QStringLiteral("--program-only"));
    // Stops one short of the end, so that an option always has an argument after it to read. Other
    // words are passed over.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows"))
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--work"))
            work = args[++i];
    }
    QTemporaryDir tmp(work.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_sqlite-XXXXXX")
                                     : work + QStringLiteral("/bench_sqlite-XXXXXX"));
    const std::vector<Frame> frames = makeFrames(rows);
    std::printf("Copy of %d frame rows (text, 2 integers, 4 per-slot values), medians of %d runs, in %s\n\n", rows,
                runs, qPrintable(tmp.path()));

    const Mode modes[] = {{"DELETE", "FULL"},  {"DELETE", "NORMAL"}, {"DELETE", "OFF"},
                          {"TRUNCATE", "OFF"}, {"MEMORY", "OFF"},    {"OFF", "OFF"},
                          {"WAL", "FULL"},     {"WAL", "NORMAL"},    {"WAL", "OFF"}};
    if (!programOnly) {
        std::printf(
            "| journal_mode | synchronous | fresh file (s) | replacing the table (s) | copy with a read open |\n");
        std::printf("|---|---|---|---|---|\n");
    }
    int fileNo = 0;
    for (const Mode &mode : modes) {
        if (programOnly)
            break;
        std::vector<double> fresh, replace;
        for (int r = 0; r < runs; ++r) {
            // The counter never repeats a number, so the first copy of each run meets a file
            // without a results table.
            const QString file = tmp.filePath(QStringLiteral("db%1.db").arg(++fileNo));
            openConnection(QStringLiteral("main"), file, mode);
            openConnection(QStringLiteral("worker"), file, mode);
            auto t = std::chrono::steady_clock::now();
            copy(QStringLiteral("worker"), frames);
            fresh.push_back(seconds(t));
            t = std::chrono::steady_clock::now();
            // The same rows again: now the copy also has to drop a full table and can use its
            // freed pages.
            copy(QStringLiteral("worker"), frames);
            replace.push_back(seconds(t));
            closeConnection(QStringLiteral("worker"));
            closeConnection(QStringLiteral("main"));
            QFile::remove(file);
            // Which of these side files exists depends on the journal mode; removing one that is
            // not there does nothing but return false.
            QFile::remove(file + QStringLiteral("-wal"));
            QFile::remove(file + QStringLiteral("-shm"));
            QFile::remove(file + QStringLiteral("-journal"));
        }
        // A view on the main connection has fetched its first block and stopped.
        QString outcome;
        {
            const QString file = tmp.filePath(QStringLiteral("db%1.db").arg(++fileNo));
            openConnection(QStringLiteral("main"), file, mode);
            openConnection(QStringLiteral("worker"), file, mode);
            // At most 2000 rows, since only success or failure matters here and not the time.
            const std::vector<Frame> few(frames.begin(),
                                         frames.begin() + std::ptrdiff_t(std::min<std::size_t>(frames.size(), 2000)));
            copy(QStringLiteral("worker"), few);
            {
                QSqlQuery view(QSqlDatabase::database(QStringLiteral("main")));
                view.exec(QStringLiteral("select * from results ORDER BY freq DESC "));
                // Stepping to one row and no further leaves the SELECT active, so it keeps its
                // read lock. With a rollback journal a writer cannot finish its commit against
                // such a reader; in WAL mode the reader keeps its own snapshot and the writer can
                // go on. The inner block destroys the query before its connection is closed.
                view.next();
                QString error;
                outcome = copy(QStringLiteral("worker"), few, &error) ? QStringLiteral("succeeds")
                                                                      : QStringLiteral("fails: ") + error.trimmed();
            }
            closeConnection(QStringLiteral("worker"));
            closeConnection(QStringLiteral("main"));
        }
        std::printf("| %s | %s | %.2f | %.2f | %s |\n", mode.journal, mode.sync, median(fresh), median(replace),
                    qPrintable(outcome));
        std::fflush(stdout);
    }

    // The program's own operations with the settings it chose.
    std::vector<double> copyTimes, exportTimes;
    for (int r = 0; r < runs; ++r) {
        const QString file = tmp.filePath(QStringLiteral("program%1.db").arg(r));
        // Each run gets its own file, and the settings name it before SqliteActions is built.
        Settings::General().setValue("sqlite_db", file);
        Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("2"));
        Settings::Controllers().setValue("spinBoxMinFreq", 1);
        Settings::Controllers().setValue("spinBoxMinRange", 1);
        Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("freq"));
        QSqlDatabase mainDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("main"));
        mainDb.setDatabaseName(file);
        mainDb.open();
        {
            QSqlQuery shared(mainDb);
            SqliteActions actions(shared);
            // The first pass fills the empty database and is not recorded; the second replaces a
            // table of the same size, which is the figure kept.
            for (int pass = 0; pass < 2; ++pass) {
                // Starts again at the first frame in each pass; source moves it on by one row per
                // call and gives false at the end.
                std::size_t next = 0;
                const ResultRowSource source = [&](ResultRow &out) {
                    if (next >= frames.size())
                        return false;
                    const Frame &f = frames[next++];
                    out.gram = f.gram;
                    out.freq = f.freq;
                    out.doc_freq = f.docFreq;
                    out.ttr = f.ttr;
                    out.entropy = f.entropy;
                    return true;
                };
                const auto t = std::chrono::steady_clock::now();
                actions.store_ngram_results_in_sqlite(source);
                if (pass == 1)
                    copyTimes.push_back(seconds(t));
            }
            const auto t = std::chrono::steady_clock::now();
            // Runs on the table that the second pass left, and its time is kept apart from the
            // copies.
            actions.save_ngram_results(tmp.filePath(QStringLiteral("export.txt")), QStringLiteral("results"),
                                       QStringLiteral("all"));
            exportTimes.push_back(seconds(t));
        }
        // Lets go of the handle, as the query's block already did with the query, so that nothing
        // uses the connection when its name is removed and the next run can add it again.
        mainDb = QSqlDatabase();
        closeConnection(QStringLiteral("main"));
    }
    std::printf("\n| operation (program's settings: WAL, synchronous OFF) | median (s) |\n|---|---|\n");
    std::printf("| store_ngram_results_in_sqlite, replacing the table | %.2f |\n", median(copyTimes));
    std::printf("| save_ngram_results, all rows sorted by freq | %.2f |\n", median(exportTimes));
    return 0;
}
