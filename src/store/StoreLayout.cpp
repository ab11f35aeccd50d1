// Record types, chunking, compression and titles of the working store's tables.
#include "store/StoreLayout.h"

#include "store/Lz4Filter.h"
#include "store/StoreError.h"
#include "store/ZstdFilter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kDefaultChunkBytes = 1 << 20;
constexpr std::size_t kDefaultChunksPerBatch = 16;
constexpr std::size_t kResultChunksPerBatch = 4;
constexpr std::size_t kStampChunkBytes = 4096;

// -1 means that nothing is forced and compression() detects the method; any other value is a
// Compression stored as int.
std::atomic<int> forcedCompression{-1};
std::atomic<std::size_t> chunkBytes{kDefaultChunkBytes};
std::atomic<std::size_t> chunksPerBatch{kDefaultChunksPerBatch};
// Neither createDataset nor openDataset looks at this flag, so changing it leaves the layout of
// the tables as it is.
std::atomic<bool> directChunkWrites{true};

// The chunk cache of an open table holds four whole chunks, so reads and writes that are not
// aligned to chunks never decompress or compress a chunk twice.
void setChunkCache(hid_t dapl, const std::string &name)
{
    // With the default of 1 MiB this gives 4.5 MiB: four chunks and half a chunk of slack. 521 is
    // the number of hash slots, and the weight 1.0 lets HDF5 evict fully read or written chunks
    // first.
    H5Handle::check(H5Pset_chunk_cache(dapl, 521, 4 * chunkBytes.load() + chunkBytes.load() / 2, 1.0),
                    "chunk cache of table " + name);
}

// Makes a fixed-width UTF-8 type. Null padding lets a text fill all width bytes without a
// terminator, so readers must not count on finding one. The width must be at least 1, since HDF5
// refuses a string type of size 0.
H5Handle textType(std::size_t width)
{
    // The predefined type cannot be modified, so the settings below go to a copy.
    H5Handle t(H5Tcopy(H5T_C_S1), "copy of the string type");
    H5Handle::check(H5Tset_size(t.id(), width), "size of a text field");
    H5Handle::check(H5Tset_strpad(t.id(), H5T_STR_NULLPAD), "padding of a text field");
    H5Handle::check(H5Tset_cset(t.id(), H5T_CSET_UTF8), "character set of a text field");
    return t;
}

// HDF5 keeps its own copy of the member type, so the caller may close type as soon as this
// returns.
void insert(hid_t compound, const char *field, std::size_t offset, hid_t type)
{
    H5Handle::check(H5Tinsert(compound, field, offset, type), std::string("field ") + field);
}

// Builds the compound type of a table; file types use little-endian integers and are packed.
H5Handle compoundType(StoreTable table, bool inFile)
{
    // HDF5 converts between the two sets of types when rows are read or written, so the stored
    // numbers stay little-endian on any machine while the program works with native ones.
    const hid_t i16 = inFile ? H5T_STD_I16LE : H5T_NATIVE_INT16;
    const hid_t i32 = inFile ? H5T_STD_I32LE : H5T_NATIVE_INT32;
    const hid_t u32 = inFile ? H5T_STD_U32LE : H5T_NATIVE_UINT32;
    const hid_t i64 = inFile ? H5T_STD_I64LE : H5T_NATIVE_INT64;
    const hid_t f64 = inFile ? H5T_IEEE_F64LE : H5T_NATIVE_DOUBLE;
    H5Handle text = textType(kTextWidth);
    H5Handle list = textType(kValueListWidth);
    // Created with the size of the whole struct, padding included, so that the offsetof values
    // below are valid positions in it.
    H5Handle t(H5Tcreate(H5T_COMPOUND, StoreLayout::rowSize(table)), "record type");
    // HDF5 matches the members of compound types by name when it converts rows. A field renamed
    // here would therefore no longer find its data in tables written under the old name, whereas
    // the order of the members may differ.
    switch (table) {
    case StoreTable::Corpus:
        insert(t.id(), "file_id", offsetof(CorpusEntry, file_id), i32);
        insert(t.id(), "token", offsetof(CorpusEntry, token), text.id());
        break;
    case StoreTable::Grams:
        insert(t.id(), "file_id", offsetof(GramEntry, file_id), i32);
        insert(t.id(), "s0", offsetof(GramEntry, s0), text.id());
        insert(t.id(), "se", offsetof(GramEntry, se), text.id());
        break;
    case StoreTable::Results:
        insert(t.id(), "gram", offsetof(ResultEntry, gram), text.id());
        insert(t.id(), "freq", offsetof(ResultEntry, freq), i32);
        insert(t.id(), "doc_freq", offsetof(ResultEntry, doc_freq), i32);
        insert(t.id(), "ttr", offsetof(ResultEntry, ttr), list.id());
        insert(t.id(), "entropy", offsetof(ResultEntry, entropy), list.id());
        break;
    case StoreTable::SlotResults:
        insert(t.id(), "slot_id", offsetof(SlotResults, slot_id), i16);
        insert(t.id(), "gram", offsetof(SlotResults, gram), text.id());
        insert(t.id(), "freq", offsetof(SlotResults, freq), i32);
        insert(t.id(), "doc_freq", offsetof(SlotResults, doc_freq), i32);
        break;
    case StoreTable::TokenPositions:
        insert(t.id(), "offset", offsetof(TokenPosition, offset), i64);
        insert(t.id(), "line", offsetof(TokenPosition, line), i32);
        insert(t.id(), "length", offsetof(TokenPosition, length), i32);
        break;
    case StoreTable::FileStamps:
        insert(t.id(), "size", offsetof(FileStamp, size), i64);
        insert(t.id(), "modified", offsetof(FileStamp, modified), i64);
        break;
    case StoreTable::Measures: {
        // H5Tarray_create2 takes the array's dimensions by address as hsize_t, hence the local
        // copy of the constant.
        const hsize_t slots = kMeasureSlots;
        H5Handle most(H5Tarray_create2(i32, 1, &slots), "array type of the slots' largest counts");
        insert(t.id(), "dp", offsetof(MeasureEntry, dp), f64);
        insert(t.id(), "corpus_tokens", offsetof(MeasureEntry, corpus_tokens), i64);
        insert(t.id(), "most", offsetof(MeasureEntry, most), most.id());
        break;
    }
    case StoreTable::SlotMeasures:
        insert(t.id(), "freq_pm", offsetof(SlotMeasureEntry, freq_pm), f64);
        insert(t.id(), "dp", offsetof(SlotMeasureEntry, dp), f64);
        break;
    case StoreTable::TokenIds:
        insert(t.id(), "file_id", offsetof(TokenId, file_id), i32);
        insert(t.id(), "type", offsetof(TokenId, type), u32);
        break;
    case StoreTable::TokenTypes:
        insert(t.id(), "token", offsetof(TokenType, token), text.id());
        break;
    }
    // Packing closes the gaps the compiler left between fields. The memory type must keep them,
    // because its offsets describe the structs that rows are read into and written from.
    if (inFile)
        H5Handle::check(H5Tpack(t.id()), "packing of the record type");
    return t;
}

// Prefers zstd, then LZ4, and falls back to deflate. Called from the initializer of a static in
// compression(), so it runs at most once and its message is printed at most once.
StoreLayout::Compression detectCompression()
{
    // Comes first so that a refused registration is handled by the fallback below without HDF5
    // printing its error stack.
    H5Handle::silenceErrors();
    // The store's own filters, registered before any table is touched, so HDF5 never needs to look
    // for a plugin. LZ4 still reads the tables of stores written with it.
    const bool lz4 = Lz4Filter::registerOnce();
    if (ZstdFilter::registerOnce())
        return StoreLayout::Compression::Zstd;
    if (lz4)
        return StoreLayout::Compression::Lz4;
    std::fprintf(stderr, "The LZ4 filter could not be registered with HDF5; the working store uses deflate "
                         "compression, which is slower.\n");
    return StoreLayout::Compression::Deflate;
}

} // namespace

const char *StoreLayout::name(StoreTable table)
{
    switch (table) {
    case StoreTable::Corpus:
        return "corpus";
    case StoreTable::Grams:
        return "grams";
    case StoreTable::Results:
        return "results";
    case StoreTable::SlotResults:
        return "slot_results";
    case StoreTable::TokenPositions:
        return "corpus_positions";
    case StoreTable::FileStamps:
        return "corpus_files";
    case StoreTable::Measures:
        return "measures";
    case StoreTable::SlotMeasures:
        return "slot_measures";
    case StoreTable::TokenIds:
        return "corpus_ids";
    case StoreTable::TokenTypes:
        return "corpus_types";
    }
    // Reached only by a value that has no case above. The switch has no default label, so a
    // compiler can warn when a new table is left out.
    return "";
}

// Readable counterpart of name(), and not always the same words: TokenPositions is named
// "corpus_positions" but titled "token positions".
const char *StoreLayout::title(StoreTable table)
{
    switch (table) {
    case StoreTable::Corpus:
        return "corpus";
    case StoreTable::Grams:
        return "grams";
    case StoreTable::Results:
        return "results";
    case StoreTable::SlotResults:
        return "slot results";
    case StoreTable::TokenPositions:
        return "token positions";
    case StoreTable::FileStamps:
        return "corpus files";
    case StoreTable::Measures:
        return "measures";
    case StoreTable::SlotMeasures:
        return "slot measures";
    case StoreTable::TokenIds:
        return "token ids";
    case StoreTable::TokenTypes:
        return "token types";
    }
    return "";
}

// Size of a row in memory, padding included; the packed row in the file can be smaller. A new
// table needs its case here first: compoundType sizes its record from this value and chunkRows
// divides by it.
std::size_t StoreLayout::rowSize(StoreTable table)
{
    switch (table) {
    case StoreTable::Corpus:
        return sizeof(CorpusEntry);
    case StoreTable::Grams:
        return sizeof(GramEntry);
    case StoreTable::Results:
        return sizeof(ResultEntry);
    case StoreTable::SlotResults:
        return sizeof(SlotResults);
    case StoreTable::TokenPositions:
        return sizeof(TokenPosition);
    case StoreTable::FileStamps:
        return sizeof(FileStamp);
    case StoreTable::Measures:
        return sizeof(MeasureEntry);
    case StoreTable::SlotMeasures:
        return sizeof(SlotMeasureEntry);
    case StoreTable::TokenIds:
        return sizeof(TokenId);
    case StoreTable::TokenTypes:
        return sizeof(TokenType);
    }
    return 0;
}

H5Handle StoreLayout::memoryType(StoreTable table)
{
    return compoundType(table, false);
}

H5Handle StoreLayout::fileType(StoreTable table)
{
    return compoundType(table, true);
}

hsize_t StoreLayout::chunkRows(StoreTable table)
{
    // The files' stamps are a row per file: small chunks, so that their writer holds little.
    const std::size_t bytes = table == StoreTable::FileStamps ? kStampChunkBytes : chunkBytes.load();
    // A row of 16 bytes gives 1048576 / 16 = 65536 rows with the default chunk size. The lower
    // limit of 1 covers rows larger than a chunk, because HDF5 does not accept a chunk of zero
    // rows.
    return hsize_t(std::max<std::size_t>(1, bytes / rowSize(table)));
}

std::size_t StoreLayout::batchRows(StoreTable table)
{
    // The tables of results are written while the sort's records are still in memory, at the
    // peak of a run's memory: their writers hold a few chunks at a time.
    std::size_t chunks = chunksPerBatch.load();
    // The limit for results only ever lowers the setting: 16 chunks become 4, but a setting of 2
    // stays 2.
    if (table == StoreTable::FileStamps)
        chunks = 1;
    else if (table == StoreTable::Results || table == StoreTable::Measures)
        chunks = std::min(chunks, kResultChunksPerBatch);
    // A whole number of chunks, so a full batch that starts on a chunk boundary also ends on one.
    return std::size_t(chunkRows(table)) * chunks;
}

// 0 restores the default. Tables that already exist keep the chunks they were created with, which
// is why openDataset asks the table itself for its chunk size.
void StoreLayout::setChunkBytes(std::size_t bytes)
{
    chunkBytes.store(bytes > 0 ? bytes : kDefaultChunkBytes);
}

bool StoreLayout::directWrites()
{
    return directChunkWrites.load();
}

void StoreLayout::setDirectWrites(bool direct)
{
    directChunkWrites.store(direct);
}

// 0 restores the default, so batchRows never comes out as an empty batch.
void StoreLayout::setChunksPerBatch(std::size_t chunks)
{
    chunksPerBatch.store(chunks > 0 ? chunks : kDefaultChunksPerBatch);
}

StoreLayout::Compression StoreLayout::compression()
{
    // Looked up on every call, so a forced method takes effect at once, even after detection has
    // run; while one is forced, detection is not started from here.
    const int forced = forcedCompression.load();
    if (forced >= 0)
        return Compression(forced);
    // Initialized once, also when several threads get here together; the others wait for the
    // result.
    static const Compression detected = detectCompression();
    return detected;
}

// The two tables picked out here give up some of zstd's smaller size for LZ4's faster decoding.
// This holds for a forced zstd as well: after setCompression(Zstd), TokenIds still gets LZ4. None
// and deflate apply to every table unchanged, and zstd remains when LZ4 cannot be registered.
StoreLayout::Compression StoreLayout::compression(StoreTable table)
{
    const Compression usual = compression();
    const bool readWhole = table == StoreTable::TokenIds || table == StoreTable::TokenPositions;
    if (readWhole && usual == Compression::Zstd && Lz4Filter::registerOnce())
        return Compression::Lz4;
    return usual;
}

void StoreLayout::setCompression(Compression compression)
{
    forcedCompression.store(int(compression));
}

const char *StoreLayout::compressionName(Compression compression)
{
    switch (compression) {
    case Compression::None:
        return "none";
    case Compression::Lz4:
        return "LZ4 (filter 32004)";
    case Compression::Deflate:
        return "deflate level 1";
    case Compression::Zstd:
        return "zstd level 1 (filter 32015)";
    }
    return "";
}

H5Handle StoreLayout::createDataset(hid_t loc, const std::string &name, StoreTable table, const char *title)
{
    // The table starts with no rows and grows by being extended. HDF5 allows an unlimited
    // dimension only with a chunked layout, so the chunking below is not optional.
    const hsize_t dims = 0;
    const hsize_t maxDims = H5S_UNLIMITED;
    const hsize_t chunk = chunkRows(table);
    H5Handle space(H5Screate_simple(1, &dims, &maxDims), "dataspace of table " + name);
    H5Handle dcpl(H5Pcreate(H5P_DATASET_CREATE), "creation properties of table " + name);
    H5Handle::check(H5Pset_chunk(dcpl.id(), 1, &chunk), "chunking of table " + name);
    // Asks for this table's own method, which can differ from the general one. The filters are set
    // as mandatory, so a chunk that cannot be compressed makes the write fail instead of being
    // stored uncompressed.
    switch (compression(table)) {
    case Compression::None:
        break;
    case Compression::Lz4:
        // cd_values[0] is the LZ4 block size; 0 lets the filter take the whole chunk as one block.
        H5Handle::check(H5Pset_filter(dcpl.id(), kLz4Filter, H5Z_FLAG_MANDATORY, 0, nullptr),
                        "LZ4 filter of table " + name);
        break;
    case Compression::Deflate:
        H5Handle::check(H5Pset_deflate(dcpl.id(), 1), "deflate filter of table " + name);
        break;
    case Compression::Zstd: {
        // cd_values[0] is the compression level.
        const unsigned level = unsigned(ZstdFilter::kLevel);
        H5Handle::check(H5Pset_filter(dcpl.id(), kZstdFilter, H5Z_FLAG_MANDATORY, 1, &level),
                        "zstd filter of table " + name);
        break;
    }
    }
    H5Handle type = fileType(table);
    H5Handle dapl(H5Pcreate(H5P_DATASET_ACCESS), "access properties of table " + name);
    setChunkCache(dapl.id(), name);
    // Fails with a StoreError when loc already has an object of this name; an existing table is
    // not replaced.
    H5Handle set(H5Dcreate2(loc, name.c_str(), type.id(), space.id(), H5P_DEFAULT, dcpl.id(), dapl.id()),
                 "creating table " + name);
    writeTitle(set.id(), title);
    return set;
}

H5Handle StoreLayout::openDataset(hid_t loc, const std::string &name, StoreTable /*table*/)
{
    // The cache is sized from the table's own chunks, which need not be today's default.
    std::size_t bytesPerChunk = chunkBytes.load();
    {
        // Opened a first time just to read its chunk size. The enclosing scope closes this handle
        // before the second open: HDF5 shares a dataset that is still open, together with the
        // cache it already has, and the new cache size would have no effect.
        H5Handle set(H5Dopen2(loc, name.c_str(), H5P_DEFAULT), "opening table " + name);
        H5Handle dcpl(H5Dget_create_plist(set.id()), "creation properties of table " + name);
        H5Handle type(H5Dget_type(set.id()), "record type of table " + name);
        hsize_t rows = 0;
        // The layout is tested first because only a chunked dataset has chunk dimensions. The
        // configured size stays the lower limit: a table with chunks of 2 MiB raises the default
        // of 1 MiB and gets a cache of 9 MiB, while one with smaller chunks keeps 4.5 MiB.
        if (H5Pget_layout(dcpl.id()) == H5D_CHUNKED && H5Pget_chunk(dcpl.id(), 1, &rows) == 1)
            bytesPerChunk = std::max<std::size_t>(bytesPerChunk, std::size_t(rows) * H5Tget_size(type.id()));
        // Drops whatever a failed query above left on the error stack, so that it cannot turn up
        // in the text of a later error.
        H5Eclear2(H5E_DEFAULT);
    }
    H5Handle dapl(H5Pcreate(H5P_DATASET_ACCESS), "access properties of table " + name);
    // Same formula as in setChunkCache, but with this table's chunk size; the two should change
    // together.
    H5Handle::check(H5Pset_chunk_cache(dapl.id(), 521, 4 * bytesPerChunk + bytesPerChunk / 2, 1.0),
                    "chunk cache of table " + name);
    return H5Handle(H5Dopen2(loc, name.c_str(), dapl.id()), "opening table " + name);
}

void StoreLayout::writeTitle(hid_t object, const char *title)
{
    const std::size_t length = std::strlen(title);
    // The length leaves out the terminator, which null padding permits: "corpus" is stored in 6
    // bytes. An empty title gets a width of 1, and the single byte written is then its terminating
    // null.
    H5Handle type = textType(length > 0 ? length : 1);
    H5Handle space(H5Screate(H5S_SCALAR), "dataspace of a title");
    H5Handle attr(H5Acreate2(object, "TITLE", type.id(), space.id(), H5P_DEFAULT, H5P_DEFAULT), "creating a title");
    H5Handle::check(H5Awrite(attr.id(), type.id(), title), "writing a title");
    // Closed explicitly because the destructor would ignore a failure, while close() reports it as
    // a StoreError.
    attr.close("closing a title");
}
