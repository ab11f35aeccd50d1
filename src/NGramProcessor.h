// The frame engine of one Start: generates every n-gram / p-frame occurrence of the corpus into the
// working store, orders them by frame text, gathers each frame's statistics, breaks a frame down by
// slot, and hands its rows to a results database that the caller owns (the run session). The run
// parameters are captured when the object is made; the object of the latest Start serves Apply
// Filters, break-downs and saving.
#pragma once

#include "engine/CorpusSizes.h"
#include "engine/ExtraMeasures.h"
#include "engine/Keyness.h"
#include "helpers/RunInputs.h"
#include "helpers/TaskError.h"
#include "store/StoreRecords.h"
#include "store/StoreRows.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CorpusTokens;
class FrameBuilder;
class FrameSorter;
class SqliteActions;
class StatisticsPass;
class WorkingStore;

class NGramProcessor : public QObject
{
    Q_OBJECT
public:
    // One entry of the break-down's gathering map: the set of file ids and the count.
    struct SlotEntry
    {
        std::set<qint32> file_ids;
        qint64 count = 0;
    };

    // The run takes options; without them, those of the settings store now.
    NGramProcessor(const RunOptions &options, QObject *parent = nullptr);
    explicit NGramProcessor(QObject *parent = nullptr);
    ~NGramProcessor() override;

    // Every step opens the working store, works and closes it, also when it fails. A step returns
    // false when it failed; lastError() then gives the kind and a message for the user: a token
    // table missing or holding a token that is not valid UTF-8, a table that the step reads missing
    // (grams, results or slot_results after an indexing run: "Press Start first"), the store or the
    // results database failing, a save that could not write its file.
    const TaskError &lastError() const { return error_; }
    QString errorString() const { return error_.message; }

    // Generation: replaces grams with the occurrences of the run and builds its order on s0.
    bool create_ngrams_table();
    // The occurrences of the run in generation order, handed one at a time to sink as
    // (file id, frame text, slot filler list), texts as UTF-8 bytes.
    using OccurrenceSink = std::function<void(qint32 file_id, const QByteArray &s0, const QByteArray &se)>;
    void get_ngram_new(qint64 total_rows, WorkingStore &corpus, const OccurrenceSink &sink);
    // The slot-position sets for one length, in lexicographic order (inner-slot rule applied).
    std::vector<std::vector<int>> get_open_slot_ids(int gram_size) const;
    // The run options the engine was made with.
    const RunOptions &runOptions() const { return options_; }

    // Statistics: replaces results, sets ngram_types / ngram_tokens.
    bool store_ngram_results();
    // Generation and statistics in one step: the sorted occurrences are counted on their token ids
    // and grams is not kept (a break-down then finds its frame on the token ids). The same results
    // as the two steps in a fraction of their disk and time. Tokens that rank keys cannot order go
    // through grams, which stays. counting, if set, is called when the generation is done and the
    // counting begins.
    bool count_ngrams(const std::function<void()> &counting = {});
    // count_ngrams and save_results_without_database in one step, for a run that keeps neither the
    // store nor the database: the rows are formatted and sorted for the file while they are
    // counted, and no results table is written. The same file.
    bool count_and_save(SqliteActions &database, const QString &fileName, const Filters &filters,
                        const ViewOptions &view, const std::function<void()> &counting = {});
    // Break-down of one frame text: replaces slot_results, sets ngram_slot_types / ngram_slot_tokens
    // (one entry per open slot of this run, whatever the frame text shows). The occurrences come from
    // grams where the last Start kept it, else from the token ids.
    bool store_slot_results(const QString &value);
    static SlotEntry pair_of_ints();
    // The rows a copy into the results database takes, handed to use while the working stores are
    // open: the results with their extra measures, or the latest break-down's fillers, each with
    // its figures in the reference when one was counted. For the part of a run split by frame.
    bool hand_results(const std::function<void(const ResultRowSource &)> &use);
    bool hand_slot_results(const std::function<void(const SlotResultRowSource &)> &use);
    // Hand-offs of the working store's rows to database under the filters (without them, those of
    // the settings store now), with this run's open slots and measures.
    bool store_ngram_results_in_sqlite(SqliteActions &database, const Filters &filters);
    bool store_ngram_results_in_sqlite(SqliteActions &database);
    bool store_slot_results_in_sqlite(SqliteActions &database, const Filters &filters);
    bool store_slot_results_in_sqlite(SqliteActions &database);
    // Export of one table of database to a text file, sorted by view.sortKey and cut to
    // view.resultSize rows ("all": every row). Without a view: max_results rows, sorted by the sort
    // key of the settings store now.
    bool save_results(SqliteActions &database, const QString &save_file_name, const QString &table,
                      const ViewOptions &view);
    bool save_results(SqliteActions &database, const QString &save_file_name, const QString &table,
                      const QString &max_results);
    // The copy of results under the filters and the export of that table in one step, without the
    // results database (see SqliteActions::save_ngram_rows): the same file, for a process that
    // keeps no database. Rows past the memory budget are sorted in runs in the temporary folder.
    // rows, if given, are saved instead of those of the working store's results (the merged rows of a
    // run's parts).
    // The rows are written through database's writer of rows (SqliteActions::save_ngram_rows), which
    // keeps the save's note; the database itself is not opened.
    bool save_results_without_database(SqliteActions &database, const QString &save_file_name, const Filters &filters,
                                       const ViewOptions &view, const ResultRowSource &rows = {});

    int ngram_min_size;
    int ngram_max_size;
    int open_slots;
    bool inner_slots;
    QString gram_joining_character;
    QString index_temp_path;
    qint64 ngram_types = 0;
    qint64 ngram_tokens = 0;
    std::vector<qint64> ngram_slot_types;
    std::vector<qint64> ngram_slot_tokens;

    // The memory the engine may use for its own work at once (the sort of the frame occurrences);
    // what does not fit is sorted in parts kept in temporary files. 0 restores the default, 2 GiB.
    static void setMemoryBudget(std::size_t bytes);
    static std::size_t memoryBudget();
    // Whether the last create_ngrams_table ordered grams by the ranks of its tokens (true) or by
    // the bytes of the stored frame texts (false; token patterns that let blanks or control
    // characters into tokens, or empty tokens, need it).
    bool usedRankOrder() const { return usedRankOrder_; }
    // A reference corpus whose counted frames (the results of its own store, in the same order) are
    // joined to this run's rows when they are copied or saved: the keyness columns. Empty path: none.
    struct Reference
    {
        QString storePath;
        Keyness::Sizes sizes;
    };
    void setReference(const Reference &reference) { reference_ = reference; }
    const Reference &reference() const { return reference_; }
    // Whether this run adds the extra measures to its results and break-downs.
    bool extraMeasures() const { return extraMeasures_; }

signals:
    void progressSignal(int percent);
    void progressBusySignal(bool busy);

private:
    // Runs a step's body: a failure it throws (the store, a token that is not UTF-8, a missing
    // table) becomes lastError() and false. A stopped step (kind Stopped) removes the table it was
    // building, halfBuilt.
    bool runStep(const std::function<void()> &body, std::optional<StoreTable> halfBuilt = std::nullopt);
    void removeHalfBuilt(std::optional<StoreTable> table);
    // What count_and_save saves; done once it is saved; the memory its lines may hold while the
    // records are still there (set by the generation).
    struct SaveRequest
    {
        SqliteActions *database;
        QString fileName;
        Filters filters;
        ViewOptions view;
        bool done;
        std::size_t linesBudget;
    };
    // Generation; with counting, the statistics as well, without grams (see count_ngrams); with
    // save, the results saved as well (see count_and_save).
    void generateFrames(const std::function<void()> *counting, SaveRequest *save = nullptr);
    // The sorter goes as soon as the counting is done.
    void countAndSave(std::unique_ptr<FrameSorter> &sorter, FrameBuilder &builder, CorpusTokens &tokens,
                      WorkingStore &store, SaveRequest &save);
    void gatherStatistics();
    // Where the statistics' rows go: results, and measures with the extra measures.
    struct StatisticsOutput
    {
        std::function<void(const ResultEntry &)> results;
        std::function<void(const MeasureEntry &)> measures; // empty without the extra measures
    };
    // Replaces results (and measures) with the rows that count writes to its output, and keeps
    // the counts it returns (frames written, the sum of their frequencies).
    void writeStatistics(WorkingStore &store,
                         const std::function<std::pair<qint64, qint64>(const StatisticsOutput &)> &count);
    // The same with the statistics of the rows that feed hands to the pass in order of s0.
    void writeStatistics(WorkingStore &store, const std::function<void(StatisticsPass &)> &feed);
    static void readGramsInOrder(WorkingStore &store, StatisticsPass &pass);
    void gatherSlots(const QString &value);
    // The rows of grams whose frame text is frame, found on the token ids (no grams kept).
    void visitOccurrences(WorkingStore &store, const QByteArray &frame,
                          const std::function<void(const GramEntry &)> &visit);
    void copyResults(SqliteActions &database, const Filters &filters);
    // linesLimit: the memory for lines before they go to runs on disk (0: the budget's), and more
    // as freed grows when it is given.
    void saveResultRows(SqliteActions &database, const QString &fileName, const Filters &filters,
                        const ViewOptions &view, const ResultRowSource &rows, std::size_t linesLimit = 0,
                        const std::atomic<std::size_t> *freed = nullptr);
    void copySlotResults(SqliteActions &database, const Filters &filters);
    // The rows of store's results or slot results, joined with the reference's when one was counted
    // (by a merge of the two walks, or for a break-down's few fillers by look-up), handed to use.
    void walkResults(WorkingStore &store, const std::function<void(const ResultRowSource &)> &use) const;
    void walkSlotResults(WorkingStore &store, const std::function<void(const SlotResultRowSource &)> &use) const;
    const CorpusSizes &corpusSizes(WorkingStore &store);
    void writeSlotMeasures(WorkingStore &store, const std::vector<qint64> &counts,
                           std::vector<ExtraMeasures::FileCounts> &fileCounts);
    // The message for a copy into the results database that failed (e.g. a full disk).
    static QString resultsDatabaseFailure(const SqliteActions &database);
    // The slot-position sets of every length of the run, indexed by length.
    std::vector<std::vector<std::vector<int>>> slotPatterns() const;
    int slotCount() const;

    bool usedRankOrder_ = false;
    bool noLineBreakCrossing_ = false;
    bool extraMeasures_ = false;
    int corpusFileCount_ = 0;
    // The corpus sizes of the extra measures, counted when generation holds the tokens (or read
    // from the corpus table by the first step that needs them).
    CorpusSizes corpusSizes_;
    FrameShare share_;
    QString storePath_;
    RunOptions options_;
    Reference reference_;
    TaskError error_;
};
