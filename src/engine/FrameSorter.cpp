// External sort of fixed-width word records (see FrameSorter.h).
#include "engine/FrameSorter.h"

#include "helpers/StopFlag.h"
#include "store/StoreError.h"
#include "store/ZstdFilter.h"

#include <QDir>
#include <QTemporaryFile>

#include <fcntl.h>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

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
    pieceRecords_ = std::max<std::size_t>(1, std::min(kPieceRecords, capacity_ / kPieces));
    memory_.reset(new quint64[capacity_ * std::size_t(words_)]);
    pieces_.assign(1, 0);
    pieceEnd_ = std::min(capacity_, pieceRecords_);
}

FrameSorter::~FrameSorter() = default;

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

// The sorting thread of the pieces: it sorts full pieces in the order they fill while the caller
// adds records; at the end the caller sorts what is left beside it.
class FrameSorter::PieceSorting
{
public:
    explicit PieceSorting(const FrameSorter &sorter) : sorter_(sorter)
    {
        thread_ = std::thread([this, stop = StopFlag::current()] {
            const StopFlag::Scope scope(stop); // the task's stop reaches the pieces too
            work();
        });
    }

    ~PieceSorting()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void add(std::size_t begin, std::size_t end)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure_)
                std::rethrow_exception(failure_);
            queue_.emplace_back(begin, end);
        }
        changed_.notify_all();
    }

    // Sorts the pieces still waiting on this thread and the other, then ends the other.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        std::unique_ptr<quint64[]> scratch;
        for (std::pair<std::size_t, std::size_t> piece; take(piece);) {
            if (!scratch)
                scratch = sorter_.pieceScratch();
            sorter_.sortPiece(piece.first, piece.second, scratch.get());
        }
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    bool take(std::pair<std::size_t, std::size_t> &piece)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty() || failure_)
            return false;
        piece = queue_.front();
        queue_.pop_front();
        return true;
    }

    void work()
    {
        try {
            std::unique_ptr<quint64[]> scratch;
            for (;;) {
                std::pair<std::size_t, std::size_t> piece;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [this] { return stopping_ || ended_ || !queue_.empty(); });
                    if (stopping_ || queue_.empty())
                        return;
                    piece = queue_.front();
                    queue_.pop_front();
                }
                if (!scratch)
                    scratch = sorter_.pieceScratch();
                sorter_.sortPiece(piece.first, piece.second, scratch.get());
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
    }

    const FrameSorter &sorter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, std::size_t>> queue_;
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

std::unique_ptr<quint64[]> FrameSorter::pieceScratch() const
{
    return std::unique_ptr<quint64[]>(new quint64[pieceRecords_ * std::size_t(words_)]);
}

void FrameSorter::sortPiece(std::size_t begin, std::size_t end, quint64 *scratch) const
{
    const std::size_t w = std::size_t(words_);
    sortRange(memory_.get() + begin * w, scratch, end - begin);
}

void FrameSorter::queuePiece(std::size_t begin, std::size_t end)
{
    if (!sorting_)
        sorting_ = std::make_unique<PieceSorting>(*this);
    sorting_->add(begin, end);
}

void FrameSorter::pieceFilled()
{
    queuePiece(pieces_.back(), used_);
    pieces_.push_back(used_);
    pieceEnd_ = std::min(capacity_, used_ + pieceRecords_);
}

void FrameSorter::sortMemory()
{
    if (used_ > pieces_.back()) {
        queuePiece(pieces_.back(), used_);
        pieces_.push_back(used_);
    }
    if (sorting_) {
        // The sorting thread goes whatever happens here.
        const std::unique_ptr<PieceSorting> sorting = std::move(sorting_);
        sorting->finish();
    }
}

void FrameSorter::addMemorySources()
{
    const std::size_t w = std::size_t(words_);
    for (std::size_t i = 0; i + 1 < pieces_.size(); ++i) {
        Source piece;
        piece.head = memory_.get() + pieces_[i] * w;
        piece.end = memory_.get() + pieces_[i + 1] * w;
        piece.given = piece.head;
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
    pieces_.assign(1, 0);
    pieceEnd_ = std::min(capacity_, pieceRecords_);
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

void FrameSorter::giveBackRead()
{
#ifdef Q_OS_LINUX
    // In steps of at least a megabyte, whole pages inside the piece: a page that holds the head
    // (or the start of the next piece) stays.
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    constexpr std::uintptr_t kStep = std::uintptr_t(1) << 20;
    for (Source &source : sources_) {
        if (source.file || !source.given)
            continue;
        const quint64 *read = source.head ? source.head : source.end;
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(source.given) + page - 1) / page * page;
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(read) / page * page;
        if (to < from + kStep)
            continue;
        if (madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0)
            freed_->fetch_add(to - from, std::memory_order_relaxed);
        source.given = reinterpret_cast<const quint64 *>(to);
    }
#endif
}

// The merge for the reader on a thread of its own: the records in batches, a few batches ahead.
class FrameSorter::MergeAhead
{
public:
    explicit MergeAhead(FrameSorter &sorter) : sorter_(sorter)
    {
        const std::size_t words = std::size_t(sorter_.words_);
        for (std::size_t i = 0; i < kBatches; ++i)
            free_.push_back(std::vector<quint64>(kBatchRecords * words));
        thread_ = std::thread([this, stop = StopFlag::current()] {
            const StopFlag::Scope scope(stop);
            work();
        });
    }

    ~MergeAhead()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // The next batch of records as kept, [begin, end); false after the last. Throws what the
    // merge threw.
    bool take(const quint64 *&begin, const quint64 *&end)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (reading_) {
            free_.push_back(std::move(batch_));
            reading_ = false;
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return !full_.empty() || done_ || failure_; });
        if (failure_)
            std::rethrow_exception(failure_);
        if (full_.empty())
            return false;
        batch_ = std::move(full_.front());
        full_.pop_front();
        reading_ = true;
        begin = batch_.data();
        end = begin + batch_.size();
        return true;
    }

private:
    static constexpr std::size_t kBatches = 4;
    static constexpr std::size_t kBatchRecords = std::size_t(1) << 14;

    void work()
    {
        try {
            const std::size_t words = std::size_t(sorter_.words_);
            for (bool more = true; more;) {
                std::vector<quint64> batch;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
                    if (stopping_)
                        return;
                    batch = std::move(free_.back());
                    free_.pop_back();
                }
                batch.resize(kBatchRecords * words);
                std::size_t filled = 0;
                while (filled < kBatchRecords) {
                    const quint64 *record = sorter_.nextKept();
                    if (!record) {
                        more = false;
                        break;
                    }
                    RecordWords::copy(batch.data() + filled * words, record, int(words));
                    ++filled;
                }
                batch.resize(filled * words);
                if (sorter_.freed_)
                    sorter_.giveBackRead();
                std::lock_guard<std::mutex> lock(mutex_);
                if (filled > 0)
                    full_.push_back(std::move(batch));
                done_ = !more;
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
        }
    }

    FrameSorter &sorter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<quint64>> full_;
    std::vector<std::vector<quint64>> free_;
    std::vector<quint64> batch_; // the batch the reader is in
    bool reading_ = false;
    bool done_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

const quint64 *FrameSorter::next()
{
    if (batchAt_ == batchEnd_) {
        if (!ahead_)
            ahead_ = std::make_unique<MergeAhead>(*this);
        if (!ahead_->take(batchAt_, batchEnd_)) {
            batchAt_ = batchEnd_ = nullptr;
            return nullptr;
        }
    }
    const quint64 *kept = batchAt_;
    batchAt_ += words_;
    if (!packed_)
        return kept;
    const std::size_t last = std::size_t(words_) - 1;
    RecordWords::copy(unpacked_.data(), kept, words_);
    unpacked_[last] &= ~tailMask_;
    unpacked_[last + 1] = kept[last] & tailMask_;
    return unpacked_.data();
}

void FrameSorter::buildTree()
{
    // Leaves padded to a power of two with used-up sources; winners played up from the leaves,
    // each inner node keeping the loser of its match.
    leaves_ = 1;
    while (leaves_ < sources_.size())
        leaves_ *= 2;
    sources_.resize(leaves_);
    std::vector<std::size_t> winner(2 * leaves_);
    for (std::size_t i = 0; i < leaves_; ++i)
        winner[leaves_ + i] = i;
    tree_.assign(leaves_, 0);
    for (std::size_t node = leaves_ - 1; node >= 1; --node) {
        const std::size_t a = winner[2 * node];
        const std::size_t b = winner[2 * node + 1];
        const bool bFirst = before(b, a);
        winner[node] = bFirst ? b : a;
        tree_[node] = bFirst ? a : b;
    }
    tree_[0] = winner[1];
}

const quint64 *FrameSorter::nextKept()
{
    if (!started_) {
        started_ = true;
        for (Source &s : sources_) {
            if (s.file)
                s.head = s.file->next();
            else if (s.head == s.end)
                s.head = nullptr;
        }
        buildTree();
    } else if (current_) {
        // The record handed out last is used up: its source moves on and plays its way up again.
        std::size_t winner = tree_[0];
        if (!advance(sources_[winner]))
            sources_[winner].head = nullptr;
        for (std::size_t node = (winner + leaves_) / 2; node >= 1; node /= 2) {
            if (before(tree_[node], winner))
                std::swap(tree_[node], winner);
        }
        tree_[0] = winner;
    }
    current_ = sources_[tree_[0]].head;
    return current_;
}
