// The run session (see RunSession.h).
#include "session/RunSession.h"

#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "SqliteActions.h"
#include "helpers/HDF5_io.h"
#include "helpers/ReportSink.h"
#include "helpers/WorkFolder.h"
#include "helpers/helper_FileIO.h"
#include "store/StoreError.h"
#include "store/StoreRecords.h"
#include "store/WorkingStore.h"

#include <QDir>
#include <QSqlQuery>

#include <algorithm>

// A query passed in is borrowed and must outlive the session. Without one the session owns its
// own, and query_ points to whichever is in use.
RunSession::RunSession(QSqlQuery *query, QObject *parent) : QObject(parent), query_(query)
{
    if (!query_) {
        ownQuery_ = std::make_unique<QSqlQuery>();
        query_ = ownQuery_.get();
    }
}

// Defined here, where the classes held by the unique pointers are complete, as their deletion
// requires.
RunSession::~RunSession() = default;

// Losing the index takes the results with it; setting it again does not bring them back.
void RunSession::setCorpusIndexed(bool indexed)
{
    corpusIndexed_ = indexed;
    if (!indexed)
        resultsReady_ = false;
}

// The exchange reads and clears the flag in one step, so one report of damage leads to one new
// indexing. It is not reached while the token table is incomplete, which is reason enough by
// itself.
bool RunSession::takeIndexFirst()
{
    // A stopped indexing left the token table incomplete; a damaged working store was found by the
    // last step.
    return !corpusComplete_ || indexBeforeStart_.exchange(false);
}

// Only the flag falls: the engine and the database object stay until the next beginRun.
void RunSession::forgetResults()
{
    resultsReady_ = false;
}

bool RunSession::clearCorpus(const QString &storePath)
{
    CorpusCreator creator;
    const bool cleared = creator.clear_corpus_table(storePath);
    // Copied before the creator goes out of scope, on success as well as on failure.
    error_ = creator.lastError();
    return cleared;
}

bool RunSession::index(const IndexingOptions &options)
{
    // The new token table replaces every working-store table of the last Start.
    resultsReady_ = false;
    // Lowered before the work begins, so a stopped indexing leaves it false and takeIndexFirst
    // asks for another.
    corpusComplete_ = false;
    CorpusCreator creator;
    // Direct connections pass the signals on at once, on the thread that does the indexing. Queued
    // ones would wait for an event loop, while the creator lives only as long as this call.
    // Receivers must therefore expect signals from that thread.
    connect(&creator, &CorpusCreator::progressSignal, this, &RunSession::indexingProgressSignal, Qt::DirectConnection);
    connect(&creator, &CorpusCreator::fileReadingError, this, &RunSession::fileReadingError, Qt::DirectConnection);
    connect(&creator, &CorpusCreator::tokenPatternWarning, this, &RunSession::tokenPatternWarning,
            Qt::DirectConnection);
    const bool indexed = creator.create_corpus_table(options);
    indexingProblems_ = creator.problems();
    error_ = creator.lastError();
    // Only a stop leaves the table marked incomplete. After another failure the table counts as
    // complete, the files left out are announced, and the caller still gets false.
    if (!indexed && error_.kind == TaskError::Kind::Stopped)
        return false;
    corpusComplete_ = true;
    emit filesLeftOut(leftOutFiles(indexingProblems_));
    return indexed;
}

// Works on the reference's own store and leaves the state of the main corpus alone. Unlike index,
// it clears the token table itself before filling it.
bool RunSession::indexReference(const IndexingOptions &options)
{
    referenceIndexed_ = false;
    CorpusCreator creator;
    connect(&creator, &CorpusCreator::progressSignal, this, &RunSession::indexingProgressSignal, Qt::DirectConnection);
    connect(&creator, &CorpusCreator::fileReadingError, this, &RunSession::fileReadingError, Qt::DirectConnection);
    if (!creator.clear_corpus_table(options.storePath)) {
        error_ = creator.lastError();
        return false;
    }
    // The answer and referenceIndexed_ can differ: the flag looks at the kind of the problems, the
    // answer is what the creator returned.
    const bool indexed = creator.create_corpus_table(options);
    indexingProblems_ = creator.problems();
    error_ = creator.lastError();
    // Files left out are named and the rest indexed; a stopped run or a store that could not be
    // written leaves the reference to be indexed again.
    referenceIndexed_ = error_.kind != TaskError::Kind::Stopped &&
                        std::none_of(indexingProblems_.cbegin(), indexingProblems_.cend(),
                                     [](const TaskError &e) { return e.kind == TaskError::Kind::StoreFailed; });
    return indexed;
}

// Counts the reference with the settings of the current run, then reads the size of both corpora
// and hands them to the engine. Must come after beginRun, which makes the engine and drops the
// last reference, and before applyFilters if the copied rows are to carry the comparison.
bool RunSession::countReference(const IndexingOptions &reference)
{
    if (!needsRun())
        return false;
    // A copy: the changes below do not reach the options of the main run.
    RunOptions options = engine_->runOptions();
    options.storePath = reference.storePath;
    options.extraMeasures = false;
    options.keepInvariantFrames = true;
    options.corpusFileCount = int(reference.files.size());
    referenceEngine_ = std::make_unique<NGramProcessor>(options);
    // Made on the thread of the step, which may end with its task: the session's thread keeps it.
    referenceEngine_->moveToThread(thread());
    NGramProcessor &counter = *referenceEngine_;
    connect(&counter, &NGramProcessor::progressBusySignal, this, &RunSession::progressBusySignal, Qt::DirectConnection);
    if (!counter.count_ngrams()) {
        // The error is taken before the reset, which destroys the engine that counter refers to.
        error_ = counter.lastError();
        referenceEngine_.reset();
        return false;
    }
    Keyness::Sizes sizes;
    try {
        // Both stores are opened for reading, one after the other, each with the file count of its
        // own corpus.
        WorkingStore corpusStore(engine_->runOptions().storePath);
        corpusStore.open(WorkingStore::Mode::ReadOnly);
        sizes.corpus = CorpusSizes::read(corpusStore, engine_->runOptions().corpusFileCount).total;
        corpusStore.close();
        WorkingStore referenceStore(reference.storePath);
        referenceStore.open(WorkingStore::Mode::ReadOnly);
        sizes.reference = CorpusSizes::read(referenceStore, options.corpusFileCount).total;
        referenceStore.close();
    } catch (const StoreError &e) {
        error_ = TaskError(TaskError::Kind::StoreFailed,
                           QStringLiteral("The working store could not be read: ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Tested before the reference is joined, so a failure leaves the engine without one.
    if (sizes.reference == 0) {
        error_ = TaskError(TaskError::Kind::BadReference,
                           QStringLiteral("The reference corpus has no tokens: nothing to compare against"),
                           reference.files);
        return false;
    }
    // Reached only when counting and both sizes succeeded. From here on hasReference is true and
    // the manifest names the reference.
    engine_->setReference(NGramProcessor::Reference{reference.storePath, sizes});
    manifestRun_.reference = reference;
    error_ = TaskError();
    return true;
}

// The store path doubles as the mark that a reference was joined.
bool RunSession::hasReference() const
{
    return engine_ && !engine_->reference().storePath.isEmpty();
}

Keyness::Sizes RunSession::referenceSizes() const
{
    return hasReference() ? engine_->reference().sizes : Keyness::Sizes();
}

// Without a database, before the first run, the call has no effect.
void RunSession::setRowsCarryReference(bool carried)
{
    if (database_)
        database_->setReference(carried);
}

// Maps each file to the reason it was left out or cut short. Problems of other kinds get no reason
// and are skipped; a file named by two problems keeps the later reason.
QHash<QString, QString> RunSession::leftOutFiles(const QVector<TaskError> &problems)
{
    QHash<QString, QString> leftOut;
    for (const TaskError &problem : problems) {
        const QString reason = problem.kind == TaskError::Kind::BadEncoding
                                   ? QStringLiteral("not valid UTF-8 text: indexed only up to the first invalid byte")
                               : problem.kind == TaskError::Kind::Unreadable
                                   ? QStringLiteral("could not be opened or read: not indexed")
                               : problem.kind == TaskError::Kind::PatternFailed
                                   ? QStringLiteral("the token definition failed on a line: indexed only up to it")
                                   : QString();
        if (!reason.isEmpty())
            for (const QString &file : problem.files)
                leftOut.insert(file, reason);
    }
    return leftOut;
}

void RunSession::beginRun(const RunOptions &options)
{
    resultsReady_ = false;
    startCompleted_ = false;
    // Reset first: the assignment alone would build the new engine while the old one still lives.
    engine_.reset();
    engine_ = std::make_unique<NGramProcessor>(options);
    database_ = std::make_unique<SqliteActions>(*query_, options.databasePath);
    database_->setExtraMeasures(options.extraMeasures);
    // An object can be moved only from the thread it belongs to, so this is done here, on the
    // thread that made it.
    database_->moveToThread(thread());
    // Made on the thread of the step, which may end with its task: the session's thread keeps it.
    engine_->moveToThread(thread());
    connect(engine_.get(), &NGramProcessor::progressSignal, this, &RunSession::progressSignal, Qt::DirectConnection);
    connect(engine_.get(), &NGramProcessor::progressBusySignal, this, &RunSession::progressBusySignal,
            Qt::DirectConnection);
    manifestRun_.options = options;
    manifestRun_.reference = IndexingOptions(); // until countReference joins one
    referenceEngine_.reset();
}

// Runs the whole of Start: count the frames, count the reference if there is one, copy the rows
// that pass the filters. The chain stops at the first failing step, whose error stays in error_,
// and the damage check then runs once.
bool RunSession::start(const RunOptions &options, const Filters &filters, const IndexingOptions *reference)
{
    beginRun(options);
    const auto step = [this, &options](bool succeeded) {
        if (!succeeded)
            mendDamagedFiles(options.databasePath, options.storePath);
        return succeeded;
    };
    // No grams: a break-down finds its frame's occurrences on the token ids.
    return step(countFrames()) && (!reference || step(countReference(*reference))) && step(applyFilters(filters));
}

// The engine's call is an argument and has finished by the time this runs, so lastError belongs to
// that step. engine_ must exist: callers put needsRun() in front, and the && keeps the engine from
// being touched without a run.
bool RunSession::engineStep(bool succeeded)
{
    error_ = succeeded ? TaskError() : engine_->lastError();
    return succeeded;
}

// beginRun makes engine_ and database_ together, so this check stands for both in the methods that
// use the database.
bool RunSession::needsRun()
{
    if (engine_)
        return true;
    error_ = TaskError(TaskError::Kind::NotReady, QStringLiteral("No results to work on yet: press Start first"));
    return false;
}

// The stepwise way, followed by gatherStatistics; start uses countFrames in place of the two.
bool RunSession::generateFrames()
{
    return needsRun() && engineStep(engine_->create_ngrams_table());
}

bool RunSession::gatherStatistics()
{
    return needsRun() && engineStep(engine_->store_ngram_results());
}

bool RunSession::countFrames(const std::function<void()> &counting)
{
    return needsRun() && engineStep(engine_->count_ngrams(counting));
}

// The filters and flags change only after a successful copy. A failed call leaves the manifest
// with the filters of the last good one.
bool RunSession::applyFilters(const Filters &filters)
{
    if (!needsRun() || !engineStep(engine_->store_ngram_results_in_sqlite(*database_, filters)))
        return false;
    manifestRun_.filters = filters; // the main table's rows pass these from now on
    resultsReady_ = true;
    startCompleted_ = true;
    return true;
}

// In two halves: breakDownFrame stores the frame's fillers, and applySlotFilters, which is given
// no frame, copies those last stored. The second must not run after a failed first.
bool RunSession::breakDown(const QString &frame, const Filters &filters)
{
    return breakDownFrame(frame) && applySlotFilters(filters);
}

bool RunSession::breakDownFrame(const QString &frame)
{
    if (!needsRun() || !engineStep(engine_->store_slot_results(frame)))
        return false;
    // The same frame's fillers in the reference, which the copy then joins.
    if (hasReference() && referenceEngine_ && !referenceEngine_->store_slot_results(frame)) {
        error_ = referenceEngine_->lastError();
        return false;
    }
    return true;
}

bool RunSession::applySlotFilters(const Filters &filters)
{
    return needsRun() && engineStep(engine_->store_slot_results_in_sqlite(*database_, filters));
}

// The database object does this work, not the engine, so the error is read from it and engineStep
// is not used.
bool RunSession::copyRows(const ResultRowSource &rows, int slotCount, const Filters &filters)
{
    if (!needsRun())
        return false;
    SqliteActions &database = *database_;
    const bool copied = database.store_ngram_results_in_sqlite(rows, slotCount, filters);
    error_ = copied ? TaskError() : database.lastError();
    return copied;
}

// The same for the fillers of a frame, again with the database's own error.
bool RunSession::copySlotRows(const SlotResultRowSource &rows, int slotCount, const Filters &filters)
{
    if (!needsRun())
        return false;
    SqliteActions &database = *database_;
    const bool copied = database.store_slot_results_in_sqlite(rows, slotCount, filters);
    error_ = copied ? TaskError() : database.lastError();
    return copied;
}

// error_ is set once hand_results returns, which replaces what a copyRows call inside use put
// there. As use returns nothing, such a caller must keep the answer of copyRows itself.
bool RunSession::handRows(const std::function<void(const ResultRowSource &)> &use)
{
    return needsRun() && engineStep(engine_->hand_results(use));
}

bool RunSession::handSlotRows(const std::function<void(const SlotResultRowSource &)> &use)
{
    return needsRun() && engineStep(engine_->hand_slot_results(use));
}

// The figures are those the engine holds now. The values are given by position: types, tokens,
// slot types, slot tokens.
RunSession::Counts RunSession::counts() const
{
    if (!engine_)
        return Counts();
    return Counts{engine_->ngram_types, engine_->ngram_tokens, engine_->ngram_slot_types, engine_->ngram_slot_tokens};
}

// Written into the engine, so counts() and manifest() report them afterwards. They are lost when
// the next run replaces the engine, and ignored when there is none.
void RunSession::setCounts(const Counts &counts)
{
    if (!engine_)
        return;
    engine_->ngram_types = counts.types;
    engine_->ngram_tokens = counts.tokens;
    engine_->ngram_slot_types = counts.slotTypes;
    engine_->ngram_slot_tokens = counts.slotTokens;
}

bool RunSession::save(const QString &fileName, const QString &table, const ViewOptions &view)
{
    return needsRun() && engineStep(engine_->save_results(*database_, fileName, table, view));
}

// Several tables go through the database object directly, so its error is the one kept, unlike
// save, which goes through the engine.
bool RunSession::saveTables(const QString &fileName, const QStringList &tables, const ViewOptions &view)
{
    if (!needsRun())
        return false;
    SqliteActions &database = *database_;
    const bool saved = database.save_tables(fileName, tables, view);
    error_ = saved ? TaskError() : database.lastError();
    return saved;
}

// The rows come from the caller; the database object is still passed along, so a run is needed
// here too.
bool RunSession::saveWithoutDatabase(const QString &fileName, const Filters &filters, const ViewOptions &view,
                                     const ResultRowSource &rows)
{
    return needsRun() && engineStep(engine_->save_results_without_database(*database_, fileName, filters, view, rows));
}

// Empty before the first run. Each run starts with a new database object, so read the note before
// then.
QString RunSession::saveNote() const
{
    return database_ ? database_->saveNote() : QString();
}

bool RunSession::countAndSave(const QString &fileName, const Filters &filters, const ViewOptions &view,
                              const std::function<void()> &counting)
{
    return needsRun() && engineStep(engine_->count_and_save(*database_, fileName, filters, view, counting));
}

// True only for TSV with no database to keep; TSV with the database kept, or another format, goes
// the usual way.
bool RunSession::savesWithoutDatabase(const ViewOptions &view, bool databaseKept)
{
    return !databaseKept && view.format == ExportFormat::Tsv;
}

// Needs no Start: the search works from the options and files passed in, so needsRun is not asked.
// The error and the note are copied out before the search object is gone.
bool RunSession::concordance(const RunOptions &run, const QStringList &files, const QString &query, int context,
                             const Concordance::Sink &sink)
{
    Concordance search(run, files);
    const bool found = search.find(query, context, sink);
    error_ = search.lastError();
    concordanceNote_ = search.rebuiltNote();
    return found;
}

bool RunSession::dispersion(const RunOptions &run, const QStringList &files, const QString &query,
                            std::vector<DispersionRow> &rows)
{
    // Cleared first, so that a failure leaves the caller with no rows from an earlier query.
    rows.clear();
    std::vector<qint64> hitRows;
    // A context of 0 is enough, since only the row number of each hit is kept.
    const bool found = concordance(run, files, query, 0, [&hitRows](QVector<ConcordanceLine> &&lines) {
        for (const ConcordanceLine &line : lines)
            hitRows.push_back(line.row);
    });
    if (!found)
        return false;
    // One pass over the corpus table gives each file's words and where in them each hit starts.
    Dispersion::Counter counter(files.size(), std::move(hitRows));
    WorkingStore store(run.storePath);
    try {
        store.open(WorkingStore::Mode::ReadOnly);
        std::unique_ptr<TableReader> table = store.reader(StoreTable::Corpus);
        // Every record is passed on in table order, line breaks included: add is given no row
        // number, so the order of the calls is all the counter has to match hits by. The second
        // argument is true for a token that is exactly one newline and false for one such as "a".
        while (const CorpusEntry *row = table->nextRow<CorpusEntry>())
            counter.add(row->file_id, HDF5_io::fieldLength(row->token, kTextWidth) == 1 && row->token[0] == '\n');
        store.close();
    } catch (const std::runtime_error &e) {
        error_ = TaskError(TaskError::Kind::StoreFailed, QString::fromStdString(e.what()));
        return false;
    }
    rows = counter.take();
    return true;
}

// Feeds the frequency and range of each stored result to CutOffs and returns its table. It reads
// the working store, not the results database, so rows the filters kept out of the database are
// counted too.
bool RunSession::cutOffs(const Filters &filters, std::vector<CutOffRow> &rows)
{
    rows.clear();
    if (!needsRun())
        return false;
    CutOffs counts(filters.minFreq, filters.minRange);
    WorkingStore store(engine_->runOptions().storePath);
    try {
        store.open(WorkingStore::Mode::ReadOnly);
        // A store without the table is not an error: the table is then made from no rows.
        if (store.hasTable(StoreTable::Results)) {
            ResultRowSource results = store.resultRows();
            for (ResultRow row; results(row);)
                counts.add(row.freq, row.doc_freq);
        }
        store.close();
    } catch (const std::runtime_error &e) {
        error_ = TaskError(TaskError::Kind::StoreFailed, QString::fromStdString(e.what()));
        return false;
    }
    rows = counts.table();
    error_ = TaskError();
    return true;
}

// The manifest is gathered piece by piece: the indexing here, the options in beginRun, the
// reference in countReference, the filters in applyFilters.
void RunSession::setManifestIndexing(const IndexingOptions &indexing)
{
    manifestRun_.indexing = indexing;
}

// Completes a copy, so the gathered record is unchanged and can be used for several saves with
// different views. The frame counts are taken from the engine at the time of the call.
RunManifest::Run RunSession::manifest(const QString &program, const ViewOptions &view) const
{
    RunManifest::Run run = manifestRun_;
    run.program = program;
    run.view = view;
    if (engine_) {
        run.frameTypes = engine_->ngram_types;
        run.frameTokens = engine_->ngram_tokens;
    }
    return run;
}

bool RunSession::saveManifest(const QString &path, const RunManifest::Run &run)
{
    QString error;
    if (RunManifest::save(path, run, error)) {
        error_ = TaskError();
        return true;
    }
    // The path goes along with the reason, so that the message can name the file.
    error_ = TaskError(TaskError::Kind::SaveFailed, error, {path});
    return false;
}

// An empty answer means that path may be written. An empty path is never compared and gives that
// answer as well.
QString RunSession::corpusFileRefusal(const QString &path, const QStringList &corpusFiles)
{
    const QString corpusFile = path.isEmpty() ? QString() : FileIO::sameFileAmong(path, corpusFiles);
    if (corpusFile.isEmpty())
        return QString();
    // Both paths are filled in by one call, so a "%2" inside the first path is not taken for a
    // placeholder.
    return QStringLiteral("\"%1\" is the corpus file \"%2\"")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(corpusFile));
}

// Called after a failed step of Start. A damaged database is emptied at once, as the next run
// fills it again; a damaged store is only noted, because its token table has to come from a new
// indexing, which takeIndexFirst then asks for.
void RunSession::mendDamagedFiles(const QString &databasePath, const QString &storePath)
{
    if (WorkFolder::emptyIfDamaged(databasePath))
        ReportSink::line(QStringLiteral("The results database was damaged; it has been emptied for the next Start."));
    if (!WorkFolder::storeDamage(storePath).isEmpty())
        indexBeforeStart_ = true;
}
