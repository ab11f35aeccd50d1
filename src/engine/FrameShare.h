// One share of the frames of a run: the frames whose stored text hashes to one of several equal
// parts. Runs over the same corpus, one per share, count disjoint sets of whole frames, so their
// rows together are the rows of one run over every frame.
#pragma once

#include <QtGlobal>

#include <cstddef>

struct FrameShare
{
    int index = 0; // 0-based, below count
    int count = 1;

    bool whole() const { return count <= 1; }
    // Whether the frame whose (uncut) text is given belongs to this share. The text is cut as the
    // store cuts it first, so that texts stored alike fall into the same share.
    bool keeps(const char *frame, std::size_t size) const { return whole() || holds(frame, size); }
    // The same for a run split in more than one share.
    bool holds(const char *frame, std::size_t size) const { return holdsHash(storedHash(frame, size)); }
    // Whether the frame whose stored text has the hash given belongs to this share.
    bool holdsHash(quint64 storedTextHash) const { return storedTextHash % quint64(count) == quint64(index); }

    // The 64-bit FNV-1a hash of bytes: fixed on every machine, whatever its byte order.
    static quint64 hash(const char *bytes, std::size_t size) { return hashOn(kHashStart, bytes, size); }
    // The hash of a frame's (uncut) text as the store keeps it: cut to the field, without trailing
    // NUL bytes.
    static quint64 storedHash(const char *frame, std::size_t size);
    // The hash of what was hashed into h followed by bytes: hash(a + b) is hashOn(hash(a), b).
    static quint64 hashOn(quint64 h, const char *bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            h ^= quint64(static_cast<unsigned char>(bytes[i]));
            h *= 1099511628211ULL;
        }
        return h;
    }
    static constexpr quint64 kHashStart = 14695981039346656037ULL;
};
