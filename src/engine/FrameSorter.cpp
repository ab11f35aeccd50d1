// External sort of fixed-width word records (see FrameSorter.h).
#include "engine/FrameSorter.h"

#include "helpers/StopFlag.h"
#include "store/StoreError.h"
#include "store/ZstdFilter.h"

#include <QDir>
#include <QTemporaryFile>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace {

constexpr std::size_t kFileBuffer = 1u << 20;
// Runs in files before they are merged into one (only a budget far below the data reaches it).
constexpr std::size_t kMaxFileRuns = 64;

constexpr int kDigitBits = 11;

template <int W> struct Record
{
    quint64 w[std::size_t(W)];
};

// One stable counting pass per digit, from the least significant digit of the last key word up to
// the most significant of the first. The counts of every digit come from one read of the records
// (a pass moves records but never changes which values a digit takes); a digit whose values are
// all equal needs no pass.
template <int W>
void radixSort(quint64 *data, quint64 *scratch, std::size_t count, const std::vector<int> &words,
               const std::vector<int> &shifts, const std::vector<int> &bits)
{
    const std::size_t digits = words.size();
    std::vector<std::vector<std::size_t>> counts(digits, std::vector<std::size_t>(std::size_t(1) << kDigitBits, 0));
    auto *records = reinterpret_cast<Record<W> *>(data);
    for (std::size_t i = 0; i < count; ++i) {
        const Record<W> &r = records[i];
        for (std::size_t d = 0; d < digits; ++d)
            ++counts[d][(r.w[words[d]] >> shifts[d]) & ((quint64(1) << bits[d]) - 1)];
    }
    auto *from = records;
    auto *to = reinterpret_cast<Record<W> *>(scratch);
    for (std::size_t d = 0; d < digits; ++d) {
        // A pass over a large run takes a while: a stop is seen between passes.
        StopFlag::throwIfStopped();
        std::vector<std::size_t> &c = counts[d];
        const std::size_t buckets = std::size_t(1) << bits[d];
        if (std::count(c.begin(), c.begin() + std::ptrdiff_t(buckets), std::size_t(0)) == std::ptrdiff_t(buckets) - 1)
            continue;
        std::size_t at = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::size_t n = c[b];
            c[b] = at;
            at += n;
        }
        const int word = words[d];
        const int shift = shifts[d];
        const quint64 mask = (quint64(1) << bits[d]) - 1;
        for (std::size_t i = 0; i < count; ++i)
            to[c[(from[i].w[word] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != records)
        std::copy(from, from + count, records);
}

} // namespace

// A sorted run in a temporary file, written once and read back front to back. Each write is kept
// as one zstd frame after its stored and its raw size (32 bits each, in the machine's order; the
// file never leaves this process); the part of the file already read back is given back to the
// file system at once, so a run's disk shrinks while it is merged.
class FrameSorter::RunFile
{
public:
    RunFile(const QString &folder, int words)
        : file_(QDir(folder).filePath(QStringLiteral("quorvel_frames_XXXXXX.run"))),
          recordBytes_(std::size_t(words) * sizeof(quint64))
    {
        if (!file_.open())
            throw StoreError("creating a temporary file in " + folder.toStdString() + ": " +
                             file_.errorString().toStdString());
    }

    void write(const quint64 *records, std::size_t count)
    {
        StopFlag::throwIfStopped();
        const std::size_t raw = count * recordBytes_;
        if (raw == 0)
            return;
        const std::size_t bound = ZstdFilter::encodedBound(raw);
        packed_.resize(kBlockHeader + bound);
        const std::size_t stored = ZstdFilter::encode(reinterpret_cast<const char *>(records), raw,
                                                      packed_.data() + kBlockHeader, bound, ZstdFilter::kLevel);
        if (stored == 0)
            throw StoreError("compressing a run for the temporary file " + file_.fileName().toStdString());
        const quint32 sizes[2] = {quint32(stored), quint32(raw)};
        std::memcpy(packed_.data(), sizes, kBlockHeader);
        const qint64 bytes = qint64(kBlockHeader + stored);
        if (file_.write(packed_.data(), bytes) != bytes)
            fail("writing");
    }

    void rewind()
    {
        if (!file_.flush() || !file_.seek(0))
            fail("writing");
        pos_ = end_ = 0;
    }

    // The next record, or nullptr at the end.
    const quint64 *next()
    {
        if (pos_ == end_) {
            StopFlag::throwIfStopped();
            if (!readBlock())
                return nullptr;
        }
        const quint64 *record = buffer_.data() + pos_;
        pos_ += recordBytes_ / sizeof(quint64);
        return record;
    }

private:
    static constexpr std::size_t kBlockHeader = 2 * sizeof(quint32);

    bool readBlock()
    {
        quint32 sizes[2] = {0, 0};
        const qint64 got = file_.read(reinterpret_cast<char *>(sizes), qint64(kBlockHeader));
        if (got == 0)
            return false;
        if (got < 0)
            fail("reading");
        if (std::size_t(got) != kBlockHeader || sizes[1] % recordBytes_ != 0 || sizes[1] == 0)
            throw StoreError("reading the temporary file " + file_.fileName().toStdString() +
                             ": it ends inside a record");
        packed_.resize(sizes[0]);
        if (file_.read(packed_.data(), qint64(sizes[0])) != qint64(sizes[0]))
            fail("reading");
        buffer_.resize(sizes[1] / sizeof(quint64));
        if (ZstdFilter::decode(packed_.data(), sizes[0], reinterpret_cast<char *>(buffer_.data()), sizes[1]) !=
            sizes[1])
            throw StoreError("reading the temporary file " + file_.fileName().toStdString() +
                             ": a block does not decompress");
        release();
        pos_ = 0;
        end_ = buffer_.size();
        return true;
    }

    // Frees the disk of what has been read (where the file system can punch holes; elsewhere the
    // run keeps its size until it is removed).
    void release()
    {
#ifdef FALLOC_FL_PUNCH_HOLE
        const qint64 done = file_.pos();
        if (done > 0)
            (void)fallocate(file_.handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(done));
#endif
    }

    [[noreturn]] void fail(const char *what)
    {
        throw StoreError(std::string(what) + " the temporary file " + file_.fileName().toStdString() + ": " +
                         file_.errorString().toStdString());
    }

    QTemporaryFile file_;
    std::size_t recordBytes_;
    std::vector<char> packed_;
    std::vector<quint64> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

FrameSorter::FrameSorter(const std::vector<int> &keyBits, int tailBits, std::size_t budgetBytes,
                         const QString &tempFolder)
    : recordWords_(int(keyBits.size()) + 1), words_(recordWords_), tempFolder_(tempFolder)
{
    if (recordWords_ < 2 || recordWords_ > 8)
        throw StoreError("sorting frames: unsupported record width");
    tailBits = std::max(0, std::min(64, tailBits));
    if (keyBits.back() + tailBits <= 64) {
        packed_ = true;
        words_ = recordWords_ - 1;
        tailMask_ = tailBits == 64 ? ~quint64(0) : (quint64(1) << tailBits) - 1;
    }
    unpacked_.assign(std::size_t(recordWords_), 0);
    // Digits from the least significant bits of the last key word to the top of the first.
    for (int w = int(keyBits.size()) - 1; w >= 0; --w) {
        // The bits in use, split into as few digits as kDigitBits allows, of even sizes.
        const int used = std::max(0, std::min(64, keyBits[std::size_t(w)]));
        const int count = (used + kDigitBits - 1) / kDigitBits;
        const int size = count > 0 ? (used + count - 1) / count : 0;
        for (int low = 64 - used; low < 64; low += size)
            digits_.push_back(Digit{w, low, std::min(size, 64 - low)});
    }
    // Sorting needs scratch room for two pieces besides the records.
    const std::size_t recordBytes = std::size_t(words_) * sizeof(quint64);
    capacity_ = std::max<std::size_t>(kPieces, budgetBytes / recordBytes * kPieces / (kPieces + 2));
    memory_.reset(new quint64[capacity_ * std::size_t(words_)]);
}

FrameSorter::~FrameSorter() = default;

bool FrameSorter::less(const quint64 *a, const quint64 *b) const
{
    for (int i = 0; i < words_; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

void FrameSorter::sortRange(quint64 *data, quint64 *scratch, std::size_t count) const
{
    std::vector<int> words;
    std::vector<int> shifts;
    std::vector<int> bits;
    for (const Digit &d : digits_) {
        words.push_back(d.word);
        shifts.push_back(d.shift);
        bits.push_back(d.bits);
    }
    switch (words_) {
    case 1:
        radixSort<1>(data, scratch, count, words, shifts, bits);
        break;
    case 2:
        radixSort<2>(data, scratch, count, words, shifts, bits);
        break;
    case 3:
        radixSort<3>(data, scratch, count, words, shifts, bits);
        break;
    case 4:
        radixSort<4>(data, scratch, count, words, shifts, bits);
        break;
    case 5:
        radixSort<5>(data, scratch, count, words, shifts, bits);
        break;
    case 6:
        radixSort<6>(data, scratch, count, words, shifts, bits);
        break;
    case 7:
        radixSort<7>(data, scratch, count, words, shifts, bits);
        break;
    case 8:
        radixSort<8>(data, scratch, count, words, shifts, bits);
        break;
    default:
        throw StoreError("sorting frames: unsupported record width");
    }
}

void FrameSorter::sortMemory()
{
    // kPieces pieces, the even ones sorted on this thread and the odd ones on another, each thread
    // with scratch room for one piece; the merge takes them as runs.
    pieces_.clear();
    for (std::size_t i = 0; i <= kPieces; ++i)
        pieces_.push_back(used_ * i / kPieces);
    const std::size_t w = std::size_t(words_);
    const std::size_t largest = (used_ + kPieces - 1) / kPieces;
    std::unique_ptr<quint64[]> scratch(new quint64[std::max<std::size_t>(1, 2 * largest * w)]);
    quint64 *data = memory_.get();
    const auto sortPieces = [&](std::size_t first, quint64 *room) {
        for (std::size_t i = first; i < kPieces; i += 2)
            sortRange(data + pieces_[i] * w, room, pieces_[i + 1] - pieces_[i]);
    };
    auto other = std::async(std::launch::async, [&, stop = StopFlag::current()] {
        const StopFlag::Scope scope(stop); // the task's stop reaches these pieces too
        sortPieces(1, scratch.get() + largest * w);
    });
    try {
        sortPieces(0, scratch.get());
    } catch (...) {
        other.wait();
        throw;
    }
    other.get();
}

void FrameSorter::addMemorySources()
{
    const std::size_t w = std::size_t(words_);
    for (std::size_t i = 0; i < kPieces; ++i) {
        Source piece;
        piece.head = memory_.get() + pieces_[i] * w;
        piece.end = memory_.get() + pieces_[i + 1] * w;
        sources_.push_back(piece);
    }
}

void FrameSorter::mergeSourcesToFile()
{
    auto merged = std::make_unique<RunFile>(tempFolder_, words_);
    const std::size_t w = std::size_t(words_);
    std::vector<quint64> out;
    const std::size_t outRecords = kFileBuffer / (w * sizeof(quint64));
    out.reserve(outRecords * w);
    started_ = false;
    current_ = nullptr;
    while (const quint64 *record = nextKept()) {
        out.insert(out.end(), record, record + w);
        if (out.size() == outRecords * w) {
            merged->write(out.data(), outRecords);
            out.clear();
        }
    }
    merged->write(out.data(), out.size() / w);
    sources_.clear();
    started_ = false;
    current_ = nullptr;
    files_.push_back(std::move(merged));
}

void FrameSorter::spill()
{
    sortMemory();
    // The pieces go out merged, one buffer at a time.
    sources_.clear();
    addMemorySources();
    mergeSourcesToFile();
    records_ += used_;
    used_ = 0;
    if (files_.size() >= kMaxFileRuns)
        mergeFiles();
}

void FrameSorter::mergeFiles()
{
    sources_.clear();
    for (auto &file : files_) {
        file->rewind();
        Source s;
        s.file = file.get();
        sources_.push_back(s);
    }
    std::vector<std::unique_ptr<RunFile>> merging;
    merging.swap(files_);
    mergeSourcesToFile();
}

void FrameSorter::finish()
{
    sortMemory();
    records_ += used_;
    sources_.clear();
    for (auto &file : files_) {
        file->rewind();
        Source s;
        s.file = file.get();
        sources_.push_back(s);
    }
    addMemorySources();
    started_ = false;
    current_ = nullptr;
}

bool FrameSorter::advance(Source &source)
{
    if (source.file) {
        source.head = source.file->next();
        return source.head != nullptr;
    }
    source.head += words_;
    return source.head != source.end;
}

const quint64 *FrameSorter::next()
{
    const quint64 *kept = nextKept();
    if (!packed_ || !kept)
        return kept;
    const std::size_t last = std::size_t(words_) - 1;
    std::copy(kept, kept + words_, unpacked_.begin());
    unpacked_[last] &= ~tailMask_;
    unpacked_[last + 1] = kept[last] & tailMask_;
    return unpacked_.data();
}

const quint64 *FrameSorter::nextKept()
{
    // A binary heap of sources by their head record; the top is the smallest.
    auto after = [this](std::size_t a, std::size_t b) { return less(sources_[b].head, sources_[a].head); };
    if (!started_) {
        started_ = true;
        heap_.clear();
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            Source &s = sources_[i];
            if (s.file)
                s.head = s.file->next();
            if (s.head && (s.file || s.head != s.end))
                heap_.push_back(i);
        }
        std::make_heap(heap_.begin(), heap_.end(), after);
    } else if (current_) {
        // The record handed out last is used up: move its source on.
        std::pop_heap(heap_.begin(), heap_.end(), after);
        if (advance(sources_[currentSource_]))
            std::push_heap(heap_.begin(), heap_.end(), after);
        else
            heap_.pop_back();
    }
    if (heap_.empty()) {
        current_ = nullptr;
        return nullptr;
    }
    currentSource_ = heap_.front();
    current_ = sources_[currentSource_].head;
    return current_;
}
