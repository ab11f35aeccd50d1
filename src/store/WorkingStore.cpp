// The working store's file and tables over the HDF5 C API.
#include "store/WorkingStore.h"

#include "helpers/HDF5_io.h"
#include "store/GramsOrderBuilder.h"
#include "store/StoreError.h"
#include "store/StoreLayout.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Keeps one HDF5 file open and gives access to its tables by kind. Writers are opened on first use
// and kept in tables_ with their datasets; readers are made per call, after the table's buffered
// rows are flushed so that they see them. Beside grams the store can hold an order of it on s0,
// either a sorted copy or a second link to grams itself, which is marked with a row count once
// complete and checked against grams before use. Failures of HDF5 steps surface as StoreError,
// mostly with the store's path in front. Rows still buffered reach the file at close() at the
// latest, unless their table is removed.
constexpr const char *kOrderName = "grams_s0_order";
// The attribute on the order that holds the number of grams rows it covers. It is written as the
// last step, so an order without it is unfinished.
constexpr const char *kOrderRowsAttr = "grams_rows";

// HDF5 allocates and frees a buffer of about a chunk for every chunk it compresses or decompresses.
// glibc's default thresholds make each of those an mmap/munmap pair or a heap trim with fresh page
// faults, which slows the filter pipeline several times over; larger thresholds keep the memory in
// the heap. This is process-wide and set once, at the first open of a store.
void tuneAllocator()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting either threshold also switches off glibc's own adjustment of them, so both stay
        // as given here.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
#endif
}

H5Handle fileAccess()
{
    H5Handle fapl(H5Pcreate(H5P_FILE_ACCESS), "file access properties");
    // A strong close also closes every object still open in the file, so no path leaves it open.
    H5Handle::check(H5Pset_fclose_degree(fapl.id(), H5F_CLOSE_STRONG), "close degree");
    // Lock the file where the file system can, and work on where it cannot (some network shares).
    H5Handle::check(H5Pset_file_locking(fapl.id(), true, true), "file locking");
    return fapl;
}

// The strategy is fixed when a file is created, so it has no say over a store that is merely
// opened. The first 1 makes the free-space records persist in the file, the second tracks free
// pieces from one byte up.
H5Handle fileCreation()
{
    H5Handle fcpl(H5Pcreate(H5P_FILE_CREATE), "file creation properties");
    // Tracking free space across opens lets a replaced grams table reuse the space of the old one
    // instead of growing the file at every run.
    H5Handle::check(H5Pset_file_space_strategy(fcpl.id(), H5F_FSPACE_STRATEGY_FSM_AGGR, 1, 1), "file space strategy");
    return fcpl;
}

} // namespace

WorkingStore::WorkingStore(const QString &path) : path_(path), pathText_(path.toStdString()) {}

// A failure to write the last rows is swallowed here, so a caller that must know of it calls
// close() itself.
WorkingStore::~WorkingStore()
{
    if (!isOpen())
        return;
    try {
        close();
    } catch (const std::exception &) {
        // A destructor cannot report; close() has released every handle all the same.
    }
}

std::string WorkingStore::context(const std::string &step) const
{
    return "working store " + pathText_ + ": " + step;
}

void WorkingStore::requireOpen(const char *step) const
{
    if (!isOpen())
        throw StoreError(context(std::string(step) + ": the file is not open"));
}

// The open check comes first because mode_ keeps its last value after a close and means something
// only while the file is open.
void WorkingStore::requireWritable(const char *step) const
{
    requireOpen(step);
    if (mode_ == Mode::ReadOnly)
        throw StoreError(context(std::string(step) + ": the file is open read-only"));
}

void WorkingStore::open(Mode mode)
{
    if (isOpen())
        throw StoreError(context("opening: the file is already open"));
    // From here on errors are reported through the StoreErrors that the checks throw.
    H5Handle::silenceErrors();
    tuneAllocator();
    // Registers the LZ4 filter before any table is read or written.
    StoreLayout::compression();
    const QByteArray name = QFile::encodeName(path_);
    try {
        H5Handle fapl = fileAccess();
        // Write empties an existing store. Append creates one when there is no file at the path
        // and otherwise keeps what is there. ReadOnly does not create, so a missing file fails in
        // H5Fopen.
        const bool create = mode == Mode::Write || (mode == Mode::Append && !QFileInfo::exists(path_));
        if (create) {
            H5Handle fcpl = fileCreation();
            file_ = H5Handle(H5Fcreate(name.constData(), H5F_ACC_TRUNC, fcpl.id(), fapl.id()), "creating the file");
            H5Handle root(H5Gopen2(file_.id(), "/", H5P_DEFAULT), "opening the root group");
            StoreLayout::writeTitle(root.id(), "db");
        } else {
            const unsigned flags = mode == Mode::ReadOnly ? H5F_ACC_RDONLY : H5F_ACC_RDWR;
            file_ = H5Handle(H5Fopen(name.constData(), flags, fapl.id()), "opening the file");
        }
    } catch (const StoreError &e) {
        // The title is written after the file was created, so a failure there would otherwise
        // leave a half-made store open.
        file_.reset();
        throw StoreError(context(e.what()));
    }
    mode_ = mode;
}

// Works in a fixed order: flush the writers, release them, write the file out, close it. Each step
// runs even if an earlier one failed; the first failure is kept and thrown at the end, when the
// handles are gone.
void WorkingStore::close()
{
    if (!isOpen())
        return;
    // Every table gets its chance to write out, whatever happened to the others.
    std::string failure;
    for (auto &entry : tables_) {
        try {
            entry.second.writer->flush();
        } catch (const std::exception &e) {
            if (failure.empty())
                failure = e.what();
        }
    }
    // Writers and datasets go before the file does, because the strong close would close the
    // datasets beneath them and leave stale ids.
    tables_.clear();
    try {
        if (mode_ != Mode::ReadOnly)
            H5Handle::check(H5Fflush(file_.id(), H5F_SCOPE_LOCAL), "writing the file out");
    } catch (const StoreError &e) {
        if (failure.empty())
            failure = e.what();
    }
    try {
        file_.close("closing the file");
    } catch (const StoreError &e) {
        if (failure.empty())
            failure = e.what();
    }
    if (!failure.empty())
        throw StoreError(context(failure));
}

bool WorkingStore::linkExists(const char *name) const
{
    // The result has three cases: negative is a failed lookup and throws, 0 means no such link,
    // positive means it exists.
    const htri_t exists = H5Lexists(file_.id(), name, H5P_DEFAULT);
    H5Handle::check(exists, context(std::string("looking up ") + name));
    return exists > 0;
}

// Deletes a name, not necessarily the data: HDF5 frees a dataset once its last link is gone and no
// handle holds it open. That matters for grams when the order is a second link to it.
void WorkingStore::removeLink(const char *name)
{
    if (linkExists(name))
        H5Handle::check(H5Ldelete(file_.id(), name, H5P_DEFAULT), context(std::string("removing ") + name));
}

bool WorkingStore::hasTable(StoreTable table) const
{
    requireOpen("looking up a table");
    return linkExists(StoreLayout::name(table));
}

void WorkingStore::dropTable(StoreTable table)
{
    // Buffered rows of a table that is going away are dropped with it.
    tables_.erase(table);
}

void WorkingStore::removeTable(StoreTable table)
{
    requireWritable("removing a table");
    // The open dataset is released before its link goes, as an open handle would keep the old
    // rows' space in use.
    dropTable(table);
    removeLink(StoreLayout::name(table));
    // The order goes with grams. If it is a link to the same dataset, leaving it would also keep
    // all the old rows in the file.
    if (table == StoreTable::Grams)
        removeLink(kOrderName);
    // The compact copy of the token table holds only for the rows it was made from.
    if (table == StoreTable::Corpus) {
        // The recursion ends here, since neither of these two tables is Corpus.
        removeTable(StoreTable::TokenIds);
        removeTable(StoreTable::TokenTypes);
    }
}

void WorkingStore::createTable(StoreTable table)
{
    requireWritable("creating a table");
    // Creating replaces: the old table, its buffered rows and the tables or order derived from it
    // are gone before the new dataset is made.
    removeTable(table);
    const char *name = StoreLayout::name(table);
    try {
        OpenTable &open = tables_[table];
        open.dataset = StoreLayout::createDataset(file_.id(), name, table, StoreLayout::title(table));
        open.writer = std::make_unique<TableWriter>(open.dataset.id(), table, name);
    } catch (const StoreError &e) {
        // The map entry was made before the steps that can fail. Left behind, it would have no
        // writer, and flush(), rowCount() and close() use the writer of an entry without checking
        // it.
        tables_.erase(table);
        throw StoreError(context(e.what()));
    }
}

// Opens the table for appending on first use and returns the same writer from then on. The
// reference stays good until the table is removed or created anew, or the store is closed.
TableWriter &WorkingStore::writer(StoreTable table)
{
    requireWritable("appending rows");
    auto it = tables_.find(table);
    if (it == tables_.end()) {
        const char *name = StoreLayout::name(table);
        if (!linkExists(name))
            throw StoreError(context(std::string("appending rows: there is no table ") + name));
        try {
            // Built outside the map and moved in once complete, so a failure leaves no entry to
            // undo.
            OpenTable open;
            open.dataset = StoreLayout::openDataset(file_.id(), name, table);
            open.writer = std::make_unique<TableWriter>(open.dataset.id(), table, name);
            it = tables_.emplace(table, std::move(open)).first;
        } catch (const StoreError &e) {
            throw StoreError(context(e.what()));
        }
    }
    return *it->second.writer;
}

void WorkingStore::flush(StoreTable table)
{
    auto it = tables_.find(table);
    // Without a writer there are no buffered rows, so there is nothing to do.
    if (it == tables_.end())
        return;
    try {
        it->second.writer->flush();
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
}

hsize_t WorkingStore::rowCount(StoreTable table)
{
    requireOpen("counting rows");
    auto it = tables_.find(table);
    // An open writer knows of rows that are still buffered, which the dataset's extent in the file
    // may not include.
    if (it != tables_.end())
        return it->second.writer->rows();
    const char *name = StoreLayout::name(table);
    if (!linkExists(name))
        throw StoreError(context(std::string("counting rows: there is no table ") + name));
    try {
        // The empty range 0 to 0 opens the table for its size without reading a row.
        return TableReader(file_.id(), name, table, 0, 0).tableRows();
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
}

namespace {
herr_t collectName(hid_t, const char *name, const H5L_info_t *, void *data)
{
    static_cast<QStringList *>(data)->append(QString::fromUtf8(name));
    // 0 tells H5Literate to go on; a positive value would end the walk early.
    return 0;
}
} // namespace

QStringList WorkingStore::datasetNames() const
{
    requireOpen("listing tables");
    QStringList names;
    // Lists the links of the root group in increasing name order, so the order of grams appears
    // beside the tables when it exists.
    H5Handle::check(H5Literate(file_.id(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collectName, &names),
                    context("listing tables"));
    return names;
}

std::unique_ptr<TableReader> WorkingStore::reader(StoreTable table, hsize_t first, hsize_t last)
{
    requireOpen("reading rows");
    const char *name = StoreLayout::name(table);
    if (!linkExists(name))
        throw StoreError(context(std::string("reading rows: there is no table ") + name));
    try {
        // A reader takes the table's size when it is made, so buffered rows must be in the file
        // before that. Rows appended later are not part of its range.
        flush(table);
        return std::make_unique<TableReader>(file_.id(), name, table, first, last);
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
}

std::vector<CorpusEntry> WorkingStore::readCorpus(hsize_t first, hsize_t last)
{
    std::unique_ptr<TableReader> rows = reader(StoreTable::Corpus, first, last);
    std::vector<CorpusEntry> out;
    const hsize_t end = std::min(last, rows->tableRows());
    // Returning here also guards the subtraction below: hsize_t is unsigned, so a first row beyond
    // the end would wrap round to a huge count.
    if (first >= end)
        return out;
    out.resize(std::size_t(end - first));
    try {
        // One read straight into the result, bypassing the reader's batch buffer.
        rows->readAt(first, end - first, out.data());
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
    return out;
}

const char *WorkingStore::gramsOrderName()
{
    return kOrderName;
}

void WorkingStore::markGramsOrder(hsize_t rows)
{
    H5Handle order(H5Dopen2(file_.id(), kOrderName, H5P_DEFAULT), "opening the order of grams");
    H5Handle space(H5Screate(H5S_SCALAR), "dataspace of an attribute");
    // H5Acreate2 fails if the attribute is already there, so a dataset can be marked once.
    H5Handle attr(H5Acreate2(order.id(), kOrderRowsAttr, H5T_STD_U64LE, space.id(), H5P_DEFAULT, H5P_DEFAULT),
                  "marking the order of grams");
    const quint64 value = rows;
    H5Handle::check(H5Awrite(attr.id(), H5T_NATIVE_UINT64, &value), "marking the order of grams");
}

void WorkingStore::requireGramsToOrder()
{
    requireWritable("ordering grams");
    if (!linkExists(StoreLayout::name(StoreTable::Grams)))
        throw StoreError(context("ordering grams: there is no table grams"));
}

// Runs a build step and, if it throws anything, removes the name of the order so that a partial
// one is not found later. A StoreError gets the store's path in front; other exceptions, such as
// those from a caller's fill function, pass on unchanged.
void WorkingStore::orderOrNothing(const std::function<void()> &build)
{
    try {
        build();
    } catch (const StoreError &e) {
        removeOrderQuietly();
        throw StoreError(context(e.what()));
    } catch (...) {
        removeOrderQuietly();
        throw;
    }
}

void WorkingStore::buildGramsOrder(const QString &tempFolder, std::size_t runBytes)
{
    requireGramsToOrder();
    // The builder is given the file and not the writer, so the buffered rows have to be in the
    // file first.
    flush(StoreTable::Grams);
    removeLink(kOrderName);
    orderOrNothing([&] {
        GramsOrderBuilder builder(file_.id(), StoreLayout::name(StoreTable::Grams), kOrderName, tempFolder, runBytes);
        markGramsOrder(builder.build());
    });
}

// The caller's fill delivers the rows already sorted on s0 by their bytes. Their number is checked
// against grams, but not their order, on which the binary search of visitGramsWithS0() depends.
void WorkingStore::writeGramsOrder(const std::function<void(TableWriter &)> &fill)
{
    requireGramsToOrder();
    const hsize_t gramsRows = rowCount(StoreTable::Grams);
    flush(StoreTable::Grams);
    removeLink(kOrderName);
    orderOrNothing([&] {
        H5Handle order = StoreLayout::createDataset(file_.id(), kOrderName, StoreTable::Grams, "grams in order of s0");
        {
            // The inner scope ends the writer before the dataset is closed, because it borrows the
            // dataset's id.
            TableWriter out(order.id(), StoreTable::Grams, kOrderName);
            fill(out);
            out.flush();
            if (out.rows() != gramsRows)
                throw StoreError("ordering grams: the order holds " + std::to_string(out.rows()) + " rows, grams " +
                                 std::to_string(gramsRows));
        }
        order.close("closing the order of grams");
        markGramsOrder(gramsRows);
    });
}

// For callers that can produce grams sorted from the start: the rows go into the table once and no
// copy is made. Rows already in grams count as part of the order, so the new ones must continue
// it.
void WorkingStore::writeGramsInS0Order(const std::function<void(TableWriter &)> &fill)
{
    requireGramsToOrder();
    removeLink(kOrderName);
    orderOrNothing([&] {
        fill(writer(StoreTable::Grams));
        // The writer may still hold rows and a batch in flight, so the table is written out before
        // it is given its second name.
        flush(StoreTable::Grams);
        // The order is a second name of the table itself: readers of the order need no change.
        H5Handle::check(H5Lcreate_hard(file_.id(), StoreLayout::name(StoreTable::Grams), file_.id(), kOrderName,
                                       H5P_DEFAULT, H5P_DEFAULT),
                        "naming grams as its own order");
        // As the order and grams are one dataset here, the mark lands on grams itself. Rows
        // appended later raise the count above the mark, and openOrder() then refuses the order.
        markGramsOrder(rowCount(StoreTable::Grams));
    });
}

void WorkingStore::removeOrderQuietly() noexcept
{
    // A half-built order must never be taken for a complete one. This runs on a path that is
    // already failing, whose error is the one to report.
    try {
        removeLink(kOrderName);
    } catch (const std::exception &) {
    }
}

bool WorkingStore::hasGramsOrder() const
{
    requireOpen("looking up the order of grams");
    return linkExists(kOrderName);
}

namespace {

// Opens the order and checks that it covers exactly the rows grams has now.
std::unique_ptr<TableReader> openOrder(hid_t file, hsize_t gramsRows, hsize_t first, std::size_t batch)
{
    H5Handle order(H5Dopen2(file, kOrderName, H5P_DEFAULT), "opening the order of grams");
    // Fails when the mark is missing, which is how an unfinished order is told from a complete
    // one.
    H5Handle attr(H5Aopen(order.id(), kOrderRowsAttr, H5P_DEFAULT), "reading the mark of the order of grams");
    quint64 rows = 0;
    H5Handle::check(H5Aread(attr.id(), H5T_NATIVE_UINT64, &rows), "reading the mark of the order of grams");
    // Appending 200 rows to a grams of 1000 gives 1200 against a mark of 1000. A count is enough
    // for this, since creating grams anew removes the order with it.
    if (rows != gramsRows)
        throw StoreError("the order of grams on s0 is out of date (grams changed after it was built)");
    return std::make_unique<TableReader>(file, kOrderName, StoreTable::Grams, first, HSIZE_UNDEF, batch);
}

} // namespace

std::unique_ptr<TableReader> WorkingStore::gramsInS0Order()
{
    requireOpen("reading grams in order");
    if (!hasGramsOrder())
        throw StoreError(context("reading grams in order: the order of grams on s0 has not been built"));
    // This count includes buffered rows, so an order is out of date as soon as a row is appended,
    // not first at the next flush.
    const hsize_t gramsRows = rowCount(StoreTable::Grams);
    try {
        return openOrder(file_.id(), gramsRows, 0, 0);
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
}

void WorkingStore::visitGramsInS0Order(const std::function<void(const GramEntry &)> &visit)
{
    requireOpen("reading grams in order");
    if (!hasGramsOrder())
        throw StoreError(context("reading grams in order: the order of grams on s0 has not been built"));
    const hsize_t gramsRows = rowCount(StoreTable::Grams);
    std::unique_ptr<TableReader> rows;
    try {
        rows = openOrder(file_.id(), gramsRows, 0, 0);
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
    for (;;) {
        const GramEntry *row;
        // Only the read is inside the try, so whatever visit throws reaches the caller unchanged.
        // The row lies in the reader's buffer and holds good for that one call of visit.
        try {
            row = rows->nextRow<GramEntry>();
        } catch (const StoreError &e) {
            throw StoreError(context(e.what()));
        }
        if (!row)
            break;
        visit(*row);
    }
}

void WorkingStore::visitGramsWithS0(const QByteArray &s0, const std::function<void(const GramEntry &)> &visit)
{
    requireOpen("selecting grams");
    if (!hasGramsOrder())
        throw StoreError(context("selecting grams: the order of grams on s0 has not been built"));
    char key[kTextWidth];
    // The key takes the stored form, NUL padding included, so that memcmp over the full width
    // compares whole fields and "ab" does not match "abc".
    HDF5_io::fillField(key, kTextWidth, s0);
    const hsize_t gramsRows = rowCount(StoreTable::Grams);
    try {
        // The first row whose s0 is not below the key, by binary search over the ordered copy.
        std::unique_ptr<TableReader> probe = openOrder(file_.id(), gramsRows, 0, 1);
        // Rows before lo are below the key, rows from hi on are not. With 8 rows and matches at 3
        // and 4, mid 4 sets hi to 4, mid 2 sets lo to 3, and mid 3 sets hi to 3, the first match.
        hsize_t lo = 0;
        hsize_t hi = probe->tableRows();
        GramEntry row;
        while (lo < hi) {
            const hsize_t mid = lo + (hi - lo) / 2;
            probe->readAt(mid, 1, &row);
            if (std::memcmp(row.s0, key, kTextWidth) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        // Releases the probe's dataset before the walk opens its own.
        probe.reset();
        std::unique_ptr<TableReader> rows =
            openOrder(file_.id(), gramsRows, lo, std::size_t(StoreLayout::chunkRows(StoreTable::Grams)));
        // The matches lie together, so the first different s0 ends the walk. If there is no match,
        // lo is the next greater row or the table's end, and nothing is visited. A batch of one
        // chunk keeps a short run from reading far past it.
        while (const GramEntry *r = rows->nextRow<GramEntry>()) {
            if (std::memcmp(r->s0, key, kTextWidth) != 0)
                break;
            visit(*r);
        }
    } catch (const StoreError &e) {
        throw StoreError(context(e.what()));
    }
}

// The next row of a walk, or nullptr at its end; a failure names the walk.
template <typename Entry> static const Entry *nextRowOf(TableReader &rows, const std::string &where)
{
    try {
        return rows.nextRow<Entry>();
    } catch (const StoreError &e) {
        throw StoreError(where + ": " + e.what());
    }
}

ResultRowSource WorkingStore::resultRows(MeasureValues values)
{
    // Shared pointers, because a std::function must be copyable. Copies of the walk share the
    // reader and therefore its position.
    std::shared_ptr<TableReader> rows = reader(StoreTable::Results);
    std::shared_ptr<TableReader> measures;
    // The measures are read only when the caller gave a function to work them out and the run
    // stored them.
    if (values && hasTable(StoreTable::Measures))
        measures = reader(StoreTable::Measures);
    std::string where = context("reading results");
    return [rows, measures, values, where](ResultRow &out) {
        const ResultEntry *row = nextRowOf<ResultEntry>(*rows, where);
        if (!row)
            return false;
        // Both readers advance by one row per call, which keeps a frame with its measures, as the
        // tables match row for row. If measures ends early, the row goes out without them.
        toResultRow(*row, measures ? nextRowOf<MeasureEntry>(*measures, where) : nullptr, values, out);
        return true;
    };
}

void WorkingStore::toResultRow(const ResultEntry &row, const MeasureEntry *measures, MeasureValues values,
                               ResultRow &out)
{
    // The texts go into the row's own arrays, which keep their room from row to row.
    HDF5_io::assignField(out.gram, row.gram, kTextWidth);
    out.freq = row.freq;
    out.doc_freq = row.doc_freq;
    HDF5_io::assignField(out.ttr, row.ttr, kValueListWidth);
    HDF5_io::assignField(out.entropy, row.entropy, kValueListWidth);
    // Cleared even when there are no measures, since the caller may pass the same row again and
    // would otherwise see the previous frame's values. The reference figures are left as they are.
    out.measures.clear();
    if (measures && values)
        values(*measures, row.freq, out.measures);
}

SlotResultRowSource WorkingStore::slotResultRows()
{
    std::shared_ptr<TableReader> rows = reader(StoreTable::SlotResults);
    std::shared_ptr<TableReader> measures;
    // Unlike in resultRows(), the measures need no function from the caller: both values are
    // stored ready and are copied as they stand.
    if (hasTable(StoreTable::SlotMeasures))
        measures = reader(StoreTable::SlotMeasures);
    std::string where = context("reading slot_results");
    return [rows, measures, where](SlotResultRow &out) {
        const SlotResults *row = nextRowOf<SlotResults>(*rows, where);
        if (!row)
            return false;
        out.slot_id = row->slot_id;
        out.gram = HDF5_io::fieldBytes(row->gram, kTextWidth);
        out.freq = row->freq;
        out.doc_freq = row->doc_freq;
        out.measures.clear();
        // Read once for each row of slot_results, so the two tables stay in step.
        if (const SlotMeasureEntry *m = measures ? nextRowOf<SlotMeasureEntry>(*measures, where) : nullptr)
            out.measures.assign({m->freq_pm, m->dp});
        return true;
    };
}
