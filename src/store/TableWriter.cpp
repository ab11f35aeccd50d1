// Batched appends to an extendible one-dimensional dataset, compressed on a second thread where
// the table allows it.
#include "store/TableWriter.h"

#include "store/Lz4Filter.h"
#include "store/StoreError.h"
#include "store/StoreLayout.h"
#include "store/ZstdFilter.h"

#include <algorithm>
#include <utility>

// Collects appended rows in buffer_ and moves them to the dataset in batches, in one of two ways
// settled at construction. In direct mode a full batch is swapped out, compressed on a second
// thread and stored when the next batch is full or flush() runs; otherwise the rows go through
// HDF5's own pipeline. The HDF5 calls stay on the caller's thread, and at most one batch is in
// flight. base_ and count_ say which table rows the buffer holds, and flush() must run before
// destruction for buffered rows to reach the file.
TableWriter::TableWriter(hid_t dataset, StoreTable table, const std::string &name)
    : dataset_(dataset), memType_(StoreLayout::memoryType(table)), name_(name), rowSize_(StoreLayout::rowSize(table))
{
    H5Handle space(H5Dget_space(dataset_), "dataspace of table " + name_);
    H5Handle::check(H5Sget_simple_extent_dims(space.id(), &extent_, nullptr), "size of table " + name_);

    // Direct chunk writes need the table's own chunking, zstd or LZ4 as its only filter and records
    // that are stored exactly as they sit in memory.
    H5Handle dcpl(H5Dget_create_plist(dataset_), "creation properties of table " + name_);
    H5Handle fileType(H5Dget_type(dataset_), "record type of table " + name_);
    hsize_t chunk = 0;
    const bool chunked = H5Pget_layout(dcpl.id()) == H5D_CHUNKED && H5Pget_chunk(dcpl.id(), 1, &chunk) == 1;
    chunkRows_ = chunked && chunk > 0 ? std::size_t(chunk) : std::size_t(StoreLayout::chunkRows(table));
    if (chunked && StoreLayout::directWrites() && H5Pget_nfilters(dcpl.id()) == 1) {
        unsigned flags = 0;
        std::size_t values = 1;
        unsigned level = unsigned(ZstdFilter::kLevel);
        // values goes in as the room for filter parameters (one) and comes back as the number the
        // filter has. A zstd table without a parameter gets the default level below.
        const H5Z_filter_t filter = H5Pget_filter2(dcpl.id(), 0, &flags, &values, &level, 0, nullptr, nullptr);
        const bool known = (filter == Lz4Filter::kId && values == 0) || (filter == ZstdFilter::kId && values <= 1);
        // Chunks written directly bypass HDF5's type conversion, so the file type must equal the
        // memory type exactly; a packed file type beside a padded struct rules direct mode out.
        direct_ = known && H5Tequal(fileType.id(), memType_.id()) > 0;
        codec_ = Codec{filter, filter == ZstdFilter::kId ? int(values == 1 ? level : unsigned(ZstdFilter::kLevel)) : 0};
    }
    // The probes above may fail without harm; this drops the errors they left on HDF5's stack.
    H5Eclear2(H5E_DEFAULT);
    const std::size_t batchChunks =
        std::max<std::size_t>(1, StoreLayout::batchRows(table) / std::size_t(StoreLayout::chunkRows(table)));
    // The batch is counted in the dataset's real chunk size, which may differ from the current
    // default, so a full batch ends on a chunk boundary.
    batchRows_ = chunkRows_ * batchChunks;
    buffer_.resize(rowSize_ * batchRows_);

    base_ = extent_;
    flushedRows_ = extent_;
    if (direct_ && extent_ % chunkRows_ != 0) {
        // The last chunk is partly filled: its rows start the buffer and are written again with
        // the rows appended after them.
        base_ = extent_ - extent_ % chunkRows_;
        // With chunks of 100 rows and 250 rows in the table, base_ is 200 and the 50 rows from
        // there are read back. A chunk can be replaced only whole, so without them the next write
        // would lose those rows.
        count_ = std::size_t(extent_ - base_);
        H5Handle fileSpace(H5Dget_space(dataset_), "dataspace of table " + name_);
        const hsize_t n = count_;
        H5Handle::check(H5Sselect_hyperslab(fileSpace.id(), H5S_SELECT_SET, &base_, nullptr, &n, nullptr),
                        "selecting rows of table " + name_);
        H5Handle memSpace(H5Screate_simple(1, &n, nullptr), "memory dataspace of table " + name_);
        H5Handle::check(H5Dread(dataset_, memType_.id(), memSpace.id(), fileSpace.id(), H5P_DEFAULT, buffer_.data()),
                        "reading the last rows of table " + name_);
    }
}

// A batch still being compressed is waited for but not written. wait() does not rethrow what the
// thread threw, as get() would, so nothing escapes the destructor.
TableWriter::~TableWriter()
{
    if (inFlight_.valid())
        inFlight_.wait();
}

// Runs on the second thread or, from flush(), on the caller's. It is static and owns its batch, so
// it shares no state with the writer. The raw size must be a multiple of chunkBytes, as a shorter
// tail would be left out. An encoder failure shows as size 0, which writeChunks() turns into an
// error.
TableWriter::Batch TableWriter::compress(Batch batch, std::size_t chunkBytes, Codec codec)
{
    const bool zstd = codec.filter == ZstdFilter::kId;
    const std::size_t total = batch.raw.size();
    const std::size_t bound = zstd ? ZstdFilter::encodedBound(chunkBytes) : Lz4Filter::encodedBound(chunkBytes);
    // Chunks are packed one behind the other, each at most bound bytes long, so this room suffices
    // and each encoder call can be offered the full bound.
    const std::size_t needed = (total / chunkBytes) * bound;
    if (batch.encodedCapacity < needed) {
        batch.encoded.reset(new char[needed]); // no zero fill: every byte used is written first
        batch.encodedCapacity = needed;
    }
    batch.chunks.clear();
    std::size_t used = 0;
    for (std::size_t at = 0; at + chunkBytes <= total; at += chunkBytes) {
        const char *in = batch.raw.data() + at;
        char *out = batch.encoded.get() + used;
        const std::size_t size = zstd ? ZstdFilter::encode(in, chunkBytes, out, bound, codec.level)
                                      : Lz4Filter::encode(in, chunkBytes, out, bound);
        batch.chunks.emplace_back(used, size);
        used += size;
    }
    return batch;
}

// Does nothing when the rows already fit, as when a partly filled chunk is written again.
void TableWriter::extendTo(hsize_t rows)
{
    if (rows <= extent_)
        return;
    H5Handle::check(H5Dset_extent(dataset_, &rows), "extending table " + name_);
    extent_ = rows;
}

void TableWriter::writeChunks(const Batch &batch, hsize_t firstRow)
{
    hsize_t offset = firstRow;
    for (const auto &chunk : batch.chunks) {
        if (chunk.second == 0)
            throw StoreError("compressing rows of table " + name_ + ": the " +
                             (codec_.filter == ZstdFilter::kId ? "zstd" : "LZ4") + " encoder failed");
        // The filter mask 0 tells HDF5 that no filter was skipped, so readers decompress the chunk
        // as usual. The offset is a row number and must be the start of a chunk inside the extent,
        // which is why the callers extend the table first.
        H5Handle::check(
            H5Dwrite_chunk(dataset_, H5P_DEFAULT, 0, &offset, chunk.second, batch.encoded.get() + chunk.first),
            "writing rows of table " + name_);
        offset += chunkRows_;
    }
}

void TableWriter::writeRows(const char *rows, hsize_t firstRow, hsize_t count)
{
    H5Handle fileSpace(H5Dget_space(dataset_), "dataspace of table " + name_);
    H5Handle::check(H5Sselect_hyperslab(fileSpace.id(), H5S_SELECT_SET, &firstRow, nullptr, &count, nullptr),
                    "selecting rows of table " + name_);
    H5Handle memSpace(H5Screate_simple(1, &count, nullptr), "memory dataspace of table " + name_);
    H5Handle::check(H5Dwrite(dataset_, memType_.id(), memSpace.id(), fileSpace.id(), H5P_DEFAULT, rows),
                    "writing rows of table " + name_);
}

void TableWriter::finishInFlight()
{
    if (!inFlight_.valid())
        return;
    // get() waits, rethrows what the thread threw and leaves inFlight_ invalid, ready for the next
    // batch.
    Batch done = inFlight_.get();
    writeChunks(done, inFlightRow_);
    spare_ = std::move(done);
}

// In direct mode this runs with a full buffer, as flush() handles partial ones itself; otherwise
// flush() may call it with fewer rows.
void TableWriter::writeBatch()
{
    const hsize_t first = base_;
    const std::size_t rows = count_;
    extendTo(first + rows);
    if (!direct_) {
        writeRows(buffer_.data(), first, rows);
    } else {
        // The batch is whole chunks: compress it on a second thread and go on filling the spare
        // buffer meanwhile.
        finishInFlight();
        // The batch just written has become the spare, so its memory serves this one. Two sets of
        // buffers thus alternate: while A is compressed B fills, and once B is full A is stored
        // and its buffers take the next rows.
        Batch batch = std::move(spare_);
        spare_ = Batch();
        batch.raw.swap(buffer_);
        batch.raw.resize(rows * rowSize_);
        buffer_.resize(rowSize_ * batchRows_);
        inFlightRow_ = first;
        inFlight_ =
            std::async(std::launch::async, &TableWriter::compress, std::move(batch), chunkRows_ * rowSize_, codec_);
    }
    base_ = first + rows;
    count_ = 0;
}

void TableWriter::flush()
{
    // In direct mode rows of a partial chunk stay buffered after a flush, so count_ alone cannot
    // tell whether anything is new. Comparing row totals keeps repeated flushes from rewriting
    // that chunk.
    if (rows() == flushedRows_ && !inFlight_.valid())
        return;
    if (!direct_) {
        if (count_ > 0)
            writeBatch();
        flushedRows_ = rows();
        return;
    }
    finishInFlight();
    if (count_ > 0) {
        // The last chunk goes out whole, padded with zero bytes as HDF5 itself pads it; the table's
        // extent ends at the last row.
        const std::size_t fullRows = count_ - count_ % chunkRows_;
        // With chunks of 100 and 250 buffered rows, fullRows is 200 and paddedRows 300, while the
        // extent grows by 250. Afterwards base_ is 200 higher and 50 rows remain, to be written
        // again with their successors.
        const std::size_t paddedRows = fullRows == count_ ? count_ : fullRows + chunkRows_;
        Batch last = std::move(spare_);
        spare_ = Batch();
        // A copy, not a swap as in writeBatch(), because the rows of the partial chunk must stay
        // in the buffer.
        last.raw.assign(buffer_.data(), buffer_.data() + count_ * rowSize_);
        last.raw.resize(paddedRows * rowSize_, '\0');
        extendTo(base_ + count_);
        last = compress(std::move(last), chunkRows_ * rowSize_, codec_);
        writeChunks(last, base_);
        spare_ = std::move(last);
        // Rows of a partly filled last chunk stay at the front of the buffer.
        if (fullRows > 0) {
            std::memmove(buffer_.data(), buffer_.data() + fullRows * rowSize_, (count_ - fullRows) * rowSize_);
            base_ += fullRows;
            count_ -= fullRows;
        }
    }
    flushedRows_ = rows();
}
