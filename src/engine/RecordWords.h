// Copying and comparing the few 64-bit words of a sort record or key. Records are one to eight
// words; std::copy and std::equal over a count known only at run time become calls to memmove and
// memcmp, which cost more than the words themselves on the paths that move every occurrence.
#pragma once

#include <QtGlobal>

namespace RecordWords {

inline void copy(quint64 *to, const quint64 *from, int words)
{
    switch (words) {
    case 8:
        to[7] = from[7];
        [[fallthrough]];
    case 7:
        to[6] = from[6];
        [[fallthrough]];
    case 6:
        to[5] = from[5];
        [[fallthrough]];
    case 5:
        to[4] = from[4];
        [[fallthrough]];
    case 4:
        to[3] = from[3];
        [[fallthrough]];
    case 3:
        to[2] = from[2];
        [[fallthrough]];
    case 2:
        to[1] = from[1];
        [[fallthrough]];
    case 1:
        to[0] = from[0];
        [[fallthrough]];
    case 0:
        break;
    default:
        for (int i = 0; i < words; ++i)
            to[i] = from[i];
    }
}

inline bool same(const quint64 *a, const quint64 *b, int words)
{
    if (words == 1)
        return a[0] == b[0];
    if (words == 2)
        return a[0] == b[0] && a[1] == b[1];
    quint64 differ = 0;
    for (int i = 0; i < words; ++i)
        differ |= a[i] ^ b[i];
    return differ == 0;
}

} // namespace RecordWords
