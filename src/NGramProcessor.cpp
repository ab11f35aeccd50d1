// The frame engine (see NGramProcessor.h). Generation reads the token table once into memory,
// writes every occurrence to grams in generation order and, where the tokens allow it, keeps a
// key of token ranks per occurrence beside it; sorting the keys gives the order of grams on s0,
// which is written as an ordered copy of grams, row by row rebuilt from the tokens. Where ranks
// cannot order the texts exactly, the store's own sort of the stored bytes builds the order.
#include "NGramProcessor.h"

#include "SqliteActions.h"
#include "engine/CorpusTokens.h"
#include "engine/ExtraMeasures.h"
#include "engine/FrameBuilder.h"
#include "engine/FrameCounter.h"
#include "engine/FrameOccurrences.h"
#include "engine/FrameSorter.h"
#include "engine/FrameStatistics.h"
#include "engine/Keyness.h"
#include "engine/OrderedCopy.h"
#include "engine/RowPipe.h"
#include "engine/ShareAhead.h"
#include "engine/SlotPatterns.h"
#include "engine/StatisticsPass.h"
#include "helpers/HDF5_io.h"
#include "helpers/StopFlag.h"
#include "store/StoreError.h"
#include "store/StoreLayout.h"
#include "store/WorkingStore.h"

#include <QDir>
#include <QScopeGuard>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

constexpr std::size_t kDefaultMemoryBudget = std::size_t(2) << 30;
// What the budget keeps back for everything besides the sort: the row writers' batches, HDF5's
// chunk caches, the statistics' maps.
constexpr std::size_t kBudgetReserve = std::size_t(256) << 20;
constexpr std::size_t kSmallestSortBudget = std::size_t(4) << 10;

std::atomic<std::size_t> memoryBudgetBytes{kDefaultMemoryBudget};

// A step that cannot go on: a table it reads is missing, the corpus is too large, a copy failed.
// Caught where the step began and kept as the engine's last error.
struct StepFailure
{
    TaskError error;
};

[[noreturn]] void failStep(TaskError::Kind kind, const QString &message)
{
    throw StepFailure{TaskError(kind, message)};
}

// Keeps the progress bar busy for the life of a step: on at once, off when the step ends, also
// when it fails, so the bar never stays in its busy state.
class BusyScope
{
public:
    explicit BusyScope(NGramProcessor &engine) : engine_(engine) { emit engine_.progressBusySignal(true); }
    ~BusyScope() { emit engine_.progressBusySignal(false); }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    NGramProcessor &engine_;
};

// The percentages of frame generation, counted in spans over all lengths.
class GenerationProgress
{
public:
    GenerationProgress(NGramProcessor &engine, qint64 maxSteps) : engine_(engine)
    {
        if (maxSteps > 0 && maxSteps < 10) {
            step_ = 1;
            increment_ = 100.0 / double(maxSteps);
        } else {
            step_ = std::max<qint64>(1, maxSteps / 10);
            increment_ = 10.0;
        }
        emit engine_.progressSignal(0);
    }

    void span()
    {
        if ((counter_ & 0xfff) == 0)
            StopFlag::throwIfStopped();
        if (++counter_ % step_ != 0)
            return;
        running_ += increment_;
        emit engine_.progressSignal(int(std::min(100.0, running_)));
    }

    void finish() { emit engine_.progressSignal(100); }

private:
    NGramProcessor &engine_;
    qint64 step_;
    double increment_;
    qint64 counter_ = 0;
    double running_ = 0.0;
};

// Every occurrence of the run in generation order: by length, span start, slot-position set.
// Every span is counted for the progress, also those that give no frame. The visitor builds what
// it needs of the occurrence.
template <class Visit> void generate(NGramProcessor &engine, FrameBuilder &builder, std::size_t tokens, Visit &&visit)
{
    const int lengths = builder.maxSize() - builder.minSize() + 1;
    GenerationProgress progress(engine, lengths > 0 ? qint64(lengths) * qint64(tokens) : 0);
    for (int n = builder.minSize(); n <= builder.maxSize(); ++n) {
        if (tokens < std::size_t(n))
            continue;
        const std::size_t patterns = builder.patternCount(n);
        const std::size_t last = tokens - std::size_t(n);
        for (std::size_t s = 0; s <= last; ++s) {
            progress.span();
            if (patterns == 0 || !builder.usable(n, s))
                continue;
            for (std::size_t p = 0; p < patterns; ++p)
                visit(n, s, p);
        }
    }
    progress.finish();
}

} // namespace

NGramProcessor::NGramProcessor(const RunOptions &options, QObject *parent) : QObject(parent)
{
    ngram_min_size = options.minSize;
    ngram_max_size = options.maxSize;
    open_slots = options.openSlots;
    inner_slots = options.innerSlots;
    gram_joining_character = options.joiningCharacter;
    index_temp_path = options.tempPath;
    noLineBreakCrossing_ = options.noLineBreakCrossing;
    extraMeasures_ = options.extraMeasures;
    corpusFileCount_ = options.corpusFileCount;
    share_ = options.share;
    storePath_ = options.storePath;
    options_ = options;
    ngram_slot_types.assign(std::size_t(slotCount()), 0);
    ngram_slot_tokens.assign(std::size_t(slotCount()), 0);
}

NGramProcessor::NGramProcessor(QObject *parent) : NGramProcessor(RunOptions::read(), parent) {}

bool NGramProcessor::runStep(const std::function<void()> &body, std::optional<StoreTable> halfBuilt)
{
    error_ = TaskError();
    try {
        body();
        return true;
    } catch (const StopFlag::Stopped &) {
        error_ = TaskError(TaskError::Kind::Stopped, QStringLiteral("Stopped."));
        removeHalfBuilt(halfBuilt);
    } catch (const StepFailure &failure) {
        error_ = failure.error;
    } catch (const std::runtime_error &e) {
        // The store's own errors, a token that is not UTF-8, a temporary file of the sort.
        error_ = TaskError(TaskError::Kind::StoreFailed, QString::fromStdString(e.what()));
    }
    return false;
}

NGramProcessor::~NGramProcessor() = default;

void NGramProcessor::removeHalfBuilt(std::optional<StoreTable> table)
{
    // A stopped step's table is incomplete: no later step may take it for a whole one.
    if (!table)
        return;
    try {
        WorkingStore store(storePath_);
        store.open(WorkingStore::Mode::Append);
        store.removeTable(*table);
        store.close();
    } catch (const StoreError &) {
    }
}

void NGramProcessor::setMemoryBudget(std::size_t bytes)
{
    memoryBudgetBytes.store(bytes > 0 ? bytes : kDefaultMemoryBudget);
}

std::size_t NGramProcessor::memoryBudget()
{
    return memoryBudgetBytes.load();
}

int NGramProcessor::slotCount() const
{
    return std::max(0, open_slots);
}

std::vector<std::vector<int>> NGramProcessor::get_open_slot_ids(int gram_size) const
{
    return SlotPatterns::openSlotIds(gram_size, slotCount(), inner_slots);
}

std::vector<std::vector<std::vector<int>>> NGramProcessor::slotPatterns() const
{
    // The members as they are now (a caller may have changed them since the engine was made).
    RunOptions now = options_;
    now.minSize = ngram_min_size;
    now.maxSize = ngram_max_size;
    now.openSlots = open_slots;
    now.innerSlots = inner_slots;
    return SlotPatterns::of(now);
}

void NGramProcessor::get_ngram_new(qint64 total_rows, WorkingStore &corpus, const OccurrenceSink &sink)
{
    CorpusTokens tokens;
    tokens.load(corpus, quint64(std::max<qint64>(0, total_rows)));
    FrameBuilder builder(tokens, gram_joining_character.toUtf8(), std::max(1, ngram_min_size), ngram_max_size,
                         slotPatterns(), noLineBreakCrossing_);
    generate(*this, builder, tokens.size(), [&](int n, std::size_t s, std::size_t p) {
        builder.build(n, s, p);
        sink(tokens.fileId(s), QByteArray(builder.frameText(), int(builder.frameSize())),
             QByteArray(builder.fillerText(), int(builder.fillerSize())));
    });
}

bool NGramProcessor::create_ngrams_table()
{
    usedRankOrder_ = false;
    return runStep([this] { generateFrames(nullptr); }, StoreTable::Grams);
}

bool NGramProcessor::count_ngrams(const std::function<void()> &counting)
{
    usedRankOrder_ = false;
    if (runStep([this, &counting] { generateFrames(&counting); }, StoreTable::Results))
        return true;
    // Frames that went through grams leave it half-built as well.
    if (error_.kind == TaskError::Kind::Stopped)
        removeHalfBuilt(StoreTable::Grams);
    return false;
}

void NGramProcessor::generateFrames(const std::function<void()> *counting, SaveRequest *save)
{
    WorkingStore store(storePath_);
    store.open(WorkingStore::Mode::Append);
    store.removeTable(StoreTable::Grams);
    if (counting) {
        store.removeTable(StoreTable::Results);
        store.removeTable(StoreTable::Measures);
    }
    if (!store.hasTable(StoreTable::Corpus))
        failStep(
            TaskError::Kind::NotReady,
            QStringLiteral("The working store holds no token table: index the corpus files before pressing Start."));
    const quint64 total = store.rowCount(StoreTable::Corpus);
    if (total >= quint64(std::numeric_limits<quint32>::max()))
        failStep(TaskError::Kind::TooLarge,
                 QStringLiteral("The corpus holds more tokens than the engine can number (4,294,967,294)."));
    CorpusTokens tokens;
    tokens.load(store, total);
    if (extraMeasures_)
        corpusSizes_ = CorpusSizes::fromTokens(tokens, corpusFileCount_);
    FrameBuilder builder(tokens, gram_joining_character.toUtf8(), std::max(1, ngram_min_size), ngram_max_size,
                         slotPatterns(), noLineBreakCrossing_);
    const bool ranked = builder.prepareKeys();
    // Frames that the ranks cannot order go through grams and the store's sort also when only their
    // statistics are wanted.
    if (!counting || !ranked)
        store.createTable(StoreTable::Grams);

    // The sort gets the budget less what the tokens (12 bytes each) and the rest of the step hold.
    const std::size_t budget = memoryBudget();
    const std::size_t held = tokens.size() * 12 + kBudgetReserve;
    std::size_t sortBudget = std::max(kSmallestSortBudget, budget > 2 * held ? budget - held : budget / 2);
    // A run that saves while it counts holds the lines beside the records: they get a ninth of it.
    if (save) {
        save->linesBudget = std::max(kSmallestSortBudget, sortBudget / 9);
        sortBudget = std::max(kSmallestSortBudget, sortBudget - std::min(sortBudget, save->linesBudget));
    }

    std::unique_ptr<FrameSorter> sorter;
    const int keyWords = ranked ? builder.keyWords() : 0;
    if (ranked)
        sorter = std::make_unique<FrameSorter>(builder.keyBits(), builder.locatorBits(), sortBudget, index_temp_path);
    std::vector<quint64> record(std::size_t(keyWords) + 1);
    if (sorter) {
        // Only the sort records are kept while generating; grams is written once, from the sorted
        // stream, so that it is its own order on s0 and no copy of it is needed.
        // A share's run tests every occurrence: worked out ahead, on two threads.
        std::unique_ptr<ShareAhead> shareTest;
        if (!share_.whole())
            shareTest = std::make_unique<ShareAhead>(builder, share_, tokens.size());
        generate(*this, builder, tokens.size(), [&](int n, std::size_t s, std::size_t p) {
            if (shareTest && !shareTest->holds(n, s, p))
                return; // another share's frame
            builder.key(n, s, p, record.data());
            record[std::size_t(keyWords)] = builder.locator(n, s, p);
            sorter->add(record.data());
        });
        sorter->finish();
#ifdef __GLIBC__
        // What indexing and the sort's scratch freed stays in the heap (the allocator keeps up to
        // 256 MiB for the store's chunk buffers): give it back before the counting, the run's peak.
        malloc_trim(0);
#endif
        if (!counting)
            store.writeGramsInS0Order([&](TableWriter &out) { writeOrderedCopy(*sorter, builder, tokens, out); });
        usedRankOrder_ = true;
    } else {
        TableWriter &writer = store.writer(StoreTable::Grams);
        generate(*this, builder, tokens.size(), [&](int n, std::size_t s, std::size_t p) {
            builder.build(n, s, p);
            if (share_.keeps(builder.frameText(), builder.frameSize()))
                builder.fill(tokens.fileId(s), *reinterpret_cast<GramEntry *>(writer.appendInPlace()));
        });
        store.flush(StoreTable::Grams);
        // The store's own sort compares the stored bytes; its runs hold about a third of their
        // size again in sort keys, and two are in memory at once.
        store.buildGramsOrder(index_temp_path, std::max<std::size_t>(1 << 20, sortBudget / 3));
    }
    if (counting) {
        if (*counting)
            (*counting)();
        if (sorter && save) {
            countAndSave(sorter, builder, tokens, store, *save);
        } else if (sorter) {
            // Counted on token ids straight from the sorted records.
            writeStatistics(store, [&](const StatisticsOutput &output) {
                FrameCounter counter(builder, tokens, slotCount(), output.results, corpusSizes_, output.measures);
                if (options_.keepInvariantFrames)
                    counter.keepInvariantFrames();
                countOrderedFrames(*sorter, builder, tokens, counter);
                return std::make_pair(counter.types(), counter.tokens());
            });
        } else {
            writeStatistics(store, [&](StatisticsPass &pass) { readGramsInOrder(store, pass); });
        }
    }
    sorter.reset();
    store.close();
    // Frames that went through grams are saved from results as a run saves them.
    if (save && !save->done)
        saveResultRows(*save->database, save->fileName, save->filters, save->view, ResultRowSource());
}

void NGramProcessor::countAndSave(std::unique_ptr<FrameSorter> &sorter, FrameBuilder &builder, CorpusTokens &tokens,
                                  WorkingStore &store, SaveRequest &save)
{
    BusyScope busy(*this);
    ngram_types = 0;
    ngram_tokens = 0;
    if (extraMeasures_)
        corpusSizes(store);
    // The counting runs on a thread of its own and hands its rows over; this thread formats and
    // sorts them as the save does (see saveResultRows) while the counting goes on. No results
    // table is written.
    RowPipe pipe(extraMeasures_);
    std::pair<qint64, qint64> counted{0, 0};
    // The lines held while the records are still in memory add to the run's peak: they get an
    // eighth of the records' room, at most their part of the budget, and the room of the records
    // already read as the sorter gives it back; they go to runs on disk beyond it.
    const std::size_t keptWords = std::size_t(sorter->words() - (sorter->packed() ? 1 : 0));
    const std::size_t recordBytes = std::size_t(sorter->records()) * keptWords * sizeof(quint64);
    const std::size_t linesLimit = std::max(kSmallestSortBudget, std::min(save.linesBudget, recordBytes / 8));
    std::atomic<std::size_t> freed{0};
    sorter->giveBackAsRead(freed);
    std::thread counting([&, stop = StopFlag::current()] {
        const StopFlag::Scope scope(stop);
        try {
            FrameCounter::MeasureSink measures;
            if (extraMeasures_)
                measures = [&pipe](const MeasureEntry &row) { pipe.pushMeasures(row); };
            FrameCounter counter(
                builder, tokens, slotCount(), [&pipe](const ResultEntry &row) { pipe.pushRow(row); }, corpusSizes_,
                measures);
            countOrderedFrames(*sorter, builder, tokens, counter);
            counted = {counter.types(), counter.tokens()};
            // The records go before the lines are sorted and written.
            sorter.reset();
            pipe.close();
        } catch (const RowPipe::Abandoned &) {
        } catch (...) {
            pipe.fail(std::current_exception());
        }
    });
    const auto joined = qScopeGuard([&] {
        pipe.abandon();
        counting.join();
    });
    const WorkingStore::MeasureValues values = extraMeasures_ ? ExtraMeasures::values : nullptr;
    const ResultRowSource rows = [&pipe, values](ResultRow &out) {
        const ResultEntry *row = nullptr;
        const MeasureEntry *measures = nullptr;
        if (!pipe.pop(row, measures))
            return false;
        WorkingStore::toResultRow(*row, measures, values, out);
        return true;
    };
    saveResultRows(*save.database, save.fileName, save.filters, save.view, rows, linesLimit, &freed);
    save.done = true;
    ngram_types = counted.first;
    ngram_tokens = counted.second;
}

bool NGramProcessor::count_and_save(SqliteActions &database, const QString &fileName, const Filters &filters,
                                    const ViewOptions &view, const std::function<void()> &counting)
{
    usedRankOrder_ = false;
    SaveRequest save{&database, fileName, filters, view, false, 0};
    return runStep([&] { generateFrames(&counting, &save); }, StoreTable::Results);
}

bool NGramProcessor::store_ngram_results()
{
    return runStep([this] { gatherStatistics(); }, StoreTable::Results);
}

void NGramProcessor::gatherStatistics()
{
    WorkingStore store(storePath_);
    store.open(WorkingStore::Mode::Append);
    if (!store.hasTable(StoreTable::Grams))
        failStep(TaskError::Kind::NotReady,
                 QStringLiteral("There are no frames to gather: the corpus was indexed again since the last Start. "
                                "Press Start first."));
    writeStatistics(store, [&](StatisticsPass &pass) { readGramsInOrder(store, pass); });
    store.close();
}

void NGramProcessor::readGramsInOrder(WorkingStore &store, StatisticsPass &pass)
{
    std::unique_ptr<TableReader> rows = store.gramsInS0Order();
    const hsize_t total = rows->tableRows();
    for (hsize_t at = 0; at < total;) {
        StopFlag::throwIfStopped();
        const hsize_t count = std::min<hsize_t>(total - at, pass.batchRows());
        rows->readAt(at, count, pass.batch());
        pass.handOver(std::size_t(count));
        at += count;
    }
}

void NGramProcessor::writeStatistics(WorkingStore &store,
                                     const std::function<std::pair<qint64, qint64>(const StatisticsOutput &)> &count)
{
    store.removeTable(StoreTable::Results);
    store.removeTable(StoreTable::Measures);
    store.createTable(StoreTable::Results);
    BusyScope busy(*this);
    ngram_types = 0;
    ngram_tokens = 0;

    TableWriter &out = store.writer(StoreTable::Results);
    // With the extra measures, each row of results gets its row of measures in the same walk.
    StatisticsOutput output;
    output.results = [&out](const ResultEntry &row) { out.append(row); };
    if (extraMeasures_) {
        corpusSizes(store);
        store.createTable(StoreTable::Measures);
        TableWriter *measures = &store.writer(StoreTable::Measures);
        output.measures = [measures](const MeasureEntry &row) { measures->append(row); };
    }
    const std::pair<qint64, qint64> counted = count(output);
    ngram_types = counted.first;
    ngram_tokens = counted.second;
    store.flush(StoreTable::Results);
    if (extraMeasures_)
        store.flush(StoreTable::Measures);
}

void NGramProcessor::writeStatistics(WorkingStore &store, const std::function<void(StatisticsPass &)> &feed)
{
    writeStatistics(store, [&](const StatisticsOutput &output) {
        // The rows come in on this thread, which also writes results; the gathering runs beside them.
        StatisticsPass pass(slotCount(), std::size_t(StoreLayout::chunkRows(StoreTable::Grams)) * 4, output.results,
                            corpusSizes_, output.measures);
        if (options_.keepInvariantFrames)
            pass.keepInvariantFrames();
        feed(pass);
        pass.finish();
        return std::make_pair(pass.types(), pass.tokens());
    });
}

const CorpusSizes &NGramProcessor::corpusSizes(WorkingStore &store)
{
    if (corpusSizes_.empty())
        corpusSizes_ = CorpusSizes::read(store, corpusFileCount_);
    return corpusSizes_;
}

NGramProcessor::SlotEntry NGramProcessor::pair_of_ints()
{
    return SlotEntry();
}

bool NGramProcessor::store_slot_results(const QString &value)
{
    return runStep([this, &value] { gatherSlots(value); }, StoreTable::SlotResults);
}

void NGramProcessor::visitOccurrences(WorkingStore &store, const QByteArray &frame,
                                      const std::function<void(const GramEntry &)> &visit)
{
    CorpusTokens tokens;
    tokens.load(store, store.rowCount(StoreTable::Corpus));
    FrameBuilder builder(tokens, gram_joining_character.toUtf8(), std::max(1, ngram_min_size), ngram_max_size,
                         slotPatterns(), noLineBreakCrossing_);
    // Grams is left out only where the ranks order the frames, which is where the words of a frame
    // text can be told apart.
    if (!builder.prepareKeys())
        failStep(TaskError::Kind::NotReady,
                 QStringLiteral("There are no frames to break down: the corpus was indexed again since the last "
                                "Start. Press Start first."));
    FrameOccurrences::visit(tokens, builder, frame, visit);
}

void NGramProcessor::gatherSlots(const QString &value)
{
    const QByteArray bytes = write_to_hdf5(value);
    const int k = slotCount();
    WorkingStore store(storePath_);
    store.open(WorkingStore::Mode::Append);
    // Without grams (a Start that counted without keeping it), the frame's occurrences are found on
    // the token ids; the results table shows that a Start was made on these tokens.
    const bool fromTokens =
        !store.hasTable(StoreTable::Grams) && store.hasTable(StoreTable::Results) && store.hasTable(StoreTable::Corpus);
    if (!store.hasTable(StoreTable::Grams) && !fromTokens)
        failStep(TaskError::Kind::NotReady,
                 QStringLiteral("There are no frames to break down: the corpus was indexed again since the last "
                                "Start. Press Start first."));
    store.removeTable(StoreTable::SlotResults);
    store.removeTable(StoreTable::SlotMeasures);
    store.createTable(StoreTable::SlotResults);

    // The gathering map, keyed by slot index and filler bytes, in order of first insertion.
    struct Gathered
    {
        int slot;
        std::string filler;
        SlotEntry entry;
        qint32 lastFile; // rows come in stored order, so a file id mostly repeats the last one
    };
    std::vector<Gathered> entries;
    // With the extra measures: the occurrences per file of each entry, one item per run of a file.
    std::vector<ExtraMeasures::FileCounts> fileCounts;
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
    const auto gather = [&](const GramEntry &row) {
        StopFlag::throwIfStopped();
        const auto size = std::size_t(HDF5_io::fieldLength(row.se, kTextWidth));
        FrameStatistics::splitFillers(row.se, size, [&](int slot, const char *filler, std::size_t length) {
            // Pieces beyond the run's slots (a token pattern that lets whitespace into tokens)
            // have no slot, as in the statistics.
            if (slot >= k)
                return;
            key.assign(1, char(slot));
            key.append(filler, length);
            auto found = index.find(key);
            std::size_t at;
            if (found == index.end()) {
                at = entries.size();
                index.emplace(key, at);
                entries.push_back(Gathered{slot, std::string(filler, length), pair_of_ints(), row.file_id});
                entries[at].entry.file_ids.insert(row.file_id);
            } else {
                at = found->second;
                Gathered &g = entries[at];
                if (g.lastFile != row.file_id) {
                    g.entry.file_ids.insert(row.file_id);
                    g.lastFile = row.file_id;
                }
            }
            ++entries[at].entry.count;
            if (!extraMeasures_)
                return;
            fileCounts.resize(entries.size());
            ExtraMeasures::FileCounts &files = fileCounts[at];
            if (files.empty() || files.back().first != row.file_id)
                files.emplace_back(row.file_id, 1);
            else
                ++files.back().second;
        });
    };
    if (fromTokens)
        visitOccurrences(store, bytes, gather);
    else
        store.visitGramsWithS0(bytes, gather);

    ngram_slot_types.assign(std::size_t(k), 0);
    ngram_slot_tokens.assign(std::size_t(k), 0);
    TableWriter &out = store.writer(StoreTable::SlotResults);
    SlotResults result;
    for (const Gathered &g : entries) {
        result.slot_id = qint16(g.slot);
        HDF5_io::fillField(result.gram, kTextWidth, g.filler.data(), qsizetype(g.filler.size()));
        result.freq = qint32(std::min<qint64>(g.entry.count, std::numeric_limits<qint32>::max()));
        result.doc_freq = qint32(g.entry.file_ids.size());
        out.append(result);
        ngram_slot_types[std::size_t(g.slot)] += 1;
        ngram_slot_tokens[std::size_t(g.slot)] += g.entry.count;
    }
    store.flush(StoreTable::SlotResults);
    if (extraMeasures_) {
        std::vector<qint64> counts;
        for (const Gathered &g : entries)
            counts.push_back(g.entry.count);
        writeSlotMeasures(store, counts, fileCounts);
    }
    store.close();
}

void NGramProcessor::writeSlotMeasures(WorkingStore &store, const std::vector<qint64> &counts,
                                       std::vector<ExtraMeasures::FileCounts> &fileCounts)
{
    const CorpusSizes &sizes = corpusSizes(store);
    store.createTable(StoreTable::SlotMeasures);
    TableWriter &out = store.writer(StoreTable::SlotMeasures);
    fileCounts.resize(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        SlotMeasureEntry row;
        row.freq_pm = ExtraMeasures::perMillion(counts[i], sizes);
        row.dp = ExtraMeasures::dispersion(fileCounts[i], counts[i], sizes);
        out.append(row);
    }
    store.flush(StoreTable::SlotMeasures);
}

bool NGramProcessor::store_ngram_results_in_sqlite(SqliteActions &database, const Filters &filters)
{
    return runStep([this, &database, &filters] { copyResults(database, filters); });
}

bool NGramProcessor::store_ngram_results_in_sqlite(SqliteActions &database)
{
    return store_ngram_results_in_sqlite(database, Filters::read());
}

bool NGramProcessor::store_slot_results_in_sqlite(SqliteActions &database, const Filters &filters)
{
    return runStep([this, &database, &filters] { copySlotResults(database, filters); });
}

bool NGramProcessor::store_slot_results_in_sqlite(SqliteActions &database)
{
    return store_slot_results_in_sqlite(database, Filters::read());
}

void NGramProcessor::copyResults(SqliteActions &database, const Filters &filters)
{
    BusyScope busy(*this);
    WorkingStore store(storePath_);
    store.open(WorkingStore::Mode::ReadOnly);
    if (!store.hasTable(StoreTable::Results))
        failStep(TaskError::Kind::NotReady,
                 QStringLiteral("There are no frame results to filter: the corpus was indexed again since the last "
                                "Start. Press Start first."));
    // The copy makes one column pair per open slot of this run, whatever the panel says now.
    database.setExtraMeasures(extraMeasures_);
    database.setReference(!reference_.storePath.isEmpty());
    bool copied = false;
    walkResults(store, [&](const ResultRowSource &rows) {
        copied = database.store_ngram_results_in_sqlite(rows, slotCount(), filters);
    });
    store.close();
    if (!copied)
        failStep(TaskError::Kind::DatabaseFailed, resultsDatabaseFailure(database));
}

void NGramProcessor::walkResults(WorkingStore &store, const std::function<void(const ResultRowSource &)> &use) const
{
    if (reference_.storePath.isEmpty()) {
        use(store.resultRows(ExtraMeasures::values));
        return;
    }
    WorkingStore referenceStore(reference_.storePath);
    referenceStore.open(WorkingStore::Mode::ReadOnly);
    use(Keyness::join(store.resultRows(ExtraMeasures::values), referenceStore.resultRows(), reference_.sizes));
    referenceStore.close();
}

void NGramProcessor::walkSlotResults(WorkingStore &store,
                                     const std::function<void(const SlotResultRowSource &)> &use) const
{
    SlotResultRowSource rows = store.slotResultRows();
    if (!reference_.storePath.isEmpty()) {
        // A break-down holds one frame's fillers: the reference's are few enough to look up.
        auto counts = std::make_shared<std::map<std::pair<int, QByteArray>, std::pair<qint64, qint64>>>();
        WorkingStore referenceStore(reference_.storePath);
        referenceStore.open(WorkingStore::Mode::ReadOnly);
        if (referenceStore.hasTable(StoreTable::SlotResults)) {
            SlotResultRowSource referenceRows = referenceStore.slotResultRows();
            SlotResultRow row;
            while (referenceRows(row))
                (*counts)[{row.slot_id, row.gram}] = {row.freq, row.doc_freq};
        }
        referenceStore.close();
        rows = [rows, counts](SlotResultRow &row) {
            if (!rows(row))
                return false;
            const auto found = counts->find({row.slot_id, row.gram});
            row.refFreq = found == counts->end() ? 0 : found->second.first;
            row.refDocFreq = found == counts->end() ? 0 : found->second.second;
            return true;
        };
    }
    use(rows);
}

bool NGramProcessor::hand_results(const std::function<void(const ResultRowSource &)> &use)
{
    return runStep([this, &use] {
        WorkingStore store(storePath_);
        store.open(WorkingStore::Mode::ReadOnly);
        if (!store.hasTable(StoreTable::Results))
            failStep(TaskError::Kind::NotReady,
                     QStringLiteral("There are no frame results: the corpus was indexed again since the last Start. "
                                    "Press Start first."));
        walkResults(store, use);
        store.close();
    });
}

bool NGramProcessor::hand_slot_results(const std::function<void(const SlotResultRowSource &)> &use)
{
    return runStep([this, &use] {
        WorkingStore store(storePath_);
        store.open(WorkingStore::Mode::ReadOnly);
        if (!store.hasTable(StoreTable::SlotResults))
            failStep(TaskError::Kind::NotReady,
                     QStringLiteral("There is no break-down: the corpus was indexed again since the last break-down. "
                                    "Double-click a frame first."));
        walkSlotResults(store, use);
        store.close();
    });
}

bool NGramProcessor::save_results_without_database(SqliteActions &database, const QString &save_file_name,
                                                   const Filters &filters, const ViewOptions &view,
                                                   const ResultRowSource &rows)
{
    return runStep([&] { saveResultRows(database, save_file_name, filters, view, rows); });
}

void NGramProcessor::saveResultRows(SqliteActions &database, const QString &fileName, const Filters &filters,
                                    const ViewOptions &view, const ResultRowSource &rows, std::size_t linesLimit,
                                    const std::atomic<std::size_t> *freed)
{
    BusyScope busy(*this);
    // The rows are held in memory after the sort's records have gone: they get the sort's budget,
    // or while they are counted (the records still there) what the caller gives them.
    const std::size_t budget = memoryBudget();
    std::size_t limit = budget > 2 * kBudgetReserve ? budget - kBudgetReserve : budget / 2;
    if (linesLimit > 0)
        limit = std::min(limit, linesLimit);
    database.setExtraMeasures(extraMeasures_);
    bool saved = false;
    if (rows) {
        saved = database.save_ngram_rows(fileName, rows, slotCount(), filters, view, 0, limit, index_temp_path, freed);
    } else {
        WorkingStore store(storePath_);
        store.open(WorkingStore::Mode::ReadOnly);
        if (!store.hasTable(StoreTable::Results))
            failStep(TaskError::Kind::NotReady,
                     QStringLiteral("There are no frame results to save: the corpus was indexed again since the last "
                                    "Start. Press Start first."));
        database.setReference(!reference_.storePath.isEmpty());
        walkResults(store, [&](const ResultRowSource &stored) {
            saved = database.save_ngram_rows(fileName, stored, slotCount(), filters, view,
                                             std::size_t(std::max<qint64>(0, ngram_types)), limit, index_temp_path);
        });
        store.close();
    }
    if (!saved)
        throw StepFailure{database.lastError()};
}

void NGramProcessor::copySlotResults(SqliteActions &database, const Filters &filters)
{
    BusyScope busy(*this);
    WorkingStore store(storePath_);
    store.open(WorkingStore::Mode::ReadOnly);
    if (!store.hasTable(StoreTable::SlotResults))
        failStep(TaskError::Kind::NotReady,
                 QStringLiteral("There is no break-down to filter: the corpus was indexed again since the last "
                                "break-down. Double-click a frame first."));
    database.setExtraMeasures(extraMeasures_);
    database.setReference(!reference_.storePath.isEmpty());
    bool copied = false;
    walkSlotResults(store, [&](const SlotResultRowSource &rows) {
        copied = database.store_slot_results_in_sqlite(rows, slotCount(), filters);
    });
    store.close();
    if (!copied)
        failStep(TaskError::Kind::DatabaseFailed, resultsDatabaseFailure(database));
}

QString NGramProcessor::resultsDatabaseFailure(const SqliteActions &database)
{
    return QStringLiteral("The results could not be written to the results database \"%1\": %2")
        .arg(QDir::toNativeSeparators(database.databasePath()), database.errorString());
}

bool NGramProcessor::save_results(SqliteActions &database, const QString &save_file_name, const QString &table,
                                  const ViewOptions &view)
{
    BusyScope busy(*this);
    error_ = TaskError();
    database.setExtraMeasures(extraMeasures_);
    if (database.save_ngram_results(save_file_name, table, view))
        return true;
    error_ = database.lastError();
    return false;
}

bool NGramProcessor::save_results(SqliteActions &database, const QString &save_file_name, const QString &table,
                                  const QString &max_results)
{
    ViewOptions view = ViewOptions::read();
    view.resultSize = max_results;
    return save_results(database, save_file_name, table, view);
}
