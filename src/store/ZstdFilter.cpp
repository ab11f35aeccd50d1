// Zstandard filter 32015: the chunk is one zstd frame that records its own decompressed size.
#include "store/ZstdFilter.h"

#include "store/H5Handle.h"

#include <zstd.h>

#include <memory>

namespace {

// Deleter for the two thread-local context pointers; the overloads let one type serve both, and
// zstd's own free function runs when the thread ends.
struct ContextFree
{
    void operator()(ZSTD_CCtx *c) const { ZSTD_freeCCtx(c); }
    void operator()(ZSTD_DCtx *d) const { ZSTD_freeDCtx(d); }
};

// One context per thread, kept: making a context per chunk costs more than compressing a small one.
ZSTD_CCtx *compressionContext()
{
    thread_local std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
    return context.get();
}

ZSTD_DCtx *decompressionContext()
{
    thread_local std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
    return context.get();
}

// Works on HDF5's buffer by ownership swap: the result goes into a new block from HDF5's
// allocator, because HDF5 later frees or resizes it. On failure it returns 0 with *buf and
// *bufSize untouched.
std::size_t compress(std::size_t cdCount, const unsigned cdValues[], std::size_t nbytes, std::size_t *bufSize,
                     void **buf)
{
    const int level = cdCount > 0 ? int(cdValues[0]) : ZstdFilter::kLevel;
    // Room for the worst case, so incompressible input still fits. *bufSize later gets this
    // capacity, while the return value is the smaller count of bytes in use.
    const std::size_t capacity = ZstdFilter::encodedBound(nbytes);
    char *out = static_cast<char *>(H5allocate_memory(capacity, false));
    if (!out)
        return 0;
    const std::size_t written = ZstdFilter::encode(static_cast<const char *>(*buf), nbytes, out, capacity, level);
    if (written == 0) {
        H5free_memory(out);
        return 0;
    }
    // The input is released only once the frame is complete, since encode reads from it.
    H5free_memory(*buf);
    *buf = out;
    *bufSize = capacity;
    return written;
}

std::size_t decompress(std::size_t nbytes, std::size_t *bufSize, void **buf)
{
    const unsigned long long total = ZSTD_getFrameContentSize(*buf, nbytes);
    // The recorded size comes from the stored data, so it is checked before it decides an
    // allocation: exactly 2147483648 bytes pass, one more is refused.
    if (total == ZSTD_CONTENTSIZE_ERROR || total == ZSTD_CONTENTSIZE_UNKNOWN || total > (1ull << 31))
        return 0;
    // A recorded size of 0 still requests one byte, so the allocation is never of zero size.
    const std::size_t size = std::size_t(total > 0 ? total : 1);
    char *out = static_cast<char *>(H5allocate_memory(size, false));
    if (!out)
        return 0;
    const std::size_t got = ZstdFilter::decode(static_cast<const char *>(*buf), nbytes, out, size);
    // Catches both a decode error, reported as 0, and a frame that yields fewer bytes than it
    // recorded.
    if (got != std::size_t(total)) {
        H5free_memory(out);
        return 0;
    }
    H5free_memory(*buf);
    *buf = out;
    *bufSize = size;
    return got;
}

} // namespace

std::size_t ZstdFilter::encodedBound(std::size_t nbytes)
{
    return ZSTD_compressBound(nbytes);
}

std::size_t ZstdFilter::encode(const char *in, std::size_t nbytes, char *out, std::size_t capacity, int level)
{
    ZSTD_CCtx *context = compressionContext();
    if (!context || nbytes == 0)
        return 0;
    // zstd reports errors as special values of the returned size, so the result must pass
    // ZSTD_isError before it is used as a length.
    const std::size_t written = ZSTD_compressCCtx(context, out, capacity, in, nbytes, level);
    return ZSTD_isError(written) ? 0 : written;
}

std::size_t ZstdFilter::decode(const char *in, std::size_t nbytes, char *out, std::size_t capacity)
{
    ZSTD_DCtx *context = decompressionContext();
    if (!context)
        return 0;
    const std::size_t got = ZSTD_decompressDCtx(context, out, capacity, in, nbytes);
    return ZSTD_isError(got) ? 0 : got;
}

std::size_t ZstdFilter::apply(unsigned flags, std::size_t cdCount, const unsigned cdValues[], std::size_t nbytes,
                              std::size_t *bufSize, void **buf)
{
    // Reading needs no level: the client values matter only when compressing.
    if (flags & H5Z_FLAG_REVERSE)
        return decompress(nbytes, bufSize, buf);
    return compress(cdCount, cdValues, nbytes, bufSize, buf);
}

bool ZstdFilter::registerOnce()
{
    // Both 1s declare that encoding and decoding are available; the null entries leave out the
    // optional can-apply and set-local callbacks.
    static const H5Z_class2_t filterClass = {
        H5Z_CLASS_T_VERS, kId, 1, 1, "zstd", nullptr, nullptr, &ZstdFilter::apply,
    };
    // A local static is set once, also when threads ask at the same time.
    static const bool registered = H5Handle::registerFilter(filterClass);
    // The first outcome is kept, so a refused registration is not tried again in this process.
    return registered;
}
