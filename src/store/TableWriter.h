// The buffered row writer of a working-store table: rows are collected in memory and reach the file
// a batch of whole chunks at a time. For zstd and LZ4 tables whose records need no conversion, the
// chunks of a full batch are compressed on a second thread while the caller goes on filling the next
// batch, and stored as they are with H5Dwrite_chunk; other tables go through H5Dwrite.
#pragma once

#include "store/H5Handle.h"
#include "store/StoreRecords.h"

#include <QtGlobal>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An allocator that leaves new chars uninitialised: a batch buffer is filled row by row before any
// of it is read, and zero-filling its megabytes first costs time and touches memory that a small
// table never uses.
template <class T> struct UninitialisedAllocator : std::allocator<T>
{
    template <class U> struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

class TableWriter
{
public:
    // Appends to the open dataset (borrowed; it must outlive the writer), whose rows have the
    // memory layout of table. Throws StoreError.
    TableWriter(hid_t dataset, StoreTable table, const std::string &name);
    // Rows not flushed are dropped (the store flushes before it closes).
    ~TableWriter();
    TableWriter(const TableWriter &) = delete;
    TableWriter &operator=(const TableWriter &) = delete;

    // Adds one row (the memory record of the table), handing a full batch on first. Throws
    // StoreError; after a failure the row is not added and the writer stays usable.
    void append(const void *row)
    {
        if (count_ == batchRows_)
            writeBatch();
        std::memcpy(buffer_.data() + count_ * rowSize_, row, rowSize_);
        ++count_;
    }
    template <class Row> void append(const Row &row)
    {
        Q_ASSERT(sizeof(Row) == rowSize_);
        append(static_cast<const void *>(&row));
    }
    // Adds one row to be filled in place: the room for it at the end of the buffer, which the caller
    // fills with a whole memory record of the table before its next call on the writer. Saves a
    // copy for callers that build rows field by field. Throws StoreError like append().
    char *appendInPlace()
    {
        if (count_ == batchRows_)
            writeBatch();
        return buffer_.data() + count_++ * rowSize_;
    }

    // Writes every row appended so far to the file. Throws StoreError.
    void flush();

    // Rows in the table, buffered ones included.
    hsize_t rows() const { return base_ + count_; }

private:
    using RowBuffer = std::vector<char, UninitialisedAllocator<char>>;
    // A batch of whole chunks on its way to the file; its buffers are reused batch after batch.
    struct Batch
    {
        RowBuffer raw;                   // the rows
        std::unique_ptr<char[]> encoded; // the chunks encoded for the table's filter
        std::size_t encodedCapacity = 0;
        std::vector<std::pair<std::size_t, std::size_t>> chunks; // offset and size in encoded
    };

    void writeBatch();
    void finishInFlight();
    void extendTo(hsize_t rows);
    void writeChunks(const Batch &batch, hsize_t firstRow);
    void writeRows(const char *rows, hsize_t firstRow, hsize_t count);
    // The table's filter as the writer applies it itself: zstd at a level, or LZ4 (level 0).
    struct Codec
    {
        H5Z_filter_t filter = 0;
        int level = 0;
    };
    static Batch compress(Batch batch, std::size_t chunkBytes, Codec codec);

    hid_t dataset_;
    H5Handle memType_;
    std::string name_;
    std::size_t rowSize_;
    std::size_t chunkRows_;
    std::size_t batchRows_;
    bool direct_ = false;
    Codec codec_;
    RowBuffer buffer_;
    // Row index in the table of the buffer's first row; in direct mode always the start of a chunk,
    // so the buffer may begin with rows of a partly filled chunk that are already in the file and
    // are written again, with the rows after them, at the next flush.
    hsize_t base_ = 0;
    std::size_t count_ = 0;
    hsize_t extent_ = 0;
    hsize_t flushedRows_ = 0;
    std::future<Batch> inFlight_;
    hsize_t inFlightRow_ = 0;
    Batch spare_;
};
