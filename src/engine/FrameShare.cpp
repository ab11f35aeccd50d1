// The frame shares of a run split by frame (see FrameShare.h).
#include "engine/FrameShare.h"

#include "helpers/HDF5_io.h"
#include "store/StoreRecords.h"

quint64 FrameShare::storedHash(const char *frame, std::size_t size)
{
    auto stored = std::size_t(HDF5_io::fittingPrefix(frame, qsizetype(size), kTextWidth));
    // The store gives a field back without its trailing NUL bytes.
    while (stored > 0 && frame[stored - 1] == '\0')
        --stored;
    return hash(frame, stored);
}
