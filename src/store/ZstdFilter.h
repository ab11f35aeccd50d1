// The working store's own implementation of HDF5 filter 32015 (Zstandard), in the byte format of
// the HDF5 zstd filter plugin: a chunk is stored as one zstd frame, and the filter's first client
// value, when given, is the compression level. Files stay readable by any HDF5 reader that has
// that plugin; built in, the store needs no plugin at run time.
#pragma once

#include <hdf5.h>

#include <cstddef>

class ZstdFilter
{
public:
    static constexpr H5Z_filter_t kId = 32015;
    // The level the store writes with: nearly twice LZ4's ratio on the store's rows of NUL-padded
    // text, at about one and a half times LZ4's time.
    static constexpr int kLevel = 1;

    // Registers the filter with HDF5 for this process; later calls do nothing. Returns false when
    // HDF5 refuses the registration.
    static bool registerOnce();

    // The largest encoded size of nbytes of input.
    static std::size_t encodedBound(std::size_t nbytes);
    // Encodes nbytes of input as one frame at level into out, which holds at least
    // encodedBound(nbytes) bytes. Returns the encoded size, or 0 on failure. Safe to call from any
    // thread.
    static std::size_t encode(const char *in, std::size_t nbytes, char *out, std::size_t capacity, int level);

    // Decodes one frame of nbytes into out, which holds capacity bytes. Returns the decoded size, or
    // 0 on failure (a broken frame, or one that does not fit). Safe to call from any thread.
    static std::size_t decode(const char *in, std::size_t nbytes, char *out, std::size_t capacity);

    // The HDF5 filter function: compresses (forward) or decompresses (H5Z_FLAG_REVERSE) the buffer
    // *buf of nbytes, replacing it; returns the new size, or 0 on failure.
    static std::size_t apply(unsigned flags, std::size_t cdCount, const unsigned cdValues[], std::size_t nbytes,
                             std::size_t *bufSize, void **buf);
};
