// The working store: the HDF5 file through which the steps of the frame engine hand on their data
// (the tables corpus, grams, results and slot_results). Each step opens it, works and closes it;
// every failure throws StoreError with the store's path, the step and HDF5's reason, and leaves
// no handle open once the WorkingStore is closed or destroyed.
#pragma once

#include "store/H5Handle.h"
#include "store/StoreRecords.h"
#include "store/StoreRows.h"
#include "store/TableReader.h"
#include "store/TableWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class WorkingStore
{
public:
    enum class Mode {
        Write,  // create the file anew, discarding every table
        Append, // read and write; create the file when it does not exist
        ReadOnly
    };

    explicit WorkingStore(const QString &path);
    // Closes the file if still open, without reporting (buffered rows are written if possible).
    ~WorkingStore();
    WorkingStore(const WorkingStore &) = delete;
    WorkingStore &operator=(const WorkingStore &) = delete;

    void open(Mode mode);
    // Writes what is still buffered and closes the file. On a failure the file is closed all the
    // same and StoreError is thrown.
    void close();
    bool isOpen() const { return file_.valid(); }
    const QString &path() const { return path_; }

    bool hasTable(StoreTable table) const;
    // Removes a table; an absent table is not an error. Removing grams removes its order on s0 too.
    void removeTable(StoreTable table);
    // Creates an empty table (name, record type, title); an existing table of that name is replaced.
    void createTable(StoreTable table);
    // The buffered row writer of a table (created or existing). Rows reach the file at flush() or
    // close().
    TableWriter &writer(StoreTable table);
    void flush(StoreTable table);
    // Rows of a table, rows still buffered included.
    hsize_t rowCount(StoreTable table);
    // The names of the datasets in the file's root, in name order (for checks and tests).
    QStringList datasetNames() const;

    // Rows [first, last) of corpus, in stored order; last beyond the end is cut to the end.
    std::vector<CorpusEntry> readCorpus(hsize_t first, hsize_t last);
    // A reader of a table's rows in stored order.
    std::unique_ptr<TableReader> reader(StoreTable table, hsize_t first = 0, hsize_t last = HSIZE_UNDEF);

    // Builds the complete ascending order of grams on s0 (bytes compared unsigned; rows with equal
    // s0 keep their stored order). Temporary files go into tempFolder and are removed afterwards.
    // runBytes bounds the rows sorted in memory at once, in bytes of texts (0: a default of 128 MB).
    void buildGramsOrder(const QString &tempFolder, std::size_t runBytes = 0);
    bool hasGramsOrder() const;
    // Writes the order of grams on s0 from rows that the caller hands over already in that order
    // (frame generation knows the order without reading grams back): fill appends to the writer it
    // is given every row of grams, ascending by stored s0, rows with equal s0 in stored order. The
    // order counts as built only when it holds as many rows as grams; otherwise, or when fill
    // throws, it is removed again and StoreError (or fill's exception) is thrown.
    void writeGramsOrder(const std::function<void(TableWriter &)> &fill);
    // Fills the empty table grams from rows that the caller hands over already in order of s0 (as
    // writeGramsOrder wants them); grams is then its own order, and no copy is kept. On a failure the
    // order is not marked built and StoreError (or fill's exception) is thrown.
    void writeGramsInS0Order(const std::function<void(TableWriter &)> &fill);
    // Visits every row of grams in ascending order of s0. Needs the order.
    void visitGramsInS0Order(const std::function<void(const GramEntry &)> &visit);
    // A reader of the same rows in the same order, for callers that take them a batch at a time
    // (TableReader::readAt into buffers of their own). Needs the order; valid while the store
    // stays open.
    std::unique_ptr<TableReader> gramsInS0Order();
    // Visits, in stored order, the rows of grams whose stored s0 equals s0 (the bytes of a frame
    // text; cut to the field as a stored text is). Needs the order; never scans the table.
    void visitGramsWithS0(const QByteArray &s0, const std::function<void(const GramEntry &)> &visit);

    // Works out a row's extra measures (freq_pm, dp, pred_s1 ... pred_s<kMeasureSlots>) from its
    // row of measures and its frequency.
    using MeasureValues = void (*)(const MeasureEntry &row, qint64 freq, std::vector<double> &values);

    // Walks of results and slot_results in stored order, texts as stored bytes without padding;
    // each row carries its extra measures when the store holds measures or slot_measures (those of
    // results as values gives them; none without values). Valid while the store stays open.
    ResultRowSource resultRows(MeasureValues values = nullptr);
    // A stored row of results (and its measures, if any) as resultRows() gives it.
    static void toResultRow(const ResultEntry &row, const MeasureEntry *measures, MeasureValues values, ResultRow &out);
    SlotResultRowSource slotResultRows();

    // The name of the dataset that keeps the order of grams on s0.
    static const char *gramsOrderName();

private:
    struct OpenTable
    {
        H5Handle dataset;
        std::unique_ptr<TableWriter> writer;
    };

    std::string context(const std::string &step) const;
    void requireOpen(const char *step) const;
    void requireWritable(const char *step) const;
    bool linkExists(const char *name) const;
    void markGramsOrder(hsize_t rows);
    void removeLink(const char *name);
    void dropTable(StoreTable table);
    void removeOrderQuietly() noexcept;
    // Throws unless the store is writable and holds grams.
    void requireGramsToOrder();
    // Runs build, which makes the order of grams; when it fails, the half-made order goes too.
    void orderOrNothing(const std::function<void()> &build);

    QString path_;
    std::string pathText_;
    Mode mode_ = Mode::ReadOnly;
    H5Handle file_;
    std::map<StoreTable, OpenTable> tables_;
};
