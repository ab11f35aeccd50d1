// Measures Apply Filters on the main tab: the re-copy of the working store's results into the
// results database under a new minimum frequency, as the window's filter task runs it, on the work
// folder that a run of quorvel-batch --work-dir left. Prints a Markdown table of medians.
//
//   bench_filters WORK_DIR --open-slots K [--runs N] [--min-freq 1,2,5,10]
//
// K must be the open-slot count of the run that made the folder.
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long long countRows(const QSqlDatabase &db)
{
    // The copy commits on a connection of its own; this one must see the new table.
    SqliteActions::reload_schema(db);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM results")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

int usage()
{
    std::fprintf(stderr, "usage: bench_filters WORK_DIR --open-slots K [--runs N] [--min-freq 1,2,5,10]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString work;
    int openSlots = -1;
    int runs = 3;
    QStringList minFreqs{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("10")};
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--open-slots") && hasValue)
            openSlots = args.at(++i).toInt();
        else if (arg == QLatin1String("--runs") && hasValue)
            runs = std::max(1, args.at(++i).toInt());
        else if (arg == QLatin1String("--min-freq") && hasValue)
            minFreqs = args.at(++i).split(QLatin1Char(','));
        else if (!arg.startsWith(QLatin1Char('-')) && work.isEmpty())
            work = QDir::cleanPath(QFileInfo(arg).absoluteFilePath());
        else
            return usage();
    }
    if (work.isEmpty() || openSlots < 0)
        return usage();
    if (!QFileInfo::exists(work + QStringLiteral("/h5_db.h5"))) {
        std::fprintf(stderr, "bench_filters: no h5_db.h5 in %s (run quorvel-batch --work-dir first)\n",
                     qPrintable(work));
        return 1;
    }

    Settings::loadForProcess();
    Settings::General().setValue("h5_db", QString(work + QStringLiteral("/h5_db.h5")));
    Settings::General().setValue("sqlite_db", QString(work + QStringLiteral("/sqlite_db.db")));
    Settings::General().setValue("index_temp_path", QString(work + QLatin1Char('/')));
    Settings::Controllers().setValue("comboBoxSlotSize", QString::number(openSlots));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(Settings::General().text("sqlite_db"));
        if (!db.open()) {
            std::fprintf(stderr, "bench_filters: cannot open the results database\n");
            return 1;
        }
        SqliteActions::configure_connection(db);
        QSqlQuery query(db);
        NGramProcessor processor;
        SqliteActions database(query, processor.runOptions().databasePath);

        std::printf("| minimum freq | rows copied | median (s) |\n|---|---|---|\n");
        for (const QString &minFreq : qAsConst(minFreqs)) {
            Settings::Controllers().setValue("spinBoxMinFreq", minFreq.toInt());
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                const auto start = std::chrono::steady_clock::now();
                processor.store_ngram_results_in_sqlite(database);
                times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::printf("| %s | %lld | %.2f |\n", qPrintable(minFreq), countRows(db), median(times));
            std::fflush(stdout);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("\npeak memory: %ld MB\n", usage.ru_maxrss / 1024);
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return 0;
}
