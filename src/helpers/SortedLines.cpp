// Sorting saved lines within a memory budget (see SortedLines.h).
#include "helpers/SortedLines.h"

#include "helpers/StopFlag.h"
#include "store/ZstdFilter.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Puts lines in order by their first field or by a number, within a memory budget. add copies each
// line into blocks and sorts the lines' places piece by piece; when the budget would be passed,
// spill writes the memory's lines, sorted, to a compressed temporary run and starts again empty.
// writeInOrder comes last and merges the runs with the lines still in memory. Equal lines keep the
// order they were added in, through a sequence number that goes on across spills, so spilling does
// not change the result. Failing files and stop requests leave as exceptions, while a false from
// the caller's write function ends the output.
constexpr std::size_t kRunBlock = std::size_t(256) << 10;
// A line in a run: its value, sequence, first field's size and size, then its bytes.
constexpr std::size_t kRecordHeader = 2 * sizeof(quint64) + 2 * sizeof(quint32);

// The order of two values of a descending sort, NaN after every number: below 0 when a comes
// first, above 0 when b does, 0 for a tie.
int compareDescending(double a, double b)
{
    const bool aNull = std::isnan(a);
    const bool bNull = std::isnan(b);
    // NaN is false in every comparison with a number, so without this step it would tie with all
    // of them and std::sort would lose its consistent order. For example, NaN against 1 gives 1,
    // and 3 against 1 gives -1.
    if (aNull != bNull)
        return aNull ? 1 : -1;
    if (aNull || a == b)
        return 0;
    return a > b ? -1 : 1;
}

// The order of a value beside its place: by value, descending, then by place.
bool keyedBefore(const std::pair<double, quint32> &a, const std::pair<double, quint32> &b)
{
    // Must agree with before(): runs are sorted by this order and merged by that one. Places grow
    // as lines are added, so they settle ties just as the sequence does.
    const int first = compareDescending(a.first, b.first);
    return first != 0 ? first < 0 : a.second < b.second;
}

} // namespace

// A sorted run in a temporary file, written once and read back front to back, in zstd blocks
// each after its stored and raw size (32 bits each, in the machine's order: the file never leaves
// this process).
class SortedLines::Run
{
public:
    explicit Run(const QString &folder) : file_(QDir(folder).filePath(QStringLiteral("quorvel_lines_XXXXXX.run")))
    {
        // The temporary file is removed when the Run is destroyed, so dropping a run also frees
        // its disk space.
        if (!file_.open())
            fail("creating");
    }

    void write(const View &line)
    {
        const quint64 sequence = line.sequence;
        const quint32 sizes[2] = {quint32(line.fieldSize), quint32(line.text.size())};
        const std::size_t at = raw_.size();
        // Resizing may move the buffer, so the write position is taken afterwards. A record is
        // value at 0, sequence at 8, the two sizes at 16 and text at 24: a line of 10 bytes takes
        // 34.
        raw_.resize(at + kRecordHeader + line.text.size());
        char *to = raw_.data() + at;
        std::memcpy(to, &line.value, sizeof line.value);
        std::memcpy(to + 8, &sequence, sizeof sequence);
        std::memcpy(to + 16, sizes, sizeof sizes);
        std::memcpy(to + kRecordHeader, line.text.data(), line.text.size());
        // Checked only after a whole record, so a record never spans two blocks and next() can
        // return a view into one buffer. A block may therefore exceed kRunBlock by part of a
        // record.
        if (raw_.size() >= kRunBlock)
            writeBlock();
    }

    void rewind()
    {
        // Ends the writing: the last, partly filled block goes out before the file is read from
        // its start.
        writeBlock();
        if (!file_.flush() || !file_.seek(0))
            fail("writing");
        // A run waiting to be read holds no buffers: the lines still coming need the room.
        std::vector<char>().swap(raw_);
        std::vector<char>().swap(packed_);
        // With raw_ empty and pos_ at 0, the first next() finds the buffer used up and reads a
        // block.
        pos_ = 0;
    }

    // The next line, or false at the end; the view is valid until the next call.
    bool next(View &line)
    {
        if (pos_ == raw_.size() && !readBlock())
            return false;
        const char *from = raw_.data() + pos_;
        quint32 sizes[2];
        std::memcpy(&line.value, from, sizeof line.value);
        std::memcpy(&line.sequence, from + 8, sizeof line.sequence);
        std::memcpy(sizes, from + 16, sizeof sizes);
        // Compared with what is left of the block before the view is made, so a wrong size cannot
        // make the text reach past the buffer.
        if (kRecordHeader + sizes[1] > raw_.size() - pos_)
            throw std::runtime_error("reading the temporary file " + file_.fileName().toStdString() +
                                     ": it ends inside a line");
        line.fieldSize = sizes[0];
        line.text = std::string_view(from + kRecordHeader, sizes[1]);
        pos_ += kRecordHeader + sizes[1];
        return true;
    }

private:
    void writeBlock()
    {
        if (raw_.empty())
            return;
        // A block is large enough that one check for each costs little and still stops a long
        // spill soon.
        StopFlag::throwIfStopped();
        const std::size_t bound = ZstdFilter::encodedBound(raw_.size());
        // Room for the worst case, since the compressed size is known only after encoding; just
        // the used part is written.
        packed_.resize(kBlockHeader + bound);
        const std::size_t stored =
            ZstdFilter::encode(raw_.data(), raw_.size(), packed_.data() + kBlockHeader, bound, ZstdFilter::kLevel);
        if (stored == 0)
            throw std::runtime_error("compressing lines for the temporary file " + file_.fileName().toStdString());
        const quint32 sizes[2] = {quint32(stored), quint32(raw_.size())};
        std::memcpy(packed_.data(), sizes, kBlockHeader);
        const qint64 bytes = qint64(kBlockHeader + stored);
        if (file_.write(packed_.data(), bytes) != bytes)
            fail("writing");
        raw_.clear();
    }

    bool readBlock()
    {
        quint32 sizes[2] = {0, 0};
        const qint64 got = file_.read(reinterpret_cast<char *>(sizes), qint64(kBlockHeader));
        // Nothing left at a block boundary is the normal end of the run. A part of a header, or
        // -1, is an error.
        if (got == 0)
            return false;
        if (got != qint64(kBlockHeader))
            fail("reading");
        packed_.resize(sizes[0]);
        if (file_.read(packed_.data(), qint64(sizes[0])) != qint64(sizes[0]))
            fail("reading");
        raw_.resize(sizes[1]);
        if (ZstdFilter::decode(packed_.data(), sizes[0], raw_.data(), sizes[1]) != sizes[1])
            throw std::runtime_error("reading the temporary file " + file_.fileName().toStdString() +
                                     ": a block does not decompress");
        // raw_ has been overwritten by now, so views from the previous block are no longer valid.
        pos_ = 0;
        return true;
    }

    [[noreturn]] void fail(const char *what)
    {
        throw std::runtime_error(std::string(what) + " the temporary file " + file_.fileName().toStdString() + ": " +
                                 file_.errorString().toStdString());
    }

    static constexpr std::size_t kBlockHeader = 2 * sizeof(quint32);
    QTemporaryFile file_;
    std::vector<char> raw_;
    std::vector<char> packed_;
    std::size_t pos_ = 0;
};

// One input of a merge: a run, or the sorted lines in memory.
struct SortedLines::Source
{
    // Either run or order is set. head is the source's current line, and its text points into the
    // run's buffer or the memory blocks.
    Run *run = nullptr;
    const std::vector<std::size_t> *order = nullptr;
    std::size_t at = 0;
    View head;
};

// A budget of 0 means no limit. Otherwise a piece is the budget over 16 * kLineBytes: a budget of
// 1600 * kLineBytes gives 100 lines, if kSortedPiece allows it. The least is 1, because
// memoryOrder doubles its width from this number and would never get past 0.
SortedLines::SortedLines(Order order, std::size_t memoryLimit, const QString &tempFolder,
                         const std::atomic<std::size_t> *freed)
    : order_(order), memoryLimit_(memoryLimit), tempFolder_(tempFolder), freed_(freed),
      pieceLines_(memoryLimit > 0 ? std::clamp<std::size_t>(memoryLimit / (16 * kLineBytes), 1, kSortedPiece)
                                  : kSortedPiece)
{}

// Defined here because runs_ owns its runs, and Run is a complete type only in this file.
SortedLines::~SortedLines() = default;

// Only a hint about the lines to come. With a budget of 1000 * kLineBytes, a hint of a million
// reserves 500 places, so the reservation does not itself use up the budget.
void SortedLines::reserve(std::size_t lines)
{
    // Never more than the budget holds.
    const std::size_t most = memoryLimit_ > 0 ? memoryLimit_ / (2 * kLineBytes) : lines;
    lines_.reserve(std::min(lines, most));
    if (order_ == Order::NumberDescending)
        keyed_.reserve(std::min(lines, most));
    else
        placed_.reserve(std::min(lines, most));
}

std::size_t SortedLines::bytes() const
{
    // Counts the text plus a flat kLineBytes for each line; the unused end of a block is not
    // counted.
    return textBytes_ + lines_.size() * kLineBytes;
}

void SortedLines::add(const char *line, std::size_t size, std::size_t fieldSize, double value)
{
    // An empty memory takes any line, so a line larger than the whole budget is kept and no empty
    // run is written. freed_ raises the limit: with a limit of 100, 90 in use and a line costing
    // 20, a freed 15 makes 115 and the line stays in memory.
    if (memoryLimit_ > 0 && !lines_.empty() && bytes() + size + kLineBytes > memoryLimit_ &&
        (!freed_ || bytes() + size + kLineBytes > memoryLimit_ + freed_->load(std::memory_order_relaxed)))
        spill();
    // A line longer than kBlock gets a block of its own size, starting at its front.
    if (blocks_.empty() || used_ + size > kBlock) {
        // Not value-initialised: only the part of a block that lines reach is ever touched.
        blocks_.push_back(std::unique_ptr<char[]>(new char[std::max(kBlock, size)]));
        used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, line, size);
    // One number holds both block and position: position 5 in the third block is 2 * kBlock + 5,
    // which memoryView divides back into 2 and 5.
    lines_.push_back(Line{(blocks_.size() - 1) * kBlock + used_, quint32(size), quint32(fieldSize), value});
    used_ += size;
    textBytes_ += size;
    ++count_;
    // Sorting at exactly this count makes every piece but the last the same length, which the
    // merging in memoryOrder relies on.
    if (lines_.size() - sortedLines_ == pieceLines_)
        sortPiece();
}

SortedLines::View SortedLines::memoryView(std::size_t index) const
{
    const Line &line = lines_[index];
    View view;
    view.text = std::string_view(blocks_[line.offset / kBlock].get() + line.offset % kBlock, line.size);
    view.fieldSize = line.fieldSize;
    view.value = line.value;
    // After 1000 spilled lines, index 5 has sequence 1005. The view copies no text and ends with
    // clearMemory.
    view.sequence = firstSequence_ + index;
    return view;
}

bool SortedLines::before(const View &a, const View &b) const
{
    if (order_ == Order::NumberDescending) {
        const int first = compareDescending(a.value, b.value);
        if (first != 0)
            return first < 0;
    } else {
        // Text is compared byte by byte, without locale rules.
        const std::string_view x = a.text.substr(0, a.fieldSize);
        const std::string_view y = b.text.substr(0, b.fieldSize);
        if (x != y)
            return order_ == Order::TextAscending ? x < y : y < x;
    }
    // Not reversed in a descending sort: equal lines keep the order they came in. Sequences are
    // unique, so two different lines never tie.
    return a.sequence < b.sequence;
}

void SortedLines::sortPiece()
{
    const std::size_t from = sortedLines_;
    const std::size_t to = lines_.size();
    if (order_ == Order::NumberDescending) {
        // The values sorted beside their places, which settle ties, instead of looked up line by
        // line.
        for (std::size_t i = from; i < to; ++i)
            keyed_.push_back({lines_[i].value, quint32(i)});
        // An unstable sort is enough, as the places settle every tie.
        std::sort(keyed_.begin() + std::ptrdiff_t(from), keyed_.end(), keyedBefore);
    } else {
        for (std::size_t i = from; i < to; ++i)
            placed_.push_back(quint32(i));
        std::stable_sort(placed_.begin() + std::ptrdiff_t(from), placed_.end(),
                         [this](quint32 a, quint32 b) { return before(memoryView(a), memoryView(b)); });
    }
    sortedLines_ = to;
}

std::vector<std::size_t> SortedLines::memoryOrder()
{
    StopFlag::throwIfStopped();
    // This last piece may be short, and the merge steps below count in whole pieces. Lines may
    // therefore be added again only after clearMemory, as spill does.
    if (sortedLines_ < lines_.size())
        sortPiece();
    // The sorted pieces merged two by two, wider each round.
    const auto mergePieces = [this](auto &places, const auto &less) {
        const std::size_t count = places.size();
        for (std::size_t width = pieceLines_; width < count; width *= 2) {
            StopFlag::throwIfStopped();
            // With pieces of 4 and 10 lines, width 4 merges 0-3 with 4-7 and leaves 8-9 alone;
            // width 8 then merges 0-7 with 8-9.
            for (std::size_t low = 0; low + width < count; low += 2 * width)
                std::inplace_merge(places.begin() + std::ptrdiff_t(low), places.begin() + std::ptrdiff_t(low + width),
                                   places.begin() + std::ptrdiff_t(std::min(count, low + 2 * width)), less);
        }
    };
    std::vector<std::size_t> order(lines_.size());
    if (order_ == Order::NumberDescending) {
        mergePieces(keyed_, keyedBefore);
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = keyed_[i].second;
    } else {
        mergePieces(placed_, [this](quint32 a, quint32 b) { return before(memoryView(a), memoryView(b)); });
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = placed_[i];
    }
    return order;
}

void SortedLines::clearMemory()
{
    blocks_.clear();
    lines_.clear();
    keyed_.clear();
    placed_.clear();
    sortedLines_ = 0;
    // The next line's sequence. add spills before it counts the incoming line, so that line gets
    // exactly this number.
    firstSequence_ = count_;
    used_ = 0;
    textBytes_ = 0;
}

void SortedLines::spill()
{
    const std::vector<std::size_t> order = memoryOrder();
    auto run = std::make_unique<Run>(tempFolder_);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if ((i & 0xffff) == 0)
            StopFlag::throwIfStopped();
        run->write(memoryView(order[i]));
    }
    // The run joins runs_ only once it is complete and ready to be read.
    run->rewind();
    runs_.push_back(std::move(run));
    ++runsWritten_;
    clearMemory();
    // Merging down to one run bounds the open files and the heads that merge scans for each line.
    if (runs_.size() >= kMaxRuns)
        mergeRuns();
}

void SortedLines::mergeRuns()
{
    std::vector<Source> sources(runs_.size());
    for (std::size_t i = 0; i < runs_.size(); ++i)
        sources[i].run = runs_[i].get();
    auto merged = std::make_unique<Run>(tempFolder_);
    // Never stops early, so the result of merge needs no check. The records keep their sequences,
    // so later ties come out the same.
    merge(sources, [&merged](const View &line) {
        merged->write(line);
        return true;
    });
    merged->rewind();
    // The sources point at these runs, so they can go only after the merge; their files go with
    // them.
    runs_.clear();
    runs_.push_back(std::move(merged));
}

bool SortedLines::merge(std::vector<Source> &sources, const std::function<bool(const View &)> &take)
{
    const auto advance = [this](Source &source) {
        if (source.run)
            return source.run->next(source.head);
        if (source.at >= source.order->size())
            return false;
        source.head = memoryView((*source.order)[source.at++]);
        return true;
    };
    // Few sources: the smallest head is found by a scan.
    std::vector<std::size_t> live;
    // A source without lines never becomes live.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (advance(sources[i]))
            live.push_back(i);
    }
    for (quint64 handed = 0; !live.empty(); ++handed) {
        if ((handed & 0xffff) == 0)
            StopFlag::throwIfStopped();
        std::size_t best = 0;
        for (std::size_t i = 1; i < live.size(); ++i) {
            if (before(sources[live[i]].head, sources[live[best]].head))
                best = i;
        }
        // The head must be handed over before its source advances, since advancing may overwrite
        // the text it points to.
        if (!take(sources[live[best]].head))
            return false;
        if (!advance(sources[live[best]]))
            live.erase(live.begin() + std::ptrdiff_t(best));
    }
    return true;
}

bool SortedLines::writeInOrder(std::size_t wanted, const std::function<bool(std::string_view line)> &write)
{
    const std::vector<std::size_t> order = memoryOrder();
    if (runs_.empty()) {
        for (std::size_t i = 0; i < order.size() && i < wanted; ++i) {
            if ((i & 0xffff) == 0)
                StopFlag::throwIfStopped(); // a stopped save is not committed: the earlier file stays
            if (!write(memoryView(order[i]).text))
                return false;
        }
        return true;
    }
    std::vector<Source> sources(runs_.size() + 1);
    for (std::size_t i = 0; i < runs_.size(); ++i)
        sources[i].run = runs_[i].get();
    // order is only pointed to, so it has to outlive the merge.
    sources.back().order = &order;
    std::size_t written = 0;
    bool ok = true;
    // merge also returns false when the wanted lines are written, so its result is ignored and ok
    // alone tells a failed write from a reached limit.
    merge(sources, [&](const View &line) {
        if (written == wanted)
            return false;
        ++written;
        ok = write(line.text);
        return ok;
    });
    return ok;
}
