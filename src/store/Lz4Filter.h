// The working store's own implementation of HDF5 filter 32004 (LZ4), in the byte format of the
// HDF5 LZ4 filter plugin, so files stay readable by any HDF5 reader that has the plugin. Built in,
// the store needs no plugin at run time, and it decompresses with LZ4's bounds-checked decoder
// (the plugin's older decoder is several times slower with liblz4 1.9.4).
#pragma once

#include <hdf5.h>

#include <cstddef>

class Lz4Filter
{
public:
    static constexpr H5Z_filter_t kId = 32004;

    // Registers the filter with HDF5 for this process; later calls do nothing. Returns false when
    // HDF5 refuses the registration.
    static bool registerOnce();

    // The largest encoded size of nbytes of input.
    static std::size_t encodedBound(std::size_t nbytes);
    // Encodes nbytes of input as one block (what the filter writes with its default block size)
    // into out, which holds at least encodedBound(nbytes) bytes. Returns the encoded size, or 0 on
    // failure. Safe to call from any thread.
    static std::size_t encode(const char *in, std::size_t nbytes, char *out, std::size_t capacity);

    // The HDF5 filter function: compresses (forward) or decompresses (H5Z_FLAG_REVERSE) the buffer
    // *buf of nbytes, replacing it; returns the new size, or 0 on failure.
    static std::size_t apply(unsigned flags, std::size_t cdCount, const unsigned cdValues[], std::size_t nbytes,
                             std::size_t *bufSize, void **buf);
};
