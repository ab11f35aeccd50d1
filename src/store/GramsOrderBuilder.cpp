// External merge sort of grams by s0 into an ordered copy.
//
// A compact row is: s0 length (1 byte), se length (1 byte), file_id (4 bytes, native order), the
// s0 bytes, the se bytes. Texts lose only their trailing NUL padding, and comparing two stripped
// texts bytewise, a text before every longer text that begins with it, is the same as comparing
// the padded fields, so the order is exactly that of the stored s0.
#include "store/GramsOrderBuilder.h"

#include "helpers/HDF5_io.h"
#include "helpers/StopFlag.h"
#include "store/StoreError.h"
#include "store/StoreLayout.h"
#include "store/TableReader.h"
#include "store/TableWriter.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <queue>
#include <vector>

namespace {

constexpr std::size_t kDefaultRunBytes = 128u << 20;
constexpr std::size_t kHeader = 6;
constexpr std::size_t kFileBuffer = 1u << 20;

struct CompactView
{
    const unsigned char *s0;
    std::size_t s0Length;
    const char *record;
};

inline CompactView view(const char *record)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(record);
    return CompactView{bytes + kHeader, bytes[0], record};
}

inline std::size_t recordSize(const char *record)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(record);
    return kHeader + bytes[0] + bytes[1];
}

// Bytewise order of two stripped texts, a prefix first.
inline int compareTexts(const unsigned char *a, std::size_t aLength, const unsigned char *b, std::size_t bLength)
{
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0)
        return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// Eight bytes of a stripped text from position from on, NUL-padded, as a number that orders like
// the bytes.
inline quint64 prefixKey(const unsigned char *s0, std::size_t length, std::size_t from)
{
    quint64 key = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        key = (key << 8) | (i < length ? s0[i] : 0);
    return key;
}

void appendCompact(std::vector<char> &arena, const GramEntry &row)
{
    const std::size_t s0 = std::size_t(HDF5_io::fieldLength(row.s0, kTextWidth));
    const std::size_t se = std::size_t(HDF5_io::fieldLength(row.se, kTextWidth));
    const std::size_t at = arena.size();
    arena.resize(at + kHeader + s0 + se);
    char *out = arena.data() + at;
    out[0] = char(s0);
    out[1] = char(se);
    std::memcpy(out + 2, &row.file_id, 4);
    std::memcpy(out + kHeader, row.s0, s0);
    std::memcpy(out + kHeader + s0, row.se, se);
}

void expand(const char *record, GramEntry &row)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(record);
    const std::size_t s0 = bytes[0];
    const std::size_t se = bytes[1];
    std::memcpy(&row.file_id, record + 2, 4);
    std::memcpy(row.s0, record + kHeader, s0);
    std::memset(row.s0 + s0, 0, kTextWidth - s0);
    std::memcpy(row.se, record + kHeader + s0, se);
    std::memset(row.se + se, 0, kTextWidth - se);
}

// Offsets of the records of an arena in s0 order; equal texts keep their arena order. The first
// sixteen bytes of each text travel with its offset as two numbers, so most comparisons never
// touch the arena.
std::vector<std::size_t> sortedOffsets(const std::vector<char> &arena)
{
    struct Key
    {
        quint64 head;
        quint64 next;
        std::size_t offset;
    };
    std::vector<Key> keys;
    for (std::size_t at = 0; at < arena.size(); at += recordSize(arena.data() + at)) {
        const CompactView v = view(arena.data() + at);
        keys.push_back(Key{prefixKey(v.s0, v.s0Length, 0), prefixKey(v.s0, v.s0Length, 8), at});
    }
    const char *base = arena.data();
    std::sort(keys.begin(), keys.end(), [base](const Key &a, const Key &b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.next != b.next)
            return a.next < b.next;
        const CompactView va = view(base + a.offset);
        const CompactView vb = view(base + b.offset);
        const std::size_t skip = std::min<std::size_t>(16, std::min(va.s0Length, vb.s0Length));
        const int c = compareTexts(va.s0 + skip, va.s0Length - skip, vb.s0 + skip, vb.s0Length - skip);
        return c != 0 ? c < 0 : a.offset < b.offset;
    });
    std::vector<std::size_t> offsets(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        offsets[i] = keys[i].offset;
    return offsets;
}

// A sorted run kept in a temporary file, read back record by record.
class RunFile
{
public:
    explicit RunFile(const QString &folder) : file_(QDir(folder).filePath(QStringLiteral("quorvel_order_XXXXXX.run")))
    {
        if (!file_.open())
            throw StoreError("creating a temporary file in " + folder.toStdString() + ": " +
                             file_.errorString().toStdString());
    }

    void write(const std::vector<char> &arena, const std::vector<std::size_t> &offsets)
    {
        std::vector<char> out;
        out.reserve(kFileBuffer + 2 * kTextWidth + kHeader);
        for (std::size_t offset : offsets) {
            const char *record = arena.data() + offset;
            out.insert(out.end(), record, record + recordSize(record));
            if (out.size() >= kFileBuffer) {
                writeOut(out);
                out.clear();
            }
        }
        writeOut(out);
        if (!file_.flush() || !file_.seek(0))
            fail("writing");
    }

    // The next record, or nullptr at the end; valid until the next call.
    const char *next()
    {
        if (end_ - pos_ < std::ptrdiff_t(kHeader) || end_ - pos_ < std::ptrdiff_t(recordSize(buffer_.data() + pos_))) {
            refill();
            if (pos_ == end_)
                return nullptr;
            if (end_ - pos_ < std::ptrdiff_t(kHeader) ||
                end_ - pos_ < std::ptrdiff_t(recordSize(buffer_.data() + pos_)))
                throw StoreError("reading a temporary file of the order of grams: it ends inside a row");
        }
        const char *record = buffer_.data() + pos_;
        pos_ += std::ptrdiff_t(recordSize(record));
        return record;
    }

private:
    void writeOut(const std::vector<char> &bytes)
    {
        if (!bytes.empty() && file_.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            fail("writing");
    }

    void refill()
    {
        const std::ptrdiff_t left = end_ - pos_;
        if (buffer_.size() < kFileBuffer)
            buffer_.resize(kFileBuffer);
        std::memmove(buffer_.data(), buffer_.data() + pos_, std::size_t(left));
        const qint64 got = file_.read(buffer_.data() + left, qint64(buffer_.size() - std::size_t(left)));
        if (got < 0)
            fail("reading");
        pos_ = 0;
        end_ = left + std::ptrdiff_t(got);
    }

    [[noreturn]] void fail(const char *what)
    {
        throw StoreError(std::string(what) + " the temporary file " + file_.fileName().toStdString() + ": " +
                         file_.errorString().toStdString());
    }

    QTemporaryFile file_;
    std::vector<char> buffer_;
    std::ptrdiff_t pos_ = 0;
    std::ptrdiff_t end_ = 0;
};

using Runs = std::vector<std::unique_ptr<RunFile>>;

// Cuts the table into runs of about runBytes of compact rows; each run is sorted on a second thread
// while the next one is read. A table that fits into one run goes straight to the order, with no
// temporary file; otherwise every sorted run goes to a temporary file, for mergeRuns.
class RunSorter
{
public:
    RunSorter(TableWriter &out, const QString &tempFolder, std::size_t runBytes)
        : out_(out), tempFolder_(tempFolder), runBytes_(runBytes)
    {}
    RunSorter(const RunSorter &) = delete;
    RunSorter &operator=(const RunSorter &) = delete;
    ~RunSorter()
    {
        // The sorting thread reads an arena of this object: let it end before the arenas go.
        if (sorting_.valid())
            sorting_.wait();
    }

    // Reads source to its end; the sorted runs left in temporary files (none when one run held all).
    Runs sort(TableReader &source)
    {
        for (int current = 0;; current = 1 - current) {
            std::vector<char> &arena = arenas_[current];
            const bool more = fill(arena, source);
            const bool onlyRun = !more && sortingArena_ < 0 && runs_.empty();
            finishRun(false);
            if (arena.empty() && !onlyRun)
                break;
            sorting_ = std::async(std::launch::async, sortedOffsets, std::cref(arena));
            sortingArena_ = current;
            if (!more) {
                finishRun(true);
                break;
            }
        }
        return std::move(runs_);
    }

private:
    // Reads rows into arena until it holds runBytes; false when the table has no more rows.
    bool fill(std::vector<char> &arena, TableReader &source) const
    {
        arena.clear();
        arena.reserve(runBytes_ + sizeof(GramEntry));
        while (arena.size() < runBytes_) {
            StopFlag::throwIfStopped();
            const GramEntry *next = source.nextRow<GramEntry>();
            if (!next)
                return false;
            appendCompact(arena, *next);
        }
        return true;
    }

    // Takes the run being sorted, if any: to the order when it is the last and only one, else to a
    // temporary file.
    void finishRun(bool last)
    {
        if (sortingArena_ < 0)
            return;
        const std::vector<std::size_t> offsets = sorting_.get();
        const std::vector<char> &arena = arenas_[sortingArena_];
        sortingArena_ = -1;
        if (last && runs_.empty()) {
            GramEntry row;
            for (std::size_t offset : offsets) {
                expand(arena.data() + offset, row);
                out_.append(row);
            }
        } else if (!offsets.empty()) {
            runs_.push_back(std::make_unique<RunFile>(tempFolder_));
            runs_.back()->write(arena, offsets);
        }
    }

    TableWriter &out_;
    const QString tempFolder_;
    const std::size_t runBytes_;
    std::vector<char> arenas_[2];
    std::future<std::vector<std::size_t>> sorting_;
    int sortingArena_ = -1;
    Runs runs_;
};

// Merges the sorted runs into the order. A min-heap of run numbers by their current record; equal
// texts come from the earlier run first, which keeps rows with equal s0 in stored order.
void mergeRuns(const Runs &runs, TableWriter &out)
{
    std::vector<const char *> heads;
    for (const auto &run : runs)
        heads.push_back(run->next());
    auto later = [&heads](std::size_t a, std::size_t b) {
        const CompactView va = view(heads[a]);
        const CompactView vb = view(heads[b]);
        const int c = compareTexts(va.s0, va.s0Length, vb.s0, vb.s0Length);
        return c != 0 ? c > 0 : a > b;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (heads[r])
            queue.push(r);
    GramEntry row;
    while (!queue.empty()) {
        StopFlag::throwIfStopped();
        const std::size_t r = queue.top();
        queue.pop();
        expand(heads[r], row);
        out.append(row);
        heads[r] = runs[r]->next();
        if (heads[r])
            queue.push(r);
    }
}

} // namespace

GramsOrderBuilder::GramsOrderBuilder(hid_t file, const std::string &gramsName, const std::string &orderName,
                                     const QString &tempFolder, std::size_t runBytes)
    : file_(file), gramsName_(gramsName), orderName_(orderName), tempFolder_(tempFolder),
      runBytes_(runBytes > 0 ? runBytes : kDefaultRunBytes)
{}

std::size_t GramsOrderBuilder::defaultRunBytes()
{
    return kDefaultRunBytes;
}

hsize_t GramsOrderBuilder::build()
{
    TableReader source(file_, gramsName_, StoreTable::Grams);
    const hsize_t total = source.tableRows();
    H5Handle order = StoreLayout::createDataset(file_, orderName_, StoreTable::Grams, "grams in order of s0");
    TableWriter out(order.id(), StoreTable::Grams, orderName_);
    // The sorter (and with it the memory of its runs) is gone before the merge.
    const Runs runs = RunSorter(out, tempFolder_, runBytes_).sort(source);
    mergeRuns(runs, out);
    out.flush();
    if (out.rows() != total)
        throw StoreError("ordering grams: the order holds " + std::to_string(out.rows()) + " rows, grams " +
                         std::to_string(total));
    order.close("closing the order of grams");
    return total;
}
