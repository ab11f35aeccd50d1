// The frame shares of a run split by frame (see FrameShare.h).
#include "engine/FrameShare.h"

#include "helpers/HDF5_io.h"
#include "store/StoreRecords.h"

bool FrameShare::holds(const char *frame, std::size_t size) const
{
    auto stored = std::size_t(HDF5_io::fittingPrefix(frame, qsizetype(size), kTextWidth));
    // The store gives a field back without its trailing NUL bytes.
    while (stored > 0 && frame[stored - 1] == '\0')
        --stored;
    return hash(frame, stored) % quint64(count) == quint64(index);
}

quint64 FrameShare::hash(const char *bytes, std::size_t size)
{
    quint64 h = 14695981039346656037ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= quint64(static_cast<unsigned char>(bytes[i]));
        h *= 1099511628211ULL;
    }
    return h;
}
