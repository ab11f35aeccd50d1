// The working store: file and table layout as any HDF5 reader sees it, the open modes, buffered
// appends, row ranges, the order of grams on s0 and selection by value, the walks of the result
// tables, and that no HDF5 handle stays open after a step, also after a failed one.
#include "helpers/HDF5_io.h"
#include "store/StoreError.h"
#include "store/StoreLayout.h"
#include "store/WorkingStore.h"

#include <QtTest>

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Open HDF5 objects of this process, files included: 0 once every step has closed the store.
ssize_t openObjects()
{
    // H5F_OBJ_ALL in place of a file id makes HDF5 count over all open files. Dataspaces and
    // property lists belong to no file and are not part of this number, so the tests that create
    // them close them by hand.
    return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
}

// Builds a row the way a caller of the store would: fillField puts the bytes into the fixed-width
// field, and textOf is its counterpart when a row is read back.
CorpusEntry corpusRow(qint32 fileId, const QByteArray &token)
{
    CorpusEntry row;
    row.file_id = fileId;
    HDF5_io::fillField(row.token, kTextWidth, token);
    return row;
}

// Most tests pass the row's stored position as the file id, so that a walk in another order still
// shows which row it met.
GramEntry gramRow(qint32 fileId, const QByteArray &s0, const QByteArray &se)
{
    GramEntry row;
    row.file_id = fileId;
    HDF5_io::fillField(row.s0, kTextWidth, s0);
    HDF5_io::fillField(row.se, kTextWidth, se);
    return row;
}

// Takes a stored field back to its text without the NUL padding, so that it compares equal to the
// bytes given to corpusRow or gramRow.
QByteArray textOf(const char *field)
{
    return HDF5_io::fieldBytes(field, kTextWidth);
}

// The TITLE attribute of an object, as stored bytes.
QByteArray titleOf(hid_t object)
{
    const hid_t attr = H5Aopen(object, "TITLE", H5P_DEFAULT);
    if (attr < 0)
        return QByteArray("<none>");
    const hid_t type = H5Aget_type(attr);
    // The buffer takes its size from the stored type, and the read uses that same type, so HDF5
    // copies the bytes without converting them.
    QByteArray value(int(H5Tget_size(type)), '\0');
    H5Aread(attr, type, value.data());
    H5Tclose(type);
    H5Aclose(attr);
    return QByteArray(value.constData()); // up to the first NUL
}

struct Member
{
    QByteArray name;
    H5T_class_t cls;
    size_t size;
    size_t offset;
};

} // namespace

// Each test works on a store file in a folder of its own. Most write through one WorkingStore,
// close it, and check the result through a second one or through the plain HDF5 API, so that what
// is checked has really reached the file.
class TestWorkingStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each data row of those
    // with a _data function, so no row sees a file left by the row before.
    void init();
    void cleanup();

    void tableLayout_data();
    void tableLayout();
    void openModes();
    void readOnlyRefusesWrites();
    void failedOpenNamesPathAndLeavesNothingOpen_data();
    void failedOpenNamesPathAndLeavesNothingOpen();
    void removeAbsentTable();
    void bufferedAppendAndRowCount();
    void closeWritesBufferedRows();
    void appendAfterFlushAndRead_data();
    void appendAfterFlushAndRead();
    void wideIntegers();
    void textCut_data();
    void textCut();
    void corpusRanges_data();
    void corpusRanges();
    void gramsOrder_data();
    void gramsOrder();
    void selectByValue();
    void orderMissingOrStale();
    void orderWrittenByCaller();
    void gramsWrittenInOrder();
    void compressedTablesReadBack_data();
    void compressedTablesReadBack();
    void tokenTablesInLz4();
    void resultWalks();
    void replacedGramsReuseSpace();

private:
    // Usable only between init and cleanup, while dir_ is set. The file itself does not exist
    // until a store creates it.
    QString storePath() const { return dir_->filePath(QStringLiteral("h5_db.h5")); }
    // Owns the folder: resetting the pointer deletes the folder with the store file in it.
    QScopedPointer<QTemporaryDir> dir_;
};

void TestWorkingStore::init()
{
    // Resetting also deletes a folder that is still held, which happens when the check in cleanup
    // failed and returned before its own reset.
    dir_.reset(new QTemporaryDir);
    QVERIFY(dir_->isValid());
}

void TestWorkingStore::cleanup()
{
    // Runs after the locals of the test function are gone, and before the folder is deleted, so a
    // handle still open is reported for the very test that left it.
    QCOMPARE(openObjects(), ssize_t(0));
    dir_.reset();
}

void TestWorkingStore::tableLayout_data()
{
    // The enum travels as int, since a test data column needs a type known to Qt's meta-type
    // system; the test casts it back.
    QTest::addColumn<int>("table");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<int>("recordSize");
    QTest::addColumn<QByteArrayList>("members");
    QTest::addColumn<QList<int>>("sizes"); // text sizes, or integer sizes (negative: signed)

    // The record size is the plain sum of the members, 4 + 128 = 132 here, so a layout with
    // alignment gaps would fail.
    QTest::newRow("corpus") << int(StoreTable::Corpus) << QByteArray("corpus") << QByteArray("corpus") << 132
                            << QByteArrayList{"file_id", "token"} << QList<int>{-4, 128};
    QTest::newRow("grams") << int(StoreTable::Grams) << QByteArray("grams") << QByteArray("grams") << 260
                           << QByteArrayList{"file_id", "s0", "se"} << QList<int>{-4, 128, 128};
    // 128 + 4 + 4 + 256 + 256 = 648. The two value lists are twice as wide as a gram.
    QTest::newRow("results") << int(StoreTable::Results) << QByteArray("results") << QByteArray("results") << 648
                             << QByteArrayList{"gram", "freq", "doc_freq", "ttr", "entropy"}
                             << QList<int>{128, -4, -4, 256, 256};
    // The one row here where title and dataset name differ. It also shows the packing best: after
    // the 2-byte slot_id the gram starts at offset 2, and the record ends at 2 + 128 + 4 + 4 =
    // 138, not a multiple of 4.
    QTest::newRow("slot_results") << int(StoreTable::SlotResults) << QByteArray("slot_results")
                                  << QByteArray("slot results") << 138
                                  << QByteArrayList{"slot_id", "gram", "freq", "doc_freq"}
                                  << QList<int>{-2, 128, -4, -4};
}

void TestWorkingStore::tableLayout()
{
    QFETCH(int, table);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, title);
    QFETCH(int, recordSize);
    QFETCH(QByteArrayList, members);
    QFETCH(QList<int>, sizes);

    {
        // The store lives in a block of its own, so the file is closed and complete before the
        // plain HDF5 calls below open it again.
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable(table));
        store.close();
    }

    // Read back through the HDF5 API alone, as any other reader would.
    const hid_t file = H5Fopen(QFile::encodeName(storePath()).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    const hid_t root = H5Gopen2(file, "/", H5P_DEFAULT);
    // The root group carries a title too, the same "db" whichever table was created.
    QCOMPARE(titleOf(root), QByteArray("db"));
    H5Gclose(root);
    const hid_t set = H5Dopen2(file, name.constData(), H5P_DEFAULT);
    QVERIFY(set >= 0);
    QCOMPARE(titleOf(set), title);

    const hid_t space = H5Dget_space(set);
    // The start values are wrong on purpose: had the call below failed and written nothing, 1 and
    // 0 would not pass for an empty table without an upper limit.
    hsize_t dims = 1;
    hsize_t maxDims = 0;
    QCOMPARE(H5Sget_simple_extent_ndims(space), 1);
    H5Sget_simple_extent_dims(space, &dims, &maxDims);
    QCOMPARE(dims, hsize_t(0));
    // Appending extends the dataset, which HDF5 allows only up to the maximum extent, so the limit
    // has to be open from the moment the table is created.
    QCOMPARE(maxDims, H5S_UNLIMITED);
    H5Sclose(space);

    const hid_t type = H5Dget_type(set);
    QCOMPARE(H5Tget_class(type), H5T_COMPOUND);
    QCOMPARE(int(H5Tget_size(type)), recordSize);
    QCOMPARE(H5Tget_nmembers(type), members.size());
    // Running sum of the member sizes. For grams the expected offsets are 0, 4 and 132, and the
    // sum ends at the record size of 260.
    size_t expectedOffset = 0;
    for (int i = 0; i < members.size(); ++i) {
        char *memberName = H5Tget_member_name(type, unsigned(i));
        QCOMPARE(QByteArray(memberName), members.at(i));
        // HDF5 allocated the name, so it goes back through the library's own free function, which
        // also holds where the library uses another C runtime.
        H5free_memory(memberName);
        QCOMPARE(size_t(H5Tget_member_offset(type, unsigned(i))), expectedOffset);
        const hid_t memberType = H5Tget_member_type(type, unsigned(i));
        const int size = sizes.at(i);
        // A negative size stands for a signed integer: -4 means four bytes in two's complement,
        // stored little-endian whatever the machine is.
        if (size < 0) {
            QCOMPARE(H5Tget_class(memberType), H5T_INTEGER);
            QCOMPARE(H5Tget_sign(memberType), H5T_SGN_2);
            QCOMPARE(int(H5Tget_size(memberType)), -size);
            QCOMPARE(H5Tget_order(memberType), H5T_ORDER_LE);
        } else {
            QCOMPARE(H5Tget_class(memberType), H5T_STRING);
            // Fixed-length text keeps the bytes inside the record. A variable-length string would
            // store a reference there, and the offsets and sizes checked here would no longer
            // describe the text.
            QVERIFY(!H5Tis_variable_str(memberType));
            QCOMPARE(int(H5Tget_size(memberType)), size);
            // With NUL padding a text may fill the whole field and then has no terminator. Under
            // H5T_STR_NULLTERM a reader could take the last of 128 bytes for the terminator and
            // lose a letter.
            QCOMPARE(H5Tget_strpad(memberType), H5T_STR_NULLPAD);
            QCOMPARE(H5Tget_cset(memberType), H5T_CSET_UTF8);
        }
        expectedOffset += H5Tget_size(memberType);
        H5Tclose(memberType);
    }
    H5Tclose(type);

    const hid_t dcpl = H5Dget_create_plist(set);
    QCOMPARE(H5Pget_layout(dcpl), H5D_CHUNKED);
    // Exactly one filter, the compressor; no shuffle or checksum filter stands before or after it.
    QCOMPARE(H5Pget_nfilters(dcpl), 1);
    unsigned flags = 0;
    size_t count = 0;
    const H5Z_filter_t filter = H5Pget_filter2(dcpl, 0, &flags, &count, nullptr, 0, nullptr, nullptr);
    // Any of the three compressors is accepted here, as this test is about the layout. The exact
    // filter is checked in compressedTablesReadBack and tokenTablesInLz4.
    QVERIFY(filter == StoreLayout::kZstdFilter || filter == StoreLayout::kLz4Filter || filter == H5Z_FILTER_DEFLATE);
    H5Pclose(dcpl);
    H5Dclose(set);
    H5Fclose(file);
}

// One path goes through four stores in turn: Append creates the file, Append again keeps its
// tables, Write empties it, and ReadOnly sees what Write left. The blocks depend on each other, so
// their order matters.
void TestWorkingStore::openModes()
{
    const QString path = storePath();
    {
        // Appending to a file that does not exist creates it, with its root title.
        WorkingStore store(path);
        store.open(WorkingStore::Mode::Append);
        QVERIFY(store.datasetNames().isEmpty());
        store.createTable(StoreTable::Grams);
        store.createTable(StoreTable::Results);
        store.close();
    }
    {
        WorkingStore store(path);
        store.open(WorkingStore::Mode::Append);
        // Opening alone neither adds nor drops a table: the two created by the store before are
        // still listed.
        QCOMPARE(store.datasetNames(), QStringList({QStringLiteral("grams"), QStringLiteral("results")}));
        store.close();
    }
    {
        // Writing discards every earlier table.
        WorkingStore store(path);
        store.open(WorkingStore::Mode::Write);
        QVERIFY(store.datasetNames().isEmpty());
        QVERIFY(!store.hasTable(StoreTable::Grams));
        store.createTable(StoreTable::Corpus);
        store.close();
    }
    WorkingStore store(path);
    store.open(WorkingStore::Mode::ReadOnly);
    QCOMPARE(store.datasetNames(), QStringList(QStringLiteral("corpus")));
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(0));
    // Opening a store that is already open is refused, even with the same mode. The caller has to
    // close it first.
    QVERIFY_EXCEPTION_THROWN(store.open(WorkingStore::Mode::ReadOnly), StoreError);
    store.close();
    QVERIFY(!store.isOpen());
    store.close(); // closing twice is harmless
}

void TestWorkingStore::readOnlyRefusesWrites()
{
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        // One row gives the read-only store something to lose, so that the count at the end proves
        // the refused calls changed nothing.
        store.writer(StoreTable::Corpus).append(corpusRow(0, "kept"));
        store.close();
    }
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    QVERIFY_EXCEPTION_THROWN(store.createTable(StoreTable::Grams), StoreError);
    QVERIFY_EXCEPTION_THROWN(store.removeTable(StoreTable::Corpus), StoreError);
    // The refusal comes when the writer is asked for, before a row could be buffered that would
    // have nowhere to go.
    QVERIFY_EXCEPTION_THROWN(store.writer(StoreTable::Corpus), StoreError);
    QVERIFY_EXCEPTION_THROWN(store.rowCount(StoreTable::Grams), StoreError); // absent table
    // The throws above leave the store open and usable, and the removal that was refused did not
    // touch the row.
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(1));
    store.close();
}

void TestWorkingStore::failedOpenNamesPathAndLeavesNothingOpen_data()
{
    // The paths in these rows are relative to the test's own folder. The test writes text.h5 there
    // for each row, also for those that open something else.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("relative");
    QTest::newRow("write into a missing folder")
        << int(WorkingStore::Mode::Write) << QStringLiteral("no/such/h5_db.h5");
    QTest::newRow("append into a missing folder")
        << int(WorkingStore::Mode::Append) << QStringLiteral("no/such/h5_db.h5");
    QTest::newRow("read a missing file") << int(WorkingStore::Mode::ReadOnly) << QStringLiteral("missing.h5");
    QTest::newRow("append to a file that is not HDF5") << int(WorkingStore::Mode::Append) << QStringLiteral("text.h5");
    QTest::newRow("read a file that is not HDF5") << int(WorkingStore::Mode::ReadOnly) << QStringLiteral("text.h5");
}

void TestWorkingStore::failedOpenNamesPathAndLeavesNothingOpen()
{
    QFETCH(int, mode);
    QFETCH(QString, relative);
    QFile text(dir_->filePath(QStringLiteral("text.h5")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not an HDF5 file\n");
    text.close();

    const QString path = dir_->filePath(relative);
    // The store is declared outside the try block, so it is still alive when its state and the
    // open handles are checked after the failure.
    WorkingStore store(path);
    try {
        store.open(WorkingStore::Mode(mode));
        QFAIL("opening should have failed");
    } catch (const StoreError &e) {
        // The message must hold the full path as UTF-8, so that a user who reads only the error
        // knows which file was meant.
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
    QVERIFY(!store.isOpen());
    // Checked while the store object still exists: the failed open has to release its handles
    // itself and cannot leave that to the destructor.
    QCOMPARE(openObjects(), ssize_t(0));
    // The file that is not HDF5 is left as it was.
    QVERIFY(text.open(QIODevice::ReadOnly));
    // This matters most for Append, which creates a missing file but must not take an unreadable
    // one for missing and overwrite it.
    QCOMPARE(text.readAll(), QByteArray("not an HDF5 file\n"));
}

void TestWorkingStore::removeAbsentTable()
{
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    // Removing a table that was never created is no error, so a caller can clear old tables
    // without asking hasTable first.
    store.removeTable(StoreTable::Grams);
    store.removeTable(StoreTable::SlotResults);
    store.createTable(StoreTable::Grams);
    store.removeTable(StoreTable::Grams);
    QVERIFY(!store.hasTable(StoreTable::Grams));
    store.close();
}

void TestWorkingStore::bufferedAppendAndRowCount()
{
    // More rows than one write batch, so that batches and the final flush both happen.
    const int rows = int(StoreLayout::batchRows(StoreTable::Corpus)) * 2 + 17;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Corpus);
    // The reference is kept over the whole loop, across the batches written on the way. The last
    // 17 rows are still short of a batch when the loop ends.
    TableWriter &writer = store.writer(StoreTable::Corpus);
    for (int i = 0; i < rows; ++i)
        writer.append(corpusRow(i / 1000, QByteArray::number(i)));
    // Counted before any explicit flush: the caller sees the rows it has appended, whether or not
    // they are in the file yet.
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(rows));
    store.flush(StoreTable::Corpus);
    // The same number again, so rows that move from the buffer to the file are not counted twice.
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(rows));
    const std::vector<CorpusEntry> back = store.readCorpus(0, hsize_t(rows));
    QCOMPARE(int(back.size()), rows);
    // A sample is enough here. The step of 997 does not fall in with the 1000 rows per file id:
    // row 997 belongs to file 0 and row 1994 to file 1.
    for (int i = 0; i < rows; i += 997) {
        QCOMPARE(back[size_t(i)].file_id, i / 1000);
        QCOMPARE(textOf(back[size_t(i)].token), QByteArray::number(i));
    }
    store.close();
}

void TestWorkingStore::closeWritesBufferedRows()
{
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        store.writer(StoreTable::Corpus).append(corpusRow(3, "only"));
        // No flush is called before this: one row is far from a full batch, so it reaches the file
        // only because close writes the buffer.
        store.close();
    }
    {
        // Appending to an existing table continues after its last row.
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Append);
        // The writer is taken without createTable, which would replace the table and lose the row
        // of the first store.
        store.writer(StoreTable::Corpus).append(corpusRow(4, "more"));
        store.close();
    }
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The end of the range lies beyond the table; the read stops at the last row and returns two.
    const std::vector<CorpusEntry> back = store.readCorpus(0, 10);
    QCOMPARE(int(back.size()), 2);
    QCOMPARE(back[0].file_id, 3);
    QCOMPARE(textOf(back[0].token), QByteArray("only"));
    QCOMPARE(back[1].file_id, 4);
    QCOMPARE(textOf(back[1].token), QByteArray("more"));
    store.close();
}

void TestWorkingStore::appendAfterFlushAndRead_data()
{
    // Row counts around the chunk size: a flush can leave the last chunk partly filled, and the rows
    // appended after it must join that chunk without losing the ones already written.
    const int chunk = int(StoreLayout::chunkRows(StoreTable::Corpus));
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("a few, then a few") << 10 << 5;
    // The first of the two new rows fills the last free place of the chunk and the second opens
    // the next chunk, so one append crosses the border.
    QTest::newRow("one short of a chunk, then two") << chunk - 1 << 2;
    // Here nothing is left to join: the flushed chunk is full, and the new row has to start
    // another.
    QTest::newRow("a whole chunk, then one") << chunk << 1;
    QTest::newRow("a chunk and a half, then a whole batch")
        << chunk + chunk / 2 << int(StoreLayout::batchRows(StoreTable::Corpus));
}

void TestWorkingStore::appendAfterFlushAndRead()
{
    QFETCH(int, before);
    QFETCH(int, after);
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Corpus);
    // These rows stay partly in the buffer; the read below has to see them, although the test
    // never calls flush.
    for (int i = 0; i < before; ++i)
        store.writer(StoreTable::Corpus).append(corpusRow(i, "r" + QByteArray::number(i)));
    // Reading flushes and brings the last chunk into HDF5's chunk cache.
    QCOMPARE(int(store.readCorpus(0, HSIZE_UNDEF).size()), before);
    for (int i = before; i < before + after; ++i)
        store.writer(StoreTable::Corpus).append(corpusRow(i, "r" + QByteArray::number(i)));
    // HSIZE_UNDEF is the largest hsize_t, so as the end of a range it means up to the last row.
    const std::vector<CorpusEntry> rows = store.readCorpus(0, HSIZE_UNDEF);
    QCOMPARE(int(rows.size()), before + after);
    // Each row is checked, because a chunk written anew could lose rows anywhere in it. The plain
    // comparison lets the failure name the row, which a bare QCOMPARE would not.
    for (int i = 0; i < before + after; ++i) {
        if (rows[size_t(i)].file_id != i || textOf(rows[size_t(i)].token) != "r" + QByteArray::number(i))
            QFAIL(qPrintable(QStringLiteral("row %1 is wrong").arg(i)));
    }
    store.close();

    // The same rows once more after reopening, as a later step sees them.
    store.open(WorkingStore::Mode::ReadOnly);
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(before + after));
    // Starting at the last index must give exactly the last row; at() throws if the range came
    // back empty.
    const std::vector<CorpusEntry> again = store.readCorpus(hsize_t(before + after - 1), HSIZE_UNDEF);
    QCOMPARE(again.at(0).file_id, before + after - 1);
    store.close();
}

void TestWorkingStore::wideIntegers()
{
    // Values beyond 16 bits are ordinary: many files, frequent frames.
    const qint32 big = std::numeric_limits<qint32>::max();
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        store.createTable(StoreTable::Results);
        store.createTable(StoreTable::SlotResults);
        // 40000 is above 32767, the largest signed 16-bit value, and would come back as -25536 if
        // the id were narrowed on the way.
        store.writer(StoreTable::Corpus).append(corpusRow(40000, "x"));
        ResultEntry result;
        HDF5_io::fillField(result.gram, kTextWidth, QByteArray("a * c"));
        result.freq = big;
        // 70000 does not fit 16 bits even without a sign: cut to them it would read 4464.
        result.doc_freq = 70000;
        HDF5_io::fillField(result.ttr, kValueListWidth, QByteArray("0.5"));
        HDF5_io::fillField(result.entropy, kValueListWidth, QByteArray("1.0"));
        store.writer(StoreTable::Results).append(result);
        SlotResults slot;
        slot.slot_id = 2;
        HDF5_io::fillField(slot.gram, kTextWidth, QByteArray("b"));
        slot.freq = 40000;
        slot.doc_freq = 33000;
        store.writer(StoreTable::SlotResults).append(slot);
        store.close();
    }
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    QCOMPARE(store.readCorpus(0, 1).at(0).file_id, 40000);
    ResultRowSource results = store.resultRows();
    ResultRow r;
    QVERIFY(results(r));
    QCOMPARE(r.freq, big);
    QCOMPARE(r.doc_freq, 70000);
    // A row source returns true for each row it fills and false after the last, which is how a
    // caller knows when to stop.
    QVERIFY(!results(r));
    SlotResultRowSource slotRows = store.slotResultRows();
    SlotResultRow s;
    QVERIFY(slotRows(s));
    // The slot number alone is a 16-bit field; the two counts beside it are 32 bits wide.
    QCOMPARE(s.slot_id, qint16(2));
    QCOMPARE(s.freq, 40000);
    QCOMPARE(s.doc_freq, 33000);
    QVERIFY(!slotRows(s));
    store.close();
}

void TestWorkingStore::textCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    const QString letters130(130, QLatin1Char('a'));
    // 128 letters fill the field to its last byte, so reading must stop at the field width and not
    // look for a NUL.
    QTest::newRow("130 letters") << letters130 << letters130.left(128);
    const QString straddle = QString(127, QLatin1Char('b')) + QStringLiteral("\u00e9z");
    QTest::newRow("two-byte letter across byte 128") << straddle << QString(127, QLatin1Char('b'));
    // 126 letters and three bytes make 129, one too many, so the field keeps 126 bytes and pads
    // the last two.
    const QString euro = QString(126, QLatin1Char('c')) + QStringLiteral("\u20ac");
    QTest::newRow("three-byte sign across byte 128") << euro << QString(126, QLatin1Char('c'));
    QTest::newRow("empty") << QString() << QString();
    // A line feed can be a token of its own and must survive the way in and out, neither trimmed
    // nor read as an empty field.
    QTest::newRow("line feed token") << QStringLiteral("\n") << QStringLiteral("\n");
}

void TestWorkingStore::textCut()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        store.createTable(StoreTable::Grams);
        store.writer(StoreTable::Corpus).append(corpusRow(0, write_to_hdf5(text)));
        // Both text fields of grams take the same text, so a cut that worked for one column only
        // would show.
        store.writer(StoreTable::Grams).append(gramRow(0, write_to_hdf5(text), write_to_hdf5(text)));
        store.close();
    }
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    const CorpusEntry row = store.readCorpus(0, 1).at(0);
    QCOMPARE(read_from_hdf5(textOf(row.token)), stored);
    auto grams = store.reader(StoreTable::Grams);
    // nextRow hands out a pointer, null after the last row. The fields are compared before the
    // next call, so the test does not rely on the row staying valid beyond it.
    const GramEntry *gram = grams->nextRow<GramEntry>();
    QVERIFY(gram);
    QCOMPARE(read_from_hdf5(textOf(gram->s0)), stored);
    QCOMPARE(read_from_hdf5(textOf(gram->se)), stored);
    QVERIFY(!grams->nextRow<GramEntry>());
    // The reader is let go before the store closes the file it reads from.
    grams.reset();
    store.close();
}

void TestWorkingStore::corpusRanges_data()
{
    // Ranges are half-open: first is included and last is not, so 1 to 3 gives t1 and t2.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QByteArrayList>("tokens");
    QTest::newRow("all") << 0 << 5 << QByteArrayList{"t0", "t1", "t2", "t3", "t4"};
    QTest::newRow("middle") << 1 << 3 << QByteArrayList{"t1", "t2"};
    QTest::newRow("empty range") << 2 << 2 << QByteArrayList{};
    QTest::newRow("last beyond the end") << 3 << 100 << QByteArrayList{"t3", "t4"};
    QTest::newRow("first beyond the end") << 7 << 9 << QByteArrayList{};
    // The bounds become unsigned, so 2 - 4 would wrap to a huge count. The range has to come back
    // empty instead.
    QTest::newRow("first after last") << 4 << 2 << QByteArrayList{};
}

void TestWorkingStore::corpusRanges()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QByteArrayList, tokens);
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Corpus);
    // Five rows with file ids 0, 0, 1, 1, 2. They are still short of a batch when they are read.
    for (int i = 0; i < 5; ++i)
        store.writer(StoreTable::Corpus).append(corpusRow(i / 2, "t" + QByteArray::number(i)));
    const std::vector<CorpusEntry> rows = store.readCorpus(hsize_t(first), hsize_t(last));
    QByteArrayList got;
    for (const CorpusEntry &row : rows) {
        got << textOf(row.token);
        // The token was added just before, so the row's index in the table is first + got.size() -
        // 1. For the range from 1 that gives index 1 with file 0, then index 2 with file 1.
        QCOMPARE(row.file_id, (first + got.size() - 1) / 2);
    }
    QCOMPARE(got, tokens);
    store.close();
}

void TestWorkingStore::gramsOrder_data()
{
    QTest::addColumn<int>("runBytes");
    QTest::addColumn<int>("copies");
    QTest::newRow("one run in memory") << 0 << 1;
    // 200 bytes are less than the 260 of one stored row, so the run limit is reached at once and
    // the order has to come from merging.
    QTest::newRow("many small runs merged") << 200 << 1;
    // The 15 texts times 3000 make 45000 rows, each text at least 3000 times, so equal texts are
    // spread over many runs and ties are tested across the merge.
    QTest::newRow("runs over several write batches") << 4096 << 3000;
}

void TestWorkingStore::gramsOrder()
{
    QFETCH(int, runBytes);
    QFETCH(int, copies);
    // Texts chosen for the byte order: the open-slot mark (0x2A) after a blank (0x20) and before
    // letters, a text before every longer text that begins with it, bytes above 0x7F after ASCII,
    // texts that agree in their first eight bytes, and equal texts in several places.
    const QByteArrayList texts = {
        "a b c",    "a * b",        "a * *",  "a", "a b",   "\xc3\xa9t\xc3\xa9 * x", "zz * y", "a b c", "the * of the",
        "the * of", "the * of the", "* * of", "",  "a * b", "the * of thf",
    };
    // A folder apart from the one with the store file, so that whatever is found in it afterwards
    // was left by the sort.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // A copy in memory of what goes into the table, from which the expected order is worked out
    // without the store.
    std::vector<GramEntry> written;
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Grams);
        TableWriter &writer = store.writer(StoreTable::Grams);
        for (int copy = 0; copy < copies; ++copy) {
            for (int i = 0; i < texts.size(); ++i) {
                // The file id records the stored position, so ties can be checked.
                const GramEntry row = gramRow(qint32(written.size()), texts.at(i), "filler " + QByteArray::number(i));
                writer.append(row);
                written.push_back(row);
            }
        }
        // Built right after the last append, with no flush between, so the order has to include
        // rows that were still in the buffer.
        store.buildGramsOrder(temp.path(), size_t(runBytes));
        store.close();
    }
    // Temporary files are gone.
    QVERIFY(QDir(temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());

    std::vector<GramEntry> expected = written;
    // memcmp over the whole padded field compares unsigned bytes, and the NUL padding puts "a"
    // before "a b". The stable sort keeps equal texts in stored order, and that is the order the
    // store must give.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const GramEntry &a, const GramEntry &b) { return std::memcmp(a.s0, b.s0, kTextWidth) < 0; });
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    QVERIFY(store.hasGramsOrder());
    size_t index = 0;
    // A check macro inside the lambda would return from the lambda only and the walk would go on,
    // so the result is collected here and checked after it.
    bool same = true;
    store.visitGramsInS0Order([&](const GramEntry &row) {
        // The index is tested first, so a walk with too many rows does not read past expected.
        // Whole rows are compared, file id included, which also catches equal texts in the wrong
        // order.
        if (index >= expected.size() || std::memcmp(&row, &expected[index], sizeof row) != 0)
            same = false;
        ++index;
    });
    QCOMPARE(index, expected.size());
    QVERIFY(same);
    // The start of the order spelled out for the small case.
    if (copies == 1) {
        // The first six places hold the cases that matter: the empty text, the slot mark before
        // letters, "a" before its longer forms, and "a * b" twice. "a * b" also comes before "a
        // b", since 0x2A is less than 0x62.
        QByteArrayList firstTexts;
        index = 0;
        store.visitGramsInS0Order([&](const GramEntry &row) {
            if (index++ < 6)
                firstTexts << textOf(row.s0);
        });
        QCOMPARE(firstTexts, (QByteArrayList{"", "* * of", "a", "a * *", "a * b", "a * b"}));
    }
    store.close();
}

void TestWorkingStore::selectByValue()
{
    QTemporaryDir temp;
    const QByteArray longText = QByteArray(127, 'q') + "\xc3\xa9 tail";
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Grams);
        TableWriter &writer = store.writer(StoreTable::Grams);
        // i % 50 gives 50 different texts with 100 rows each, scattered over the table, so a
        // lookup has to gather rows that were never stored side by side.
        for (int i = 0; i < 5000; ++i)
            writer.append(gramRow(i, "frame " + QByteArray::number(i % 50), "f" + QByteArray::number(i)));
        writer.append(gramRow(9000, longText, "long"));
        writer.append(gramRow(9001, "a * b", ""));
        store.buildGramsOrder(temp.path());
        store.close();
    }
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    QList<qint32> ids;
    store.visitGramsWithS0("frame 7", [&ids](const GramEntry &row) { ids << row.file_id; });
    QCOMPARE(ids.size(), 100);
    // The k-th match is row 7 + 50 * k, from 7 up to 4957.
    for (int k = 0; k < ids.size(); ++k)
        QCOMPARE(ids.at(k), 7 + 50 * k); // stored order
    ids.clear();
    // "frame" begins each of the 5000 texts but equals none: selection is by the whole value, not
    // by prefix.
    store.visitGramsWithS0("frame", [&ids](const GramEntry &row) { ids << row.file_id; });
    QVERIFY(ids.isEmpty());
    // A blank at the end counts as part of the text and is not trimmed away.
    store.visitGramsWithS0("frame 7 ", [&ids](const GramEntry &row) { ids << row.file_id; });
    QVERIFY(ids.isEmpty());
    // "zzz" sorts after everything stored, so the search runs off the end of the order and must
    // find nothing there.
    store.visitGramsWithS0("zzz", [&ids](const GramEntry &row) { ids << row.file_id; });
    QVERIFY(ids.isEmpty());
    // A text longer than the field is looked up as it was stored: cut before the straddling letter.
    store.visitGramsWithS0(longText, [&ids](const GramEntry &row) { ids << row.file_id; });
    QCOMPARE(ids, QList<qint32>{9000});
    ids.clear();
    store.visitGramsWithS0("a * b", [&ids](const GramEntry &row) {
        ids << row.file_id;
        // An empty se comes back as an empty text, so a row with one empty field is still found
        // and read in full.
        QCOMPARE(HDF5_io::fieldBytes(row.se, kTextWidth), QByteArray());
    });
    QCOMPARE(ids, QList<qint32>{9001});
    store.close();
}

void TestWorkingStore::orderMissingOrStale()
{
    QTemporaryDir temp;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Grams);
    store.writer(StoreTable::Grams).append(gramRow(0, "a", "b"));
    // The checks below are about whether a call throws, so the visitor ignores its rows.
    auto nothing = [](const GramEntry &) {};
    QVERIFY(!store.hasGramsOrder());
    // Without an order both visits refuse; they do not fall back to stored order or to a search
    // through the whole table.
    QVERIFY_EXCEPTION_THROWN(store.visitGramsInS0Order(nothing), StoreError);
    QVERIFY_EXCEPTION_THROWN(store.visitGramsWithS0("a", nothing), StoreError);
    store.buildGramsOrder(temp.path());
    // Must not throw: with the order built, the same call that failed above goes through.
    store.visitGramsWithS0("a", nothing);
    // Rows appended after the order was built make it out of date.
    store.writer(StoreTable::Grams).append(gramRow(1, "c", "d"));
    // The order still exists but lacks the new row. A walk would silently leave that row out, so
    // the store refuses it.
    QVERIFY_EXCEPTION_THROWN(store.visitGramsInS0Order(nothing), StoreError);
    // Replacing grams drops its order.
    store.createTable(StoreTable::Grams);
    QVERIFY(!store.hasGramsOrder());
    // So does removing it.
    store.buildGramsOrder(temp.path());
    QVERIFY(store.hasGramsOrder());
    store.removeTable(StoreTable::Grams);
    QVERIFY(!store.hasGramsOrder());
    // Nothing at all is listed, so no dataset of the order stays behind under a name of its own.
    QCOMPARE(store.datasetNames(), QStringList());
    // Without grams there is nothing to sort, which is an error and not an empty order.
    QVERIFY_EXCEPTION_THROWN(store.buildGramsOrder(temp.path()), StoreError);
    store.close();
}

void TestWorkingStore::orderWrittenByCaller()
{
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Grams);
    const QByteArrayList texts = {"b * c", "a * c", "b * c"};
    for (int i = 0; i < texts.size(); ++i)
        store.writer(StoreTable::Grams).append(gramRow(i, texts.at(i), "x"));
    // The caller does the sorting here: row 1 holds "a * c" and comes first, then the two rows
    // with "b * c" in stored order, 0 before 2.
    auto inOrder = [&](TableWriter &out) {
        for (int i : {1, 0, 2})
            out.append(gramRow(i, texts.at(i), "x"));
    };

    // Too few rows: refused, and no order is left behind.
    QVERIFY_EXCEPTION_THROWN(store.writeGramsOrder([&](TableWriter &out) { out.append(gramRow(1, "a * c", "x")); }),
                             StoreError);
    // An order with one of three rows would hide the other two from each walk and lookup, so none
    // at all is better.
    QVERIFY(!store.hasGramsOrder());
    // The caller's own failure comes through unchanged, also without an order left behind.
    QVERIFY_EXCEPTION_THROWN(store.writeGramsOrder([&](TableWriter &out) {
        out.append(gramRow(1, "a * c", "x"));
        throw std::runtime_error("sorter failed");
    }),
                             std::runtime_error);
    QVERIFY(!store.hasGramsOrder());

    // Succeeds after two failed attempts, so what those had begun does not stand in the way of a
    // new order.
    store.writeGramsOrder(inOrder);
    QVERIFY(store.hasGramsOrder());
    QList<qint32> ids;
    store.visitGramsInS0Order([&ids](const GramEntry &row) { ids << row.file_id; });
    QCOMPARE(ids, (QList<qint32>{1, 0, 2}));
    ids.clear();
    // The lookup works on an order from the caller just as on one that buildGramsOrder made.
    store.visitGramsWithS0("b * c", [&ids](const GramEntry &row) { ids << row.file_id; });
    QCOMPARE(ids, (QList<qint32>{0, 2}));
    store.close();
}

void TestWorkingStore::gramsWrittenInOrder()
{
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Grams);
    // A failing caller leaves no order behind.
    QVERIFY_EXCEPTION_THROWN(store.writeGramsInS0Order([&](TableWriter &out) {
        // Unlike writeGramsOrder, this call writes grams itself, so the row goes into the table
        // and not into a copy of it.
        out.append(gramRow(0, "a * c", "x"));
        throw std::runtime_error("sorter failed");
    }),
                             std::runtime_error);
    QVERIFY(!store.hasGramsOrder());

    // Starts again from an empty table, so the row of the failed attempt cannot come before the
    // new ones.
    store.createTable(StoreTable::Grams);
    // Already in byte order of s0, which this way of writing depends on: the stored order is the
    // s0 order, and file ids equal positions.
    const QByteArrayList texts = {"a * c", "b * c", "b * c", "c"};
    store.writeGramsInS0Order([&](TableWriter &out) {
        for (int i = 0; i < texts.size(); ++i)
            out.append(gramRow(i, texts.at(i), "x"));
    });
    QVERIFY(store.hasGramsOrder());
    QList<qint32> ids;
    store.visitGramsWithS0("b * c", [&ids](const GramEntry &row) { ids << row.file_id; });
    QCOMPARE(ids, (QList<qint32>{1, 2}));
    ids.clear();
    store.visitGramsInS0Order([&ids](const GramEntry &row) { ids << row.file_id; });
    // Walking in s0 order gives the rows as they were stored, four and no more.
    QCOMPARE(ids, (QList<qint32>{0, 1, 2, 3}));
    store.close();

    // The order is grams itself, not a copy: both names lead to one dataset.
    const hid_t file = H5Fopen(storePath().toLocal8Bit().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    H5O_info_t grams;
    H5O_info_t order;
    QVERIFY(H5Oget_info_by_name(file, "grams", &grams, H5P_DEFAULT) >= 0);
    QVERIFY(H5Oget_info_by_name(file, WorkingStore::gramsOrderName(), &order, H5P_DEFAULT) >= 0);
    // Within one file, equal addresses mean the same object, so the rows take up space only once.
    QCOMPARE(order.addr, grams.addr);
    H5Fclose(file);

    // Removing grams removes its order with it.
    store.open(WorkingStore::Mode::Append);
    // Both names have to go: a name left for the order would still lead to the rows of a table
    // that was removed.
    store.removeTable(StoreTable::Grams);
    QCOMPARE(store.datasetNames(), QStringList());
    store.close();
}

void TestWorkingStore::compressedTablesReadBack_data()
{
    // Rows over two write batches and a partly filled last chunk, so that whole chunks compressed
    // by the writer and the padded last one are both read back.
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("filter");
    // The filter id is given apart from the compression, so the test checks what the file records
    // and not just the setting.
    QTest::newRow("zstd, what the store writes")
        << int(StoreLayout::Compression::Zstd) << int(StoreLayout::kZstdFilter);
    QTest::newRow("LZ4, what older stores hold") << int(StoreLayout::Compression::Lz4) << int(StoreLayout::kLz4Filter);
}

void TestWorkingStore::tokenTablesInLz4()
{
    // The tables read whole by every Start and concordance decompress fast; the others are small.
    QCOMPARE(StoreLayout::compression(StoreTable::Grams), StoreLayout::Compression::Zstd);
    QCOMPARE(StoreLayout::compression(StoreTable::Corpus), StoreLayout::Compression::Zstd);
    QCOMPARE(StoreLayout::compression(StoreTable::TokenIds), StoreLayout::Compression::Lz4);
    QCOMPARE(StoreLayout::compression(StoreTable::TokenPositions), StoreLayout::Compression::Lz4);
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::TokenIds);
    // The second value is the one read back as type below.
    store.writer(StoreTable::TokenIds).append(TokenId{0, 7});
    store.close();
    const hid_t file = H5Fopen(storePath().toLocal8Bit().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, "corpus_ids", H5P_DEFAULT);
    const hid_t dcpl = H5Dget_create_plist(set);
    unsigned flags = 0;
    size_t count = 0;
    // Index 0 is the first filter of the pipeline, the compressor. The other arguments ask for no
    // parameters and no name.
    QCOMPARE(int(H5Pget_filter2(dcpl, 0, &flags, &count, nullptr, 0, nullptr, nullptr)), int(StoreLayout::kLz4Filter));
    H5Pclose(dcpl);
    H5Dclose(set);
    H5Fclose(file);
    store.open(WorkingStore::Mode::ReadOnly);
    // Zeroed first, so the 7 can only come from the file.
    TokenId row{};
    // The reader is a temporary and is gone at the end of this statement, before the store closes.
    store.reader(StoreTable::TokenIds)->readAt(0, 1, &row);
    QCOMPARE(row.type, 7u);
    store.close();
}

void TestWorkingStore::compressedTablesReadBack()
{
    QFETCH(int, compression);
    QFETCH(int, filter);
    // The setting belongs to the process and not to one store, so it is remembered here and put
    // back once the file is written.
    const StoreLayout::Compression detected = StoreLayout::compression();
    QCOMPARE(detected, StoreLayout::Compression::Zstd);
    StoreLayout::setCompression(StoreLayout::Compression(compression));
    // Two full batches and 7 more rows, so the last write is a small one that leaves its chunk
    // partly filled.
    const int rows = int(StoreLayout::batchRows(StoreTable::Grams)) * 2 + 7;
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Grams);
        for (int i = 0; i < rows; ++i)
            store.writer(StoreTable::Grams).append(gramRow(i, "frame " + QByteArray::number(i % 97), "f"));
        store.close();
    }
    // Put back before the file is read: in the LZ4 row the setting is Zstd again by then, so
    // reading has to go by the filter recorded in the file.
    StoreLayout::setCompression(detected);

    const hid_t file = H5Fopen(storePath().toLocal8Bit().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    const hid_t set = H5Dopen2(file, "grams", H5P_DEFAULT);
    const hid_t dcpl = H5Dget_create_plist(set);
    unsigned flags = 0;
    size_t count = 0;
    QCOMPARE(int(H5Pget_filter2(dcpl, 0, &flags, &count, nullptr, 0, nullptr, nullptr)), filter);
    H5Pclose(dcpl);
    H5Dclose(set);
    H5Fclose(file);

    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    auto reader = store.reader(StoreTable::Grams);
    int index = 0;
    while (const GramEntry *row = reader->nextRow<GramEntry>()) {
        // The file id must equal the position, which catches rows that are lost, doubled or
        // swapped; the text shows that the bytes survived compression.
        if (row->file_id != index || textOf(row->s0) != "frame " + QByteArray::number(index % 97))
            QFAIL(qPrintable(QStringLiteral("row %1 is wrong").arg(index)));
        ++index;
    }
    // The loop ends quietly at the first null, so only the count shows that no rows are missing at
    // the end.
    QCOMPARE(index, rows);
    reader.reset();
    store.close();
}

void TestWorkingStore::resultWalks()
{
    // Ten items of the longest number text fit the per-slot value lists.
    QByteArrayList items;
    for (int i = 0; i < 10; ++i)
        items << "2.2250738585072014e-308";
    // Ten texts of 23 bytes with nine blanks between them make 239 bytes, which fits the 256 of
    // the field.
    const QByteArray tenItems = items.join(' ');
    QVERIFY(tenItems.size() <= kValueListWidth);
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Results);
        store.createTable(StoreTable::SlotResults);
        ResultEntry result;
        HDF5_io::fillField(result.gram, kTextWidth, QByteArray("x * * *"));
        result.freq = 3;
        result.doc_freq = 2;
        // The blanks at both ends are there on purpose: the walk has to hand out the value as
        // stored, without trimming it.
        HDF5_io::fillField(result.ttr, kValueListWidth, QByteArray(" 0.6666666666666666 "));
        HDF5_io::fillField(result.entropy, kValueListWidth, tenItems);
        store.writer(StoreTable::Results).append(result);
        // The same struct is filled again with a shorter text, five bytes over seven. If fillField
        // did not clear the rest, the old " *" would still follow the new text.
        HDF5_io::fillField(result.gram, kTextWidth, QByteArray("caf\xc3\xa9"));
        HDF5_io::fillField(result.ttr, kValueListWidth, QByteArray());
        HDF5_io::fillField(result.entropy, kValueListWidth, QByteArray());
        store.writer(StoreTable::Results).append(result);
        // freq and doc_freq differ from slot to slot and from each other, so swapped columns or
        // rows would show.
        for (qint16 slot = 0; slot < 3; ++slot) {
            SlotResults row;
            row.slot_id = slot;
            HDF5_io::fillField(row.gram, kTextWidth, "filler" + QByteArray::number(slot));
            row.freq = slot + 10;
            row.doc_freq = slot + 1;
            store.writer(StoreTable::SlotResults).append(row);
        }
        store.close();
    }
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The source reads one row per call into the caller's struct, so the same r serves for each
    // row, and an empty ttr has to replace the value of the row before.
    ResultRowSource results = store.resultRows();
    ResultRow r;
    QVERIFY(results(r));
    QCOMPARE(r.gram, QByteArray("x * * *"));
    QCOMPARE(r.ttr, QByteArray(" 0.6666666666666666 "));
    QCOMPARE(r.entropy, tenItems);
    QVERIFY(results(r));
    QCOMPARE(r.gram, QByteArray("caf\xc3\xa9"));
    QCOMPARE(r.ttr, QByteArray());
    QVERIFY(!results(r));
    SlotResultRowSource slotRows = store.slotResultRows();
    SlotResultRow s;
    for (qint16 slot = 0; slot < 3; ++slot) {
        QVERIFY(slotRows(s));
        QCOMPARE(s.slot_id, slot);
        QCOMPARE(s.gram, "filler" + QByteArray::number(slot));
        QCOMPARE(s.freq, slot + 10);
        QCOMPARE(s.doc_freq, slot + 1);
    }
    QVERIFY(!slotRows(s));
    store.close();
    // A walk that outlives the file fails with an error instead of reading a closed file.
    WorkingStore again(storePath());
    again.open(WorkingStore::Mode::ReadOnly);
    // Made while the file is open, but not called until after the close.
    ResultRowSource late = again.resultRows();
    again.close();
    QVERIFY_EXCEPTION_THROWN(late(r), StoreError);
}

void TestWorkingStore::replacedGramsReuseSpace()
{
    // Each Start replaces grams and its order; the file must not grow by a whole table each time.
    QTemporaryDir temp;
    // Each call is a complete session, from opening to closing. The space freed by one session
    // must therefore be found again by the next, after the file was closed in between. The first
    // call creates the file.
    auto fill = [&](int run) {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Append);
        store.createTable(StoreTable::Grams);
        TableWriter &writer = store.writer(StoreTable::Grams);
        // 100003 is prime and larger than the row count, so the 60000 texts are all different and
        // come in scattered order. The run number shifts them by one, so the contents change while
        // the amount of data stays about the same.
        for (int i = 0; i < 60000; ++i)
            writer.append(gramRow(i, "frame " + QByteArray::number((i * 7919 + run) % 100003), "x y"));
        store.buildGramsOrder(temp.path());
        store.close();
    };
    fill(0);
    // The size with one grams table and its order, the measure for the later runs.
    const qint64 first = QFileInfo(storePath()).size();
    for (int run = 1; run <= 4; ++run)
        fill(run);
    const qint64 last = QFileInfo(storePath()).size();
    // Half as much again is allowed for freed space that is not filled exactly. If nothing were
    // reused, five runs would bring the file to about five times its first size.
    QVERIFY2(last < first * 3 / 2, qPrintable(QStringLiteral("%1 -> %2 bytes").arg(first).arg(last)));
}

// Runs the tests on a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestWorkingStore)
#include "tst_workingstore.moc"
