// Drives the frame engine over a corpus folder the way a Start does, and times each step: indexing
// (CorpusCreator), generation with the order on s0, statistics, the copy into the results
// database, a break-down of the most frequent frame with its copy, and a re-copy of the results
// (Apply Filters). One run per process, so that /usr/bin/time reports the run's peak memory.
//
//   bench_engine CORPUS_FOLDER [--work DIR] [--min N] [--max N] [--slots K] [--inner]
//                [--budget-mb MB] [--keep] [--measures]
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "store/StoreLayout.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

// Runs one whole job in a temporary work folder and prints the wall time of its steps. The command
// line goes into the process-wide settings, from which the indexer and the NGramProcessor work;
// the engine then generates, computes statistics and copies its results through one SqliteActions
// object. The steps build on each other: generation needs the indexed store, the copy needs the
// statistics, and the break-down takes its frame from the copied results. The settings therefore
// have to be filled before the engine is made, and the steps cannot be reordered.
double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak covers the whole life of the process up to the call, indexing included, and never goes
// down. Linux gives ru_maxrss in kilobytes, so 2097152 comes out as 2048 MB.
long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The most frequent frame of the results database with at least one open slot, or any frame.
QString mostFrequentFrame(const QString &database)
{
    // Stays empty when the database cannot be opened or the table has no rows.
    QString frame;
    {
        // A named connection of its own leaves the default one alone. The handle and the query
        // live in an inner block because Qt wants every object that uses a connection gone before
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_probe"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT gram FROM results ORDER BY freq DESC LIMIT 1")) && q.next())
                frame = q.value(0).toString();
            // Ends the SELECT, so that no statement is still active when the connection is closed.
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_probe"));
    return frame;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_engine CORPUS_FOLDER [--work DIR] [--min N] [--max N] [--slots K] "
                             "[--inner] [--budget-mb MB] [--keep] [--measures]\n");
        return 2;
    }
    const QString corpusFolder = args.takeFirst();
    QString workBase = QDir::tempPath();
    QString minSize = QStringLiteral("3");
    QString maxSize = QStringLiteral("5");
    QString slotCount = QStringLiteral("2");
    bool inner = false;
    bool keep = false;
    bool measures = false;
    // An option that lacks its value, or an unknown word, is passed over: a final "--min" leaves
    // the length at 3. The memory budget is given in megabytes and shifted to bytes, so 512
    // becomes 536870912; it is set here, before the engine exists.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--work") && !args.isEmpty())
            workBase = args.takeFirst();
        else if (a == QLatin1String("--min") && !args.isEmpty())
            minSize = args.takeFirst();
        else if (a == QLatin1String("--max") && !args.isEmpty())
            maxSize = args.takeFirst();
        else if (a == QLatin1String("--slots") && !args.isEmpty())
            slotCount = args.takeFirst();
        else if (a == QLatin1String("--inner"))
            inner = true;
        else if (a == QLatin1String("--keep"))
            keep = true;
        else if (a == QLatin1String("--measures"))
            measures = true;
        else if (a == QLatin1String("--budget-mb") && !args.isEmpty())
            NGramProcessor::setMemoryBudget(std::size_t(args.takeFirst().toULongLong()) << 20);
    }
    QTemporaryDir work(QDir(workBase).filePath(QStringLiteral("bench_engine_XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a work folder in %s\n", qPrintable(workBase));
        return 1;
    }
    // With --keep the stores stay on disk after the run, otherwise the folder goes when work is
    // destroyed.
    work.setAutoRemove(!keep);

    QStringList files;
    QDirIterator it(corpusFolder, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QCollator natural;
    // Natural order, "file2" before "file10", gives the same file sequence whatever order the
    // folder is walked in.
    natural.setNumericMode(true);
    std::sort(files.begin(), files.end(), natural);

    SettingsGroup &general = Settings::General();
    general.setValue("h5_db", work.filePath(QStringLiteral("h5_db.h5")));
    general.setValue("sqlite_db", work.filePath(QStringLiteral("sqlite_db.db")));
    general.setValue("index_temp_path", work.path());
    general.setValue("gram_joining_character", QStringLiteral(" "));
    general.setValue("empty_slot_character", QStringLiteral("*"));
    general.setValue("number_replacement_character", QStringLiteral("#"));
    general.setValue("corpusFiles", files);
    SettingsGroup &controllers = Settings::Controllers();
    // Has to precede the single values, since it replaces the whole group.
    controllers.replaceAll(Settings::controllerDefaults());
    controllers.setValue("comboBoxMinGramSize", minSize);
    controllers.setValue("comboBoxMaxGramSize", maxSize);
    controllers.setValue("comboBoxSlotSize", slotCount);
    controllers.setValue("checkBoxInnerSlots", inner);
    // With both minimums at 1, a frame that occurs once in one file still passes them, so the copy
    // is timed on the full results.
    controllers.setValue("spinBoxMinFreq", 1);
    controllers.setValue("spinBoxMinRange", 1);
    controllers.setValue("actionExtra_Measures", measures);

    std::printf("corpus: %s (%d files), lengths %s to %s, %s open slots%s, memory budget %zu MB, %s\n",
                qPrintable(corpusFolder), int(files.size()), qPrintable(minSize), qPrintable(maxSize),
                qPrintable(slotCount), inner ? " (inner only)" : "", NGramProcessor::memoryBudget() >> 20,
                StoreLayout::compressionName(StoreLayout::compression()));

    const double index = seconds([] { CorpusCreator().create_corpus_table(); });
    // Size of the store with the corpus alone. The growth after generation, taken below, is what
    // the frames add: 300 MB before and 750 MB after would give 450 MB.
    const qint64 corpusBytes = QFileInfo(general.text("h5_db")).size();

    NGramProcessor engine(nullptr);
    QSqlQuery query;
    // The path comes from the engine's own run options, so both objects work on the same results
    // database.
    SqliteActions database(query, engine.runOptions().databasePath);
    const double generation = seconds([&] { engine.create_ngrams_table(); });
    const qint64 gramsBytes = QFileInfo(general.text("h5_db")).size() - corpusBytes;
    const double statistics = seconds([&] { engine.store_ngram_results(); });
    const double copy = seconds([&] { engine.store_ngram_results_in_sqlite(database); });
    // Read between the timed steps, so that looking up the frame counts in none of them. It needs
    // the copy above to have filled the results table.
    const QString frame = mostFrequentFrame(general.text("sqlite_db"));
    // Times both halves of a break-down as one: computing the fillers of the frame, then copying
    // them.
    const double breakDown = seconds([&] {
        engine.store_slot_results(frame);
        engine.store_slot_results_in_sqlite(database);
    });
    // No setting has changed since the first copy, so this writes the same rows again, this time
    // over a table that exists.
    const double recopy = seconds([&] { engine.store_ngram_results_in_sqlite(database); });

    std::printf("| step | wall (s) |\n|---|---|\n");
    std::printf("| index corpus | %.2f |\n", index);
    std::printf("| generation + order on s0 (%s) | %.2f |\n", engine.usedRankOrder() ? "rank keys" : "byte sort",
                generation);
    std::printf("| statistics | %.2f |\n", statistics);
    std::printf("| copy into the results database | %.2f |\n", copy);
    std::printf("| Start in all (generation, statistics, copy) | %.2f |\n", generation + statistics + copy);
    // The first slot total is read only when the break-down left one; otherwise 0 is shown.
    std::printf("| break-down of \"%s\" (%lld occurrences) with its copy | %.3f |\n", qPrintable(frame),
                engine.ngram_slot_tokens.empty() ? 0LL : static_cast<long long>(engine.ngram_slot_tokens[0]),
                breakDown);
    std::printf("| re-copy of the results (Apply Filters) | %.2f |\n", recopy);
    // The size of the grams is in units of 1000000 bytes, while the peak memory and the budget
    // count 1048576 bytes to the megabyte.
    std::printf("\nframe types %lld, frame tokens %lld; grams with its order: %.0f MB; peak memory %ld MB\n",
                static_cast<long long>(engine.ngram_types), static_cast<long long>(engine.ngram_tokens),
                double(gramsBytes) / 1e6, peakRssMb());
    return 0;
}
