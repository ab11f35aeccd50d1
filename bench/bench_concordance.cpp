// Times the concordance of one query over a corpus folder: the indexing that writes the token
// positions, then the search with its contexts read from the files, several times; prints medians.
//
//   bench_concordance CORPUS_FOLDER QUERY [--slots K] [--runs N] [--store FILE]
//
// With --store, the working store FILE is indexed once (unless it is there already) and kept, and
// only the search is timed again.
#include "CorpusCreator.h"
#include "Settings.h"
#include "engine/Concordance.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Lists the .txt files under a folder, writes the store path, file list and frame settings into
// the process-wide settings, then loops over the runs. A round indexes through CorpusCreator when
// a fresh store is wanted, reads RunOptions back from those settings and calls find with a
// callback that adds up the lines. The indexer takes no arguments here, so the settings have to be
// complete before the loop starts. The two timing vectors are reduced to medians at the end.
double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy. An even count gives the upper of the two middle values, so {1, 2, 3, 4}
// gives 3. Empty gives 0.0, which is what the indexing row shows when a kept store was already
// there.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_concordance CORPUS_FOLDER QUERY [--slots K] [--runs N] [--store FILE]\n");
        return 2;
    }
    const QString openSlots = args.contains(QStringLiteral("--slots"))
                                  ? args.value(args.indexOf(QStringLiteral("--slots")) + 1)
                                  : QString::number(Concordance::slotCount(args.at(2)));
    const int runs =
        args.contains(QStringLiteral("--runs")) ? args.value(args.indexOf(QStringLiteral("--runs")) + 1).toInt() : 5;
    QTemporaryDir work;
    QStringList files;
    QDirIterator it(args.at(1), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QCollator natural;
    // Numeric mode puts "file2" before "file10", so the order of the corpus does not depend on how
    // the folder is walked.
    natural.setNumericMode(true);
    std::sort(files.begin(), files.end(), natural);

    SettingsGroup &general = Settings::General();
    const QString store = args.contains(QStringLiteral("--store"))
                              ? args.value(args.indexOf(QStringLiteral("--store")) + 1)
                              : work.filePath(QStringLiteral("h5_db.h5"));
    const bool keepStore = args.contains(QStringLiteral("--store"));
    general.setValue("h5_db", store);
    general.setValue("gram_joining_character", QStringLiteral(" "));
    general.setValue("empty_slot_character", QStringLiteral("*"));
    general.setValue("corpusFiles", files);
    SettingsGroup &controllers = Settings::Controllers();
    // The defaults replace the whole group, so they have to come before the single values below.
    controllers.replaceAll(Settings::controllerDefaults());
    // Both lengths are set to the number of words in the query: "the * of" gives 3 and 3.
    const int words = args.at(2).split(QLatin1Char(' ')).size();
    controllers.setValue("comboBoxMinGramSize", QString::number(words));
    controllers.setValue("comboBoxMaxGramSize", QString::number(words));
    controllers.setValue("comboBoxSlotSize", openSlots);

    std::vector<double> indexing;
    std::vector<double> search;
    int lines = 0;
    for (int run = 0; run < runs; ++run) {
        // A temporary store is indexed again in each run; a kept one only in the first run, and
        // only when the file is missing.
        if (!keepStore || (run == 0 && !QFileInfo::exists(store)))
            indexing.push_back(seconds([] { CorpusCreator().create_corpus_table(); }));
        // Built outside the timed call, so that the search time holds find alone.
        Concordance concordance(RunOptions::read(), files);
        // Reset in each run, so that the printed count is that of one search and not the sum of
        // them all.
        lines = 0;
        search.push_back(seconds([&] {
            concordance.find(args.at(2), Concordance::kDefaultContext,
                             [&lines](QVector<ConcordanceLine> &&found) { lines += found.size(); });
        }));
    }
    std::printf("corpus %s (%d files), query \"%s\", %s open slots, %d runs\n", qPrintable(args.at(1)),
                int(files.size()), qPrintable(args.at(2)), qPrintable(openSlots), runs);
    std::printf("| step | median wall (s) |\n|---|---|\n");
    std::printf("| index corpus (tokens, positions, file stamps) | %.3f |\n", median(indexing));
    std::printf("| concordance, %d lines | %.3f |\n", lines, median(search));
    return 0;
}
