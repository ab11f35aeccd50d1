// One run session: the path from the corpus files to the saved results that the window and the batch
// runner both drive. It owns the indexing run, the engine of the latest Start, the results database
// object the engine's rows are copied into, what is ready for the next step (indexed, results of a
// completed Start, index first after a damaged working store), the inputs of the run manifest, and
// the rules around the steps: never write over a corpus file, mend damaged working files, save
// without the results database where that gives the same file.
//
// Every step is a plain call on the calling thread (the window's task thread, the batch runner's
// main thread) that returns false on failure and keeps the reason in lastError(). The inputs come
// in as the typed structs of RunInputs; the session reads no settings of its own. Progress and what
// indexing finds go out as signals, emitted on the thread that runs the step.
#pragma once

#include "engine/Concordance.h"
#include "engine/CutOffs.h"
#include "engine/Dispersion.h"
#include "engine/Keyness.h"
#include "helpers/RunInputs.h"
#include "helpers/RunManifest.h"
#include "helpers/TaskError.h"
#include "store/StoreRows.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class NGramProcessor;
class QSqlQuery;
class SqliteActions;

class RunSession : public QObject
{
    Q_OBJECT
public:
    // The frame counts of the latest Start (types and tokens) and of its latest break-down (per slot).
    struct Counts
    {
        qint64 types = 0;
        qint64 tokens = 0;
        std::vector<qint64> slotTypes;
        std::vector<qint64> slotTokens;
    };

    // query: the shared query on the results database's connection of the caller (the window's
    // default connection), used to empty the main table; the copies and the exports open their own
    // connections. None: the session keeps an unused query of its own.
    explicit RunSession(QSqlQuery *query = nullptr, QObject *parent = nullptr);
    ~RunSession() override;

    // The failure of the last step (kind None after one that succeeded), and its message.
    const TaskError &lastError() const { return error_; }
    QString errorString() const { return error_.message; }

    // ---- state ----
    // A Start has made the engine (its counts and the results database object exist).
    bool hasRun() const { return engine_ != nullptr; }
    // The working-store tables of a completed Start are there since the last indexing: Apply
    // Filters and a break-down may run.
    bool resultsReady() const { return engine_ && resultsReady_; }
    // The latest Start completed: its results may be saved and described in a manifest (indexing
    // since then leaves them as they are).
    bool startCompleted() const { return engine_ && startCompleted_; }
    // False after the corpus was refused indexing (a token pattern that cannot be used): the token
    // table does not hold the list's tokens and a Start has nothing to work on.
    bool corpusIndexed() const { return corpusIndexed_; }
    void setCorpusIndexed(bool indexed);
    // False from the start of an indexing run until it completed.
    bool corpusComplete() const { return corpusComplete_; }
    // Whether the next Start must index the files first: a stopped indexing left the token table
    // incomplete, or a failed step found the working store damaged. Asking clears the latter.
    bool takeIndexFirst();
    // The working-store tables belong to a corpus no longer shown (a reset): Apply Filters and a
    // break-down refuse until the next Start.
    void forgetResults();

    // ---- steps ----
    // Creates the working store anew with one empty token table.
    bool clearCorpus(const QString &storePath);
    // The indexing run. Each problem is emitted (fileReadingError), kept in indexingProblems() and
    // the first one in lastError(); false when there was any (files that are not UTF-8 or cannot be
    // read are left out and the others indexed). filesLeftOut is emitted at the end of a run that
    // was not stopped. A stopped run gives false with kind Stopped and the token table empty.
    bool index(const IndexingOptions &options);
    const QVector<TaskError> &indexingProblems() const { return indexingProblems_; }
    // The files that the problems left out, in whole or in part, with the reason each one's mark names.
    static QHash<QString, QString> leftOutFiles(const QVector<TaskError> &problems);

    // A whole Start as the window runs it: a new engine with options, the frames generated and
    // counted, and the rows that pass filters copied into the results database. A failed step mends
    // the damaged working files (see mendDamagedFiles). With reference (indexed by indexReference),
    // the reference's frames are counted too, kept for break-downs, and the rows carry keyness.
    bool start(const RunOptions &options, const Filters &filters, const IndexingOptions *reference = nullptr);
    // The steps of a Start one by one, for a caller that takes them in its own order (quorvel-batch).
    // beginRun makes the engine of a new Start (and its results database object) and forgets the
    // last one's results.
    void beginRun(const RunOptions &options);
    bool generateFrames();   // grams and its order (NGramProcessor::create_ngrams_table)
    bool gatherStatistics(); // results from grams (NGramProcessor::store_ngram_results)
    // Generation and statistics without keeping grams (NGramProcessor::count_ngrams); counting is
    // called when the counting begins.
    bool countFrames(const std::function<void()> &counting = {});
    // The latest Start's rows that pass filters into the results database's table results. The
    // Start is complete (results ready, saves allowed) once this succeeds after beginRun.
    bool applyFilters(const Filters &filters);
    // The break-down of frame: its fillers gathered per slot (breakDownFrame), then copied into
    // results0 ... results<K-1> under filters (applySlotFilters).
    bool breakDown(const QString &frame, const Filters &filters);
    bool breakDownFrame(const QString &frame);
    bool applySlotFilters(const Filters &filters);
    // Rows from elsewhere (the merged parts of a run split by frame) copied as a Start's or a
    // break-down's rows would be.
    bool copyRows(const ResultRowSource &rows, int slotCount, const Filters &filters);
    bool copySlotRows(const SlotResultRowSource &rows, int slotCount, const Filters &filters);
    // The rows the next copy would take, handed to use while the working stores are open: the
    // latest Start's results, or its latest break-down's fillers, with their figures in the
    // reference when one was counted (the part of one share of a run split by frame).
    bool handRows(const std::function<void(const ResultRowSource &)> &use);
    bool handSlotRows(const std::function<void(const SlotResultRowSource &)> &use);

    // ---- reference corpus ----
    // Indexes the reference files into a working store of their own (options.storePath), with the
    // corpus's token settings (the rest of options). Problems as index() has them, in
    // indexingProblems(); the corpus's own state is left as it is.
    bool indexReference(const IndexingOptions &options);
    // Whether the reference's working store holds the files of the last indexReference that was
    // neither stopped nor failed to write; forgetReference marks it out of date (a changed list).
    bool referenceIndexed() const { return referenceIndexed_; }
    void forgetReference() { referenceIndexed_ = false; }
    // Counts the reference's frames with the latest beginRun's run options, every frame kept, and
    // has the latest Start's rows carry their keyness against them from the next copy or save on.
    // False (kind BadReference) when the reference has no tokens. A break-down finds its fillers'
    // counts in the reference on its token ids.
    bool countReference(const IndexingOptions &reference);
    // Whether the latest Start's rows carry keyness against a counted reference.
    bool hasReference() const;
    // The token counts of the corpus and the reference that the keyness of the latest Start's rows
    // was computed with (zero without a counted reference).
    Keyness::Sizes referenceSizes() const;
    // The rows that copyRows, copySlotRows and saveWithoutDatabase take from elsewhere carry their
    // figures in a reference (merged parts of shares counted against one): the tables and the file
    // get the reference's columns. Set after beginRun, which clears it.
    void setRowsCarryReference(bool carried);

    // The counts of the latest Start and break-down; setCounts puts those of merged parts in their place.
    Counts counts() const;
    void setCounts(const Counts &counts);
    // The engine of the latest Start (none before the first), for what reads its run (run options,
    // the order it used).
    const NGramProcessor *engine() const { return engine_.get(); }

    // ---- saving ----
    // Exports table, sorted and cut as view says, in view.format. False (kind SaveFailed or
    // Stopped) when the file could not be written. saveNote() then says what a save that did
    // succeed left out (rows past a workbook's sheet).
    bool save(const QString &fileName, const QString &table, const ViewOptions &view);
    // Tables of the same columns under one header (a break-down's slot tables as CSV or a workbook).
    bool saveTables(const QString &fileName, const QStringList &tables, const ViewOptions &view);
    // The rows that applyFilters would copy, saved as save() would write results, without the
    // database (rows: instead of the working store's, e.g. merged parts), sorted in runs on disk
    // past the memory budget.
    bool saveWithoutDatabase(const QString &fileName, const Filters &filters, const ViewOptions &view,
                             const ResultRowSource &rows = {});
    // countFrames and saveWithoutDatabase in one step (NGramProcessor::count_and_save), for a run
    // without a reference that keeps no work folder: the same file, sooner; no results table.
    bool countAndSave(const QString &fileName, const Filters &filters, const ViewOptions &view,
                      const std::function<void()> &counting = {});
    QString saveNote() const;
    // Whether results are better saved without the results database: nobody sees the database
    // (databaseKept false: a batch run without a work folder) and the format is tab-separated text.
    // Rows past the memory budget are sorted in runs on disk.
    static bool savesWithoutDatabase(const ViewOptions &view, bool databaseKept);

    // ---- concordance ----
    // The lines of query over files (the corpus as indexed, framed with run's options), handed to
    // sink in file order as they are found. False when the working store could not be read or the
    // search was stopped (kind Stopped); concordanceNote() then names the files whose lines came
    // from the stored tokens (empty when none did).
    bool concordance(const RunOptions &run, const QStringList &files, const QString &query, int context,
                     const Concordance::Sink &sink);
    QString concordanceNote() const { return concordanceNote_; }

    // ---- dispersion ----
    // The hits of query (as the concordance takes it) in each of files, in corpus order, beside the
    // file's word tokens: the concordance's lines counted per file. False as concordance() is;
    // concordanceNote() then names the files changed since indexing.
    bool dispersion(const RunOptions &run, const QStringList &files, const QString &query,
                    std::vector<DispersionRow> &rows);

    // ---- cut-offs ----
    // How many frames of the latest Start each pair of minimums keeps: the usual ones with those of
    // filters (see CutOffs), counted in one pass over every frame of its results.
    bool cutOffs(const Filters &filters, std::vector<CutOffRow> &rows);

    // ---- manifest ----
    // The inputs of the latest Start as its manifest records them: start() and beginRun() set the
    // run options, start() and applyFilters() the filters; the caller sets the indexing options.
    void setManifestIndexing(const IndexingOptions &indexing);
    // The manifest of the latest Start: its inputs, view, and frame counts when a Start ran;
    // program is "Quorvel" or "quorvel-batch". The caller may add its output options and rows.
    RunManifest::Run manifest(const QString &program, const ViewOptions &view) const;
    // Writes run to path; false with the path or file that failed in lastError() (kind SaveFailed).
    bool saveManifest(const QString &path, const RunManifest::Run &run);

    // ---- shared rules ----
    // Never write over a corpus file: when path is one of corpusFiles (by any name or link), the
    // words that say so ("<path>" is the corpus file "<file>"), else the empty text. Each face puts
    // them in its own sentence.
    static QString corpusFileRefusal(const QString &path, const QStringList &corpusFiles);
    // After a failed step: a damaged results database is emptied for the next Start (and reported), a
    // damaged working store makes the next Start index first (takeIndexFirst).
    void mendDamagedFiles(const QString &databasePath, const QString &storePath);

signals:
    // The engine's progress in percent and its busy state (a step with no measurable progress).
    void progressSignal(int percent);
    void progressBusySignal(bool busy);
    // Indexing: its progress in percent, each file problem as a message for the user, the
    // token-pattern warning (once a run), and the files left out at its end (file -> reason).
    void indexingProgressSignal(int percent);
    void fileReadingError(const QString &message);
    void tokenPatternWarning(const QString &message);
    void filesLeftOut(const QHash<QString, QString> &files);

private:
    bool engineStep(bool succeeded);
    bool needsRun();

    std::unique_ptr<QSqlQuery> ownQuery_;
    QSqlQuery *query_ = nullptr;
    std::unique_ptr<NGramProcessor> engine_;
    std::unique_ptr<NGramProcessor> referenceEngine_; // the reference's counts, for break-downs
    std::unique_ptr<SqliteActions> database_;
    TaskError error_;
    QString concordanceNote_;
    QVector<TaskError> indexingProblems_;
    RunManifest::Run manifestRun_;
    // Written by a step on the task thread, read by the window on its own.
    std::atomic<bool> resultsReady_{false};
    std::atomic<bool> startCompleted_{false};
    std::atomic<bool> corpusComplete_{true};
    std::atomic<bool> indexBeforeStart_{false};
    std::atomic<bool> corpusIndexed_{true};
    std::atomic<bool> referenceIndexed_{false};
};
