// LZ4 filter 32004: a 12-byte header (uncompressed size as big-endian 64 bits, block size as
// big-endian 32 bits), then per block its stored size (big-endian 32 bits) and its bytes; a block
// whose stored size equals its uncompressed size is stored raw.
#include "store/Lz4Filter.h"

#include "store/H5Handle.h"

#include <lz4.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kDefaultBlockSize = std::uint64_t(1) << 30;
constexpr std::size_t kHeaderSize = 12;

// Fills the field from its last byte backwards, so the result does not depend on the machine's
// byte order: 258 in 4 bytes becomes 0, 0, 1, 2.
void putBig(char *out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(value & 0xFF);
        value >>= 8;
    }
}

// Inverse of putBig. The cast to unsigned char matters: where char is signed, a byte of 0x80 or
// more would be sign-extended over the bytes already gathered.
std::uint64_t getBig(const char *in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    return value;
}

std::size_t encodeBlocks(const char *in, std::size_t nbytes, std::uint64_t blockSize, char *out, std::size_t capacity)
{
    if (nbytes == 0 || nbytes > std::size_t(LZ4_MAX_INPUT_SIZE) || capacity < kHeaderSize)
        return 0;
    blockSize = std::min<std::uint64_t>(blockSize, nbytes);
    putBig(out, nbytes, 8);
    putBig(out + 8, blockSize, 4);
    std::size_t written = kHeaderSize;
    for (std::size_t done = 0; done < nbytes;) {
        const int size = int(std::min<std::uint64_t>(blockSize, nbytes - done));
        // Room for the raw block is required up front, so that the fallback copy below fits
        // whatever LZ4 returns.
        if (capacity - written < 4 + std::size_t(size))
            return 0;
        char *sizeField = out + written;
        char *data = sizeField + 4;
        // A result of exactly size bytes must not be kept as compressed, because decompress takes
        // that stored size as the mark of a raw block.
        int stored = LZ4_compress_default(in + done, data, size, int(capacity - written - 4));
        if (stored <= 0 || stored >= size) {
            // Compression did not help (or found no room): the block is stored raw.
            std::memcpy(data, in + done, std::size_t(size));
            stored = size;
        }
        putBig(sizeField, std::uint64_t(stored), 4);
        written += 4 + std::size_t(stored);
        done += std::size_t(size);
    }
    return written;
}

std::size_t boundFor(std::size_t nbytes, std::uint64_t blockSize)
{
    // Rounds up: 10 bytes in blocks of 4 make (10 - 1) / 4 + 1 = 3 blocks. Each adds 4 bytes for
    // its size field and 16 of slack to LZ4's bound for the whole input.
    const std::size_t blocks = nbytes == 0 ? 1 : std::size_t((nbytes - 1) / std::max<std::uint64_t>(1, blockSize) + 1);
    return kHeaderSize + blocks * 4 +
           std::size_t(LZ4_compressBound(int(std::min<std::size_t>(nbytes, LZ4_MAX_INPUT_SIZE)))) + blocks * 16;
}

std::size_t compress(std::size_t cdCount, const unsigned cdValues[], std::size_t nbytes, std::size_t *bufSize,
                     void **buf)
{
    const std::uint64_t blockSize = cdCount > 0 && cdValues[0] > 0 ? cdValues[0] : kDefaultBlockSize;
    const std::size_t capacity = boundFor(nbytes, std::min<std::uint64_t>(blockSize, nbytes));
    // HDF5 takes over this buffer and frees it later, so it has to come from HDF5's own allocator.
    char *out = static_cast<char *>(H5allocate_memory(capacity, false));
    if (!out)
        return 0;
    const std::size_t written = encodeBlocks(static_cast<const char *>(*buf), nbytes, blockSize, out, capacity);
    if (written == 0) {
        H5free_memory(out);
        return 0;
    }
    // The input buffer is given up only once the output is complete; on the failures above, *buf
    // and *bufSize stay as they were. *bufSize receives the allocated size, while the return value
    // counts the bytes in use.
    H5free_memory(*buf);
    *buf = out;
    *bufSize = capacity;
    return written;
}

std::size_t decompress(std::size_t nbytes, std::size_t *bufSize, void **buf)
{
    const char *in = static_cast<const char *>(*buf);
    if (nbytes < kHeaderSize)
        return 0;
    const std::uint64_t total = getBig(in, 8);
    std::uint64_t blockSize = getBig(in + 8, 4);
    // A block size of 0 would keep the loop below from advancing; the limit on total keeps the
    // block sizes within int.
    if (total > std::uint64_t(INT32_MAX) || (blockSize == 0 && total > 0))
        return 0;
    blockSize = std::min(blockSize, total);
    char *out = static_cast<char *>(H5allocate_memory(std::size_t(total > 0 ? total : 1), false));
    if (!out)
        return 0;
    const char *pos = in + kHeaderSize;
    const char *end = in + nbytes;
    for (std::uint64_t done = 0; done < total;) {
        const int size = int(std::min(blockSize, total - done));
        if (end - pos < 4) {
            H5free_memory(out);
            return 0;
        }
        const std::uint64_t stored = getBig(pos, 4);
        pos += 4;
        // Compared with what is left of the input before the block is read, so a truncated chunk
        // ends in 0 instead of a read past its end.
        if (stored > std::uint64_t(end - pos)) {
            H5free_memory(out);
            return 0;
        }
        if (stored == std::uint64_t(size)) {
            std::memcpy(out + done, pos, std::size_t(size));
        } else if (LZ4_decompress_safe(pos, out + done, int(stored), size) != size) {
            H5free_memory(out);
            return 0;
        }
        pos += stored;
        done += std::uint64_t(size);
    }
    H5free_memory(*buf);
    *buf = out;
    *bufSize = std::size_t(total > 0 ? total : 1);
    return std::size_t(total);
}

} // namespace

std::size_t Lz4Filter::apply(unsigned flags, std::size_t cdCount, const unsigned cdValues[], std::size_t nbytes,
                             std::size_t *bufSize, void **buf)
{
    if (flags & H5Z_FLAG_REVERSE)
        return decompress(nbytes, bufSize, buf);
    return compress(cdCount, cdValues, nbytes, bufSize, buf);
}

std::size_t Lz4Filter::encodedBound(std::size_t nbytes)
{
    // Counts a single block: for 1000 bytes, 12 + 4 + 1019 (LZ4's own bound) + 16 = 1051.
    return boundFor(nbytes, std::max<std::size_t>(nbytes, 1));
}

std::size_t Lz4Filter::encode(const char *in, std::size_t nbytes, char *out, std::size_t capacity)
{
    // The same block size as compress falls back to without cd_values, which is how
    // StoreLayout::createDataset sets the filter up.
    return encodeBlocks(in, nbytes, kDefaultBlockSize, out, capacity);
}

bool Lz4Filter::registerOnce()
{
    static const H5Z_class2_t filterClass = {
        H5Z_CLASS_T_VERS, kId, 1, 1, "lz4", nullptr, nullptr, &Lz4Filter::apply,
    };
    // A local static is set once, also when threads ask at the same time.
    static const bool registered = H5Handle::registerFilter(filterClass);
    return registered;
}
