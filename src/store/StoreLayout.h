// The on-disk layout of the working store's tables: names, titles, record types, chunking and
// compression, and the creation of a table's dataset in a file.
#pragma once

#include "store/H5Handle.h"
#include "store/StoreRecords.h"

#include <cstddef>
#include <string>

class StoreLayout
{
public:
    enum class Compression { None, Lz4, Deflate, Zstd };

    // The filter id of LZ4 (the format of the HDF5 LZ4 plugin; see Lz4Filter).
    static constexpr H5Z_filter_t kLz4Filter = 32004;
    // The filter id of Zstandard (the format of the HDF5 zstd plugin; see ZstdFilter).
    static constexpr H5Z_filter_t kZstdFilter = 32015;

    static const char *name(StoreTable table);
    static const char *title(StoreTable table);
    static std::size_t rowSize(StoreTable table);

    // The record type in memory (the structs of StoreRecords.h) and in the file (the same fields, in
    // the same order, packed, little-endian integers).
    static H5Handle memoryType(StoreTable table);
    static H5Handle fileType(StoreTable table);

    // Rows per chunk: about one megabyte of records.
    static hsize_t chunkRows(StoreTable table);
    // Rows per write or read call: a whole number of chunks, so each chunk is written once.
    static std::size_t batchRows(StoreTable table);
    // For measurements: the bytes of records per chunk and the chunks per batch of tables created
    // or opened from now on (0 restores the default).
    static void setChunkBytes(std::size_t bytes);
    static void setChunksPerBatch(std::size_t chunks);
    // Whether writers of LZ4 and zstd tables compress on a second thread and store whole chunks themselves
    // (the default), or hand rows to HDF5's filter pipeline. For measurements.
    static bool directWrites();
    static void setDirectWrites(bool direct);

    // The compression new tables get: zstd (the store's own filter, registered with HDF5 at the first
    // call, with the LZ4 filter that reads stores written before), or LZ4 should HDF5 refuse zstd, or
    // deflate level 1 should it refuse both (said once on standard error).
    static Compression compression();
    // The compression a new table of this kind gets: the above, but LZ4 for the token ids and
    // positions, which every Start and concordance read whole and LZ4 decompresses about three
    // times as fast (they are a small part of the store).
    static Compression compression(StoreTable table);
    // For measurements: force a compression for tables created from now on (None to Zstd; with
    // Zstd the token ids and positions still get LZ4, as above).
    static void setCompression(Compression compression);
    static const char *compressionName(Compression compression);

    // Creates an empty, extendible table named name in the file or group loc, with its TITLE
    // attribute. Throws StoreError.
    static H5Handle createDataset(hid_t loc, const std::string &name, StoreTable table, const char *title);
    // Opens an existing table with a chunk cache that holds several whole chunks.
    static H5Handle openDataset(hid_t loc, const std::string &name, StoreTable table);

    // Attaches a TITLE attribute (a fixed-length UTF-8 string) to an object.
    static void writeTitle(hid_t object, const char *title);
};
