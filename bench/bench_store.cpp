// Measures the working store on a real corpus: indexing it, writing grams as frame generation does
// (lengths 3 to 5, two open slots) under several layouts, reading grams back, building the order
// on s0, walking it and selecting single frames. Prints a Markdown table of medians.
//
//   bench_store CORPUS_FOLDER [--work DIR] [--runs N] [--quick]
//
// --quick measures only the default layout.
#include "CorpusCreator.h"
#include "Settings.h"
#include "helpers/HDF5_io.h"
#include "store/GramsOrderBuilder.h"
#include "store/StoreLayout.h"
#include "store/WorkingStore.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Runs the work on the calling thread and returns its wall time. The steady clock is used because
// it does not jump when the system time is set. Whatever a lambda does before it returns is
// counted, so a store closed inside it has its closing cost in the figure.
double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its argument by value, so sorting leaves the caller's vector in run order. With an even
// number of runs it returns the upper of the two middle values, not their mean: for 1, 2, 3, 4 it
// picks index 2, which is 3. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// CPU seconds of the calling thread (the thread that generates rows in the program).
double threadCpu()
{
    rusage usage{};
    // RUSAGE_THREAD is specific to Linux and leaves out the time of other threads, so compression
    // done on a second thread does not show up here. User and system time are added together.
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes, hence the division. It is the highest value since the
    // process began, so it covers all steps, including the token vector held in memory throughout.
    return usage.ru_maxrss / 1024;
}

struct Token
{
    qint32 file;
    std::string text;
};

// Every frame occurrence of the corpus with lengths 3 to 5 and two open slots, as grams rows.
class GramSource
{
public:
    // Keeps a reference and copies nothing: the vector must outlive the source and must not change
    // while rows are generated.
    explicit GramSource(const std::vector<Token> &tokens) : tokens_(tokens) {}

    // Calls the sink once per row and returns the number of rows. A window of n tokens gives
    // n(n-1)/2 rows, so a token with at least four more after it in its file yields 3 + 6 + 10 =
    // 19. The same row object is refilled each time, so a sink that keeps a row must copy it.
    template <class Sink> quint64 generate(Sink &&sink) const
    {
        quint64 rows = 0;
        GramEntry row;
        std::string s0;
        std::string se;
        const std::size_t count = tokens_.size();
        for (std::size_t start = 0; start < count; ++start) {
            for (std::size_t n = 3; n <= 5; ++n) {
                // The bounds test comes first, so the index after it is valid. Looking at the
                // window's last token is enough because the tokens of a file lie together. Once a
                // window does not fit, no longer one from the same start can, so the loop ends
                // instead of going on to the next length.
                if (start + n > count || tokens_[start + n - 1].file != tokens_[start].file)
                    break;
                for (std::size_t a = 0; a < n; ++a) {
                    // Starting b after a gives each pair of slots once and keeps the fillers in
                    // text order.
                    for (std::size_t b = a + 1; b < n; ++b) {
                        s0.clear();
                        for (std::size_t k = 0; k < n; ++k) {
                            if (k > 0)
                                s0 += ' ';
                            // For the tokens "the cat sat" with a = 0 and b = 2, s0 becomes "* cat
                            // *" and se becomes "the sat".
                            s0 += (k == a || k == b) ? std::string("*") : tokens_[start + k].text;
                        }
                        se = tokens_[start + a].text + ' ' + tokens_[start + b].text;
                        row.file_id = tokens_[start].file;
                        HDF5_io::fillField(row.s0, kTextWidth, s0.data(), qsizetype(s0.size()));
                        HDF5_io::fillField(row.se, kTextWidth, se.data(), qsizetype(se.size()));
                        sink(row);
                        ++rows;
                    }
                }
            }
        }
        return rows;
    }

private:
    const std::vector<Token> &tokens_;
};

// One row of the layout table. Chunk size times chunks per batch is the amount gathered per write:
// 256 KB by 64 and 4 MB by 4 both make 16 MB, like the default, so those rows vary the chunk size
// alone.
struct Layout
{
    const char *label;
    StoreLayout::Compression compression;
    std::size_t chunkBytes;
    std::size_t chunksPerBatch;
    bool direct;
};

} // namespace

// The steps depend on each other: indexing fills the store, the tokens read back from it feed the
// generator, and the grams written last are what the order is built on. Returns 2 for missing
// arguments and 1 when the work folder cannot be made.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_store CORPUS_FOLDER [--work DIR] [--runs N] [--quick]\n");
        return 2;
    }
    const QString corpusFolder = args.takeFirst();
    QString workBase = QDir::tempPath();
    int runs = 3;
    bool quick = false;
    // An unknown option is skipped silently, and so is --work or --runs as the last argument,
    // since it has no value to take. A --runs value that is not a number converts to 0 and is
    // raised to 1.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--work") && !args.isEmpty())
            workBase = args.takeFirst();
        else if (a == QLatin1String("--runs") && !args.isEmpty())
            runs = std::max(1, args.takeFirst().toInt());
        else if (a == QLatin1String("--quick"))
            quick = true;
    }
    // The folder gets a unique name and is deleted with everything in it when this object goes out
    // of scope, so it has to live until the end of main.
    QTemporaryDir work(QDir(workBase).filePath(QStringLiteral("bench_store_XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a work folder in %s\n", qPrintable(workBase));
        return 1;
    }
    const QString storePath = work.filePath(QStringLiteral("h5_db.h5"));

    QStringList files;
    for (const QFileInfo &info : QDir(corpusFolder).entryInfoList({QStringLiteral("*.txt")}, QDir::Files))
        files << info.absoluteFilePath();
    QCollator natural;
    // Numeric mode sorts "text2.txt" before "text10.txt", where a plain comparison would do the
    // reverse.
    natural.setNumericMode(true);
    std::sort(files.begin(), files.end(), natural);

    // The corpus list and the store path reach the indexer only through the settings, so they must
    // be set before the first CorpusCreator runs.
    Settings::General().setValue("h5_db", storePath);
    Settings::General().setValue("corpusFiles", files);
    Settings::General().setValue("number_replacement_character", QStringLiteral("#"));
    Settings::Controllers().setValue("lineEditTokenDefinition", QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    Settings::Controllers().setValue("radioButtonCaseInsens", true);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", false);
    Settings::Controllers().setValue("radioButtonNumRepEachDigit", false);
    Settings::Controllers().setValue("radioButtonNumRepNum", false);

    QFile loadFile(QStringLiteral("/proc/loadavg"));
    // Other work on the machine distorts the timings, so the load is printed with them. Where
    // /proc cannot be read the report says "unknown" and goes on.
    const QByteArray load = loadFile.open(QIODevice::ReadOnly) ? loadFile.readAll().trimmed() : QByteArray("unknown");
    std::printf("## Working store benchmark\n\nload average at start: %s\n\n", load.constData());
    std::printf("corpus: %s (%d files), runs per figure: %d, default compression: %s\n\n", qPrintable(corpusFolder),
                int(files.size()), runs, StoreLayout::compressionName(StoreLayout::compression()));

    // Indexing.
    std::vector<double> indexTimes;
    for (int r = 0; r < runs; ++r)
        indexTimes.push_back(seconds([] { CorpusCreator().create_corpus_table(); }));
    std::vector<Token> tokens;
    {
        // The inner block ends the store's life before the file size is taken and before other
        // stores open the same path.
        WorkingStore store(storePath);
        store.open(WorkingStore::Mode::ReadOnly);
        for (const CorpusEntry &e : store.readCorpus(0, HSIZE_UNDEF))
            tokens.push_back(Token{e.file_id, HDF5_io::fieldBytes(e.token, kTextWidth).toStdString()});
        store.close();
    }
    // The size with the corpus alone. It is subtracted below, so that a layout's file figure
    // covers only what the grams added.
    const qint64 corpusBytes = QFileInfo(storePath).size();
    std::printf("| step | median wall | figures |\n|---|---|---|\n");
    std::printf("| index corpus (CorpusCreator) | %.2f s | %zu tokens, %.0f tokens/s, file %.1f MB |\n",
                median(indexTimes), tokens.size(), double(tokens.size()) / median(indexTimes),
                double(corpusBytes) / 1e6);

    const GramSource source(tokens);
    quint64 rows = 0;
    std::vector<double> genTimes;
    for (int r = 0; r < runs; ++r) {
        quint64 checksum = 0;
        genTimes.push_back(seconds(
            [&] { rows = source.generate([&checksum](const GramEntry &row) { checksum += quint8(row.s0[0]); }); }));
        // Using the checksum in a visible effect keeps the compiler from dropping the generation
        // as dead work. At worst a stray space is printed.
        if (checksum == 42)
            std::printf(" ");
    }
    std::printf("| generate rows in memory only | %.2f s | %llu rows (%.1f per token), %.1f GB raw |\n",
                median(genTimes), static_cast<unsigned long long>(rows), double(rows) / double(tokens.size()),
                double(rows * sizeof(GramEntry)) / 1e9);
    std::printf("\n| layout | write grams (incl. generation) | rows/s | CPU of the generating thread | file | read "
                "back (stored order) |\n|---|---|---|---|---|---|\n");

    using C = StoreLayout::Compression;
    std::vector<Layout> layouts;
    layouts.push_back({"zstd 1, 1 MB chunks, 16 per write, compressed on a 2nd thread + H5Dwrite_chunk (default)",
                       C::Zstd, 1 << 20, 16, true});
    layouts.push_back({"LZ4, 1 MB chunks, 16 per write, 2nd thread + H5Dwrite_chunk", C::Lz4, 1 << 20, 16, true});
    if (!quick) {
        layouts.push_back(
            {"LZ4, 1 MB chunks, 16 per write, through HDF5's filter pipeline", C::Lz4, 1 << 20, 16, false});
        layouts.push_back({"LZ4, 1 MB chunks, 1 per write, 2nd thread", C::Lz4, 1 << 20, 1, true});
        layouts.push_back({"LZ4, 1 MB chunks, 64 per write, 2nd thread", C::Lz4, 1 << 20, 64, true});
        layouts.push_back({"LZ4, 256 KB chunks, 64 per write, 2nd thread", C::Lz4, 256 << 10, 64, true});
        layouts.push_back({"LZ4, 4 MB chunks, 4 per write, 2nd thread", C::Lz4, 4 << 20, 4, true});
        layouts.push_back({"deflate 1, 1 MB chunks, 16 per write", C::Deflate, 1 << 20, 16, false});
        layouts.push_back({"no compression, 1 MB chunks, 16 per write", C::None, 1 << 20, 16, false});
    }
    // Read before the loop, which sets other compressions, so that the loop can test against it
    // and the setting can be put back afterwards.
    const StoreLayout::Compression detected = StoreLayout::compression();
    // If LZ4 was detected, the zstd row is skipped and the LZ4 rows run. If deflate was detected,
    // both are skipped, and with --quick the table then has no rows.
    for (const Layout &layout : layouts) {
        // The store's own filters are there unless HDF5 refused them (then it fell back to deflate).
        if ((layout.compression == C::Zstd && detected != C::Zstd) ||
            (layout.compression == C::Lz4 && detected == C::Deflate))
            continue;
        // These settings are not tied to one store object, so they are made before the store is
        // opened and its table created.
        StoreLayout::setCompression(layout.compression);
        StoreLayout::setChunkBytes(layout.chunkBytes);
        StoreLayout::setChunksPerBatch(layout.chunksPerBatch);
        StoreLayout::setDirectWrites(layout.direct);
        std::vector<double> writeTimes;
        std::vector<double> mainCpu;
        std::vector<double> readTimes;
        qint64 bytes = 0;
        for (int r = 0; r < runs; ++r) {
            // Taken on the thread that generates and appends. Set against the wall time, the
            // difference shows how long that thread waited or left work to others.
            const double cpuBefore = threadCpu();
            writeTimes.push_back(seconds([&] {
                WorkingStore store(storePath);
                store.open(WorkingStore::Mode::Append);
                store.createTable(StoreTable::Grams);
                TableWriter &writer = store.writer(StoreTable::Grams);
                source.generate([&writer](const GramEntry &row) { writer.append(row); });
                // Closing belongs to the timed work: otherwise rows still buffered would make a
                // layout look faster than it is.
                store.close();
            }));
            mainCpu.push_back(threadCpu() - cpuBefore);
            // Measured once the store is closed. Each run overwrites the value, so the table shows
            // the size after the last one.
            bytes = QFileInfo(storePath).size() - corpusBytes;
            readTimes.push_back(seconds([&] {
                WorkingStore store(storePath);
                store.open(WorkingStore::Mode::ReadOnly);
                auto reader = store.reader(StoreTable::Grams);
                quint64 sum = 0;
                // A null pointer ends the table. The sum is tested below for the same reason as
                // the checksum above: the reads must have a use.
                while (const GramEntry *row = reader->nextRow<GramEntry>())
                    sum += quint64(row->file_id);
                store.close();
                if (sum == 1)
                    std::printf(" ");
            }));
        }
        std::printf("| %s | %.2f s | %.2fM | %.2f s | %.0f MB | %.2f s |\n", layout.label, median(writeTimes),
                    double(rows) / median(writeTimes) / 1e6, median(mainCpu), double(bytes) / 1e6, median(readTimes));
        std::fflush(stdout);
    }
    // The next section is reported as the default layout, so nothing of the last layout measured
    // may linger.
    StoreLayout::setCompression(detected);
    StoreLayout::setChunkBytes(0);
    StoreLayout::setChunksPerBatch(0);
    StoreLayout::setDirectWrites(true);

    // The order on s0 with the default layout: build, walk, select.
    {
        // Writes the grams once more under the restored settings. This is not timed, as the table
        // above has covered it.
        WorkingStore store(storePath);
        store.open(WorkingStore::Mode::Append);
        store.createTable(StoreTable::Grams);
        TableWriter &writer = store.writer(StoreTable::Grams);
        source.generate([&writer](const GramEntry &row) { writer.append(row); });
        store.close();
    }
    // The baseline for the order's size, so it must be read after the grams are closed and before
    // the first build.
    const qint64 gramsBytes = QFileInfo(storePath).size();
    std::vector<double> buildTimes;
    std::vector<double> walkTimes;
    std::vector<double> selectTimes;
    quint64 distinct = 0;
    // Declared outside the run loop: values found in one walk are kept and used by the selections
    // of the later runs too.
    std::vector<QByteArray> samples;
    for (int r = 0; r < runs; ++r) {
        WorkingStore store(storePath);
        store.open(WorkingStore::Mode::Append);
        buildTimes.push_back(seconds([&] { store.buildGramsOrder(work.path()); }));
        walkTimes.push_back(seconds([&] {
            QByteArray previous;
            distinct = 0;
            std::size_t index = 0;
            store.visitGramsInS0Order([&](const GramEntry &row) {
                // Equal frames are adjacent in this order, so counting changes counts distinct
                // values: a, a, b gives 2. The copy holds the full field width and is therefore
                // empty only before the first row.
                if (previous.isEmpty() || std::memcmp(previous.constData(), row.s0, kTextWidth) != 0) {
                    previous = QByteArray(row.s0, kTextWidth);
                    ++distinct;
                }
                // Takes the 150001st row, the 300002nd and so on, up to 100 samples, which spreads
                // them over the order. A walk with fewer than 150001 rows adds none.
                if (samples.size() < 100 && ++index % 150001 == 0)
                    samples.push_back(HDF5_io::fieldBytes(row.s0, kTextWidth));
            });
        }));
        quint64 found = 0;
        // One lookup is too short to time well, so all are timed together and divided by their
        // number. Without samples the result is set to 0 to avoid dividing by zero.
        const double all = seconds([&] {
            for (const QByteArray &s0 : samples)
                store.visitGramsWithS0(s0, [&found](const GramEntry &) { ++found; });
        });
        selectTimes.push_back(samples.empty() ? 0.0 : all / double(samples.size()));
        store.close();
    }
    const qint64 orderBytes = QFileInfo(storePath).size() - gramsBytes;
    std::printf("\n| order on s0 (default layout) | median wall | figures |\n|---|---|---|\n");
    // The run size is shifted by 20 bits, so its MB is 1048576 bytes, while file sizes in these
    // tables are divided by 1000000.
    std::printf("| build the order (external merge sort, runs of %zu MB) | %.2f s | %.0f MB added to the file |\n",
                GramsOrderBuilder::defaultRunBytes() >> 20, median(buildTimes), double(orderBytes) / 1e6);
    std::printf("| visit every row in s0 order | %.2f s | %llu distinct frames |\n", median(walkTimes),
                static_cast<unsigned long long>(distinct));
    std::printf("| select the rows of one s0 value (%zu values) | %.1f ms each | |\n", samples.size(),
                median(selectTimes) * 1e3);
    std::printf("\npeak memory: %ld MB\n", peakRssMb());
    return 0;
}
