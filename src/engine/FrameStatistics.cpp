// Per-frame gathering and the TTR / normalised entropy of each open slot.
#include "engine/FrameStatistics.h"

#include "helpers/HDF5_io.h"
#include "helpers/PlainText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kScanLimit = 16;
// Number texts remembered at most (a power of two).
constexpr std::size_t kTextCacheLimit = 1u << 16;

quint64 hashBytes(const char *bytes, std::size_t size)
{
    // FNV-1a, then a final mix so that the low bits, which pick the place, depend on every byte.
    quint64 h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 1099511628211ULL;
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return h;
}

} // namespace

FrameStatistics::FrameStatistics(int slotCount, bool fileCounts)
    : slots_(std::max(0, slotCount)), countFiles_(fileCounts), counts_(std::size_t(std::max(0, slotCount))),
      pendingIds_(std::size_t(std::max(0, slotCount)))
{}

void FrameStatistics::setIdTypes(std::size_t types)
{
    idPlaces_.resize(std::size_t(slots_));
    for (std::vector<quint32> &places : idPlaces_) {
        if (places.size() < types)
            places.resize(types, 0);
    }
}

void FrameStatistics::Slot::clear(std::vector<quint32> &place)
{
    for (const quint32 id : ids_)
        place[id] = 0;
    ids_.clear();
    counts_.clear();
}

void FrameStatistics::Slot::clear()
{
    bytes_.clear();
    entries_.clear();
    counts_.clear();
    // Only a frame with many fillers has an index; it goes with the frame, so that a later frame
    // never pays for wiping a large one.
    if (!index_.empty())
        std::vector<quint32>().swap(index_);
}

bool FrameStatistics::Slot::same(const Entry &e, const char *bytes, std::size_t size, quint64 hash) const
{
    return e.size == size && e.hash == hash && std::memcmp(bytes_.data() + e.offset, bytes, size) == 0;
}

void FrameStatistics::Slot::grow()
{
    const bool fresh = index_.empty();
    // At most half full.
    std::size_t capacity = 64;
    while (capacity < 2 * (entries_.size() + 1))
        capacity *= 2;
    index_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry &e = entries_[i];
        // Entries added while the slot was scanned have no hash yet.
        if (fresh)
            e.hash = hashBytes(bytes_.data() + e.offset, e.size);
        std::size_t at = std::size_t(e.hash) & mask;
        while (index_[at] != 0)
            at = (at + 1) & mask;
        index_[at] = quint32(i + 1);
    }
}

void FrameStatistics::Slot::add(const char *bytes, std::size_t size)
{
    if (index_.empty()) {
        // Few fillers: a scan, no hashing.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry &e = entries_[i];
            if (e.size == size && std::memcmp(bytes_.data() + e.offset, bytes, size) == 0) {
                ++counts_[i];
                return;
            }
        }
        entries_.push_back(Entry{quint32(bytes_.size()), quint32(size), 0});
        bytes_.append(bytes, size);
        counts_.push_back(1);
        if (entries_.size() > kScanLimit)
            grow();
        return;
    }
    const quint64 hash = hashBytes(bytes, size);
    std::size_t mask = index_.size() - 1;
    std::size_t at = std::size_t(hash) & mask;
    while (index_[at] != 0) {
        const std::size_t i = index_[at] - 1;
        if (same(entries_[i], bytes, size, hash)) {
            ++counts_[i];
            return;
        }
        at = (at + 1) & mask;
    }
    entries_.push_back(Entry{quint32(bytes_.size()), quint32(size), hash});
    bytes_.append(bytes, size);
    counts_.push_back(1);
    if (2 * entries_.size() > index_.size())
        grow();
    else
        index_[at] = quint32(entries_.size());
}

void FrameStatistics::clear()
{
    frequency_ = 0;
    files_.clear();
    fileCounts_.clear();
    pending_ = false;
    pendingIdCount_ = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        Slot &slot = counts_[i];
        if (slot.types() == 0)
            continue;
        if (i < idPlaces_.size())
            slot.clear(idPlaces_[i]);
        slot.clear();
    }
}

void FrameStatistics::addFillers(const char *se)
{
    const auto size = std::size_t(HDF5_io::fieldLength(se, kTextWidth));
    splitFillers(se, size, [this](int index, const char *bytes, std::size_t length) {
        // A list that splits into more pieces than the run has slots (a token pattern that lets
        // whitespace into tokens) has no slot for the surplus pieces: they are left out.
        if (index < slots_)
            counts_[std::size_t(index)].add(bytes, length);
    });
}

void FrameStatistics::add(const GramEntry &row)
{
    ++frequency_;
    if (files_.empty() || files_.back() != row.file_id)
        files_.push_back(row.file_id);
    if (countFiles_) {
        // The occurrences of a frame come in generation order, so a file's come one after another.
        if (fileCounts_.empty() || fileCounts_.back().first != row.file_id)
            fileCounts_.emplace_back(row.file_id, 1);
        else
            ++fileCounts_.back().second;
    }
    if (slots_ == 0)
        return;
    if (frequency_ == 1) {
        std::memcpy(pendingFillers_, row.se, kTextWidth);
        pending_ = true;
        return;
    }
    if (pending_) {
        addFillers(pendingFillers_);
        pending_ = false;
    }
    addFillers(row.se);
}

void FrameStatistics::add(qint32 fileId, const quint32 *fillerIds, int count)
{
    ++frequency_;
    if (files_.empty() || files_.back() != fileId)
        files_.push_back(fileId);
    if (countFiles_) {
        if (fileCounts_.empty() || fileCounts_.back().first != fileId)
            fileCounts_.emplace_back(fileId, 1);
        else
            ++fileCounts_.back().second;
    }
    if (slots_ == 0)
        return;
    count = std::min(count, slots_);
    // As with rows: the first occurrence's fillers wait for a second one.
    if (frequency_ == 1) {
        std::copy(fillerIds, fillerIds + count, pendingIds_.begin());
        pendingIdCount_ = count;
        pending_ = true;
        return;
    }
    if (pending_) {
        for (int i = 0; i < pendingIdCount_; ++i)
            counts_[std::size_t(i)].add(pendingIds_[std::size_t(i)], idPlaces_[std::size_t(i)]);
        pending_ = false;
    }
    for (int i = 0; i < count; ++i)
        counts_[std::size_t(i)].add(fillerIds[i], idPlaces_[std::size_t(i)]);
}

qint64 FrameStatistics::range()
{
    if (files_.size() > 1) {
        std::sort(files_.begin(), files_.end());
        files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
    }
    return qint64(files_.size());
}

std::string FrameStatistics::numberText(double value)
{
    return PlainText::ofReal(value).toStdString();
}

const std::string &FrameStatistics::cachedText(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (texts_.empty())
        texts_.resize(kTextCacheLimit);
    const quint64 mixed = bits * 0x9E3779B97F4A7C15ULL;
    CachedText &place = texts_[std::size_t(mixed >> 48) & (kTextCacheLimit - 1)];
    if (!place.used || place.bits != bits) {
        place.bits = bits;
        place.used = true;
        place.text = numberText(value);
    }
    return place.text;
}

bool FrameStatistics::valueLists(std::string &ttr, std::string &entropy)
{
    ttr.clear();
    entropy.clear();
    if (slots_ == 0)
        return true;
    if (pending_) {
        // A single occurrence: one filler type in every slot.
        return false;
    }
    bool varies = false;
    for (int i = 0; i < slots_; ++i) {
        if (i > 0) {
            ttr += ' ';
            entropy += ' ';
        }
        const Slot &slot = counts_[std::size_t(i)];
        const std::size_t types = slot.types();
        if (types < 2)
            continue;
        varies = true;
        qint64 tokens = 0;
        for (qint64 c : slot.counts())
            tokens += c;
        const double total = double(tokens);
        const double lnTypes = std::log(double(types));
        // Terms added one after another, from 0, in the order the fillers were first met.
        double sum = 0.0;
        for (qint64 c : slot.counts()) {
            const double p = double(c) / total;
            sum += (p * std::log(p)) / lnTypes;
        }
        ttr += cachedText(double(types) / total);
        entropy += cachedText(-sum);
    }
    return varies;
}

bool FrameStatistics::resultRow(bool keepInvariant, ResultEntry &row, const CorpusSizes *sizes,
                                MeasureEntry *measuresRow)
{
    if (!valueLists(ttr_, entropy_) && !keepInvariant)
        return false;
    if (sizes && measuresRow)
        measures(*sizes, *measuresRow);
    row.freq = qint32(std::min<qint64>(frequency_, std::numeric_limits<qint32>::max()));
    row.doc_freq = qint32(std::min<qint64>(range(), std::numeric_limits<qint32>::max()));
    HDF5_io::fillField(row.ttr, kValueListWidth, ttr_.data(), qsizetype(ttr_.size()));
    HDF5_io::fillField(row.entropy, kValueListWidth, entropy_.data(), qsizetype(entropy_.size()));
    return true;
}

void FrameStatistics::measures(const CorpusSizes &sizes, MeasureEntry &out)
{
    out.dp = ExtraMeasures::dispersion(fileCounts_, frequency_, sizes);
    out.corpus_tokens = sizes.total;
    for (int i = 0; i < kMeasureSlots; ++i) {
        out.most[i] = 0;
        if (i >= slots_)
            continue;
        // A frame that occurred once has its fillers still waiting: one filler type in every slot.
        const Slot &slot = counts_[std::size_t(i)];
        const std::vector<qint64> &counts = slot.counts();
        const qint64 most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        out.most[i] = ExtraMeasures::storedMost(most, frequency_, pending_ ? 1 : qint64(slot.types()));
    }
}
