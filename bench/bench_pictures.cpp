// Times the two pictures' own work on a corpus folder, after one Start (lengths 3 to 5, two open
// slots): the hits of a query per file (the dispersion plot's search), the plot drawn into an image
// of the window's width, and the cut-off table counted over every frame of the results. Prints
// medians of several runs as a Markdown table.
//
//   bench_pictures CORPUS_FOLDER QUERY [--runs N]
#include "Settings.h"
#include "helpers/RunInputs.h"
#include "plot/DispersionPlot.h"
#include "session/RunSession.h"

#include <QCollator>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Prepares one RunSession over a corpus folder and then times three operations on it in each run:
// the search for the hits per file, the drawing of those hits into an image, and the cut-off
// table. The settings are filled first, since the indexing options, run options and filters are
// all read from them. Clearing, indexing and the Start happen once and are not timed. The rows of
// the search feed the drawing of the same run, so the search has to come first.
double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Works on a copy, so the caller's order stays. With an even count the upper middle value is
// taken: {0.1, 0.2, 0.4, 0.8} gives 0.4. An empty list gives 0.0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is built, so this has to be set before it.
    // The offscreen platform draws without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_pictures CORPUS_FOLDER QUERY [--runs N]\n");
        return 2;
    }
    const int runs =
        args.contains(QStringLiteral("--runs")) ? args.value(args.indexOf(QStringLiteral("--runs")) + 1).toInt() : 5;
    QTemporaryDir work;
    QStringList files;
    QDirIterator it(args.at(1), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QCollator natural;
    // Digits compare as numbers, so "file2" stands before "file10".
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
    // Replaces the whole group, so the lengths and slots have to be set after it.
    controllers.replaceAll(Settings::controllerDefaults());
    controllers.setValue("comboBoxMinGramSize", QStringLiteral("3"));
    controllers.setValue("comboBoxMaxGramSize", QStringLiteral("5"));
    controllers.setValue("comboBoxSlotSize", QStringLiteral("2"));

    RunSession session;
    const IndexingOptions indexing = IndexingOptions::read();
    const RunOptions run = RunOptions::read();
    // The chain stops at the first step that fails, and errorString is then read from the same
    // session. Later steps are not tried, as they need what the earlier ones leave in the store.
    if (!session.clearCorpus(indexing.storePath) || !session.index(indexing) || !session.start(run, Filters::read())) {
        std::fprintf(stderr, "bench_pictures: %s\n", qPrintable(session.errorString()));
        return 1;
    }

    std::vector<double> search, drawing, cutOffs;
    std::vector<DispersionRow> rows;
    std::vector<CutOffRow> table;
    qint64 hits = 0;
    QStringList names;
    // One name for each file, in the order of files, which is also the list given to the search.
    for (const QString &file : files)
        names << QFileInfo(file).fileName();
    for (int i = 0; i < runs; ++i) {
        search.push_back(seconds([&] {
            // The vectors are shared by all runs; clearing them first makes each run start from an
            // empty result. A failed search is reported, but its time still goes into the median.
            rows.clear();
            if (!session.dispersion(run, files, args.at(2), rows))
                std::fprintf(stderr, "bench_pictures: %s\n", qPrintable(session.errorString()));
        }));
        // The total is rebuilt from the rows of this run, outside the timed call, so the printed
        // number is that of the last run.
        hits = 0;
        for (const DispersionRow &row : rows)
            hits += row.hits;
        drawing.push_back(seconds([&] {
            // Building the plot object is timed together with its drawing, so the figure is the
            // cost of going from rows to a finished image.
            const DispersionPlot plot(args.at(2), names, rows);
            const QImage image = plot.image();
            if (image.isNull())
                std::fprintf(stderr, "bench_pictures: the plot drew nothing\n");
        }));
        cutOffs.push_back(seconds([&] {
            // Emptied for the same reason as the rows; the table size printed below is that of the
            // last run.
            table.clear();
            if (!session.cutOffs(Filters::read(), table))
                std::fprintf(stderr, "bench_pictures: %s\n", qPrintable(session.errorString()));
        }));
    }
    // Taken after the timing, only for the heading of the report.
    const RunSession::Counts counts = session.counts();
    std::printf("corpus %s (%d files), lengths 3-5, two open slots, %lld frames; query \"%s\"; %d runs\n",
                qPrintable(args.at(1)), int(files.size()), static_cast<long long>(counts.types), qPrintable(args.at(2)),
                runs);
    std::printf("| step | median wall (s) |\n|---|---|\n");
    std::printf("| dispersion: hits per file (%lld hits in %d files) | %.3f |\n", static_cast<long long>(hits),
                int(rows.size()), median(search));
    std::printf("| dispersion plot drawn into an image | %.3f |\n", median(drawing));
    std::printf("| cut-off table (%d rows) over every frame of the results | %.3f |\n", int(table.size()),
                median(cutOffs));
    return 0;
}
