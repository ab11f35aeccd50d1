// The parts of a run split by frame share (see BatchParts.h). A part is a QDataStream: a header,
// then the rows of the result section and of the slot section, each row after a 1 and each
// section ended by a 0. Format 3 is format 2 with flags after the header's counts; with the
// reference flag the header then holds the two corpora's token counts and each row its figures in
// the reference. A part without a reference is still written in format 2, which every merge reads.
#include "batch/BatchParts.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The first four bytes of a part. readHeader compares them before it reads on, so that a file of
// another kind is reported as not being a part instead of as a damaged one.
constexpr quint32 kMagic = 0x51565250; // "QVRP"
constexpr quint32 kFormat = 2;
constexpr quint32 kFlaggedFormat = 3;
// Bit 0 of the flags. readHeader refuses a part with a bit it does not know, so a new bit needs
// its reader here too.
constexpr quint32 kReferenceFlag = 1;
// Fixed for writing and reading alike, so that the encoding does not change with the Qt version
// the program is built with. Changing it changes the bytes of a part without changing its format
// number.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_12;

QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Whether frame text a comes before b in the byte order of the stored texts.
bool before(const QByteArray &a, const QByteArray &b)
{
    // The shared length decides first and the shorter text wins a tie: "ab" comes before "abc",
    // and "abc" before "b". memcmp compares unsigned bytes, so bytes above 0x7F sort after ASCII.
    const int common = std::min(a.size(), b.size());
    const int c = common > 0 ? std::memcmp(a.constData(), b.constData(), std::size_t(common)) : 0;
    return c < 0 || (c == 0 && a.size() < b.size());
}

// The extra measures of a row as exact values (none when the run has none): a share sees every
// occurrence of its frames, so its values are those of the whole run.
void writeMeasures(QDataStream &out, const std::vector<double> &measures)
{
    out << quint32(measures.size());
    for (double value : measures)
        out << value;
}

bool readMeasures(QDataStream &in, std::vector<double> &measures)
{
    quint32 count = 0;
    in >> count;
    // The count is checked before the resize, so that a damaged part cannot ask for a huge
    // allocation.
    if (in.status() != QDataStream::Ok || count > 64)
        return false;
    measures.resize(count);
    for (double &value : measures)
        in >> value;
    // The stream keeps its first error, so one check after the loop covers each value read.
    return in.status() == QDataStream::Ok;
}

// The figures of a row in the reference, exact, so that the merge gives the single run's values.
void writeReference(QDataStream &out, const ReferenceValues &r)
{
    out << r.freq << r.docFreq << r.perMillion << r.ll << r.logRatio;
}

bool readReference(QDataStream &in, ReferenceValues &r)
{
    in >> r.freq >> r.docFreq >> r.perMillion >> r.ll >> r.logRatio;
    return in.status() == QDataStream::Ok;
}

// The minimums are applied while writing, as the merge does not filter. With minimums of 3
// occurrences and 2 files, a row with freq 5 and doc_freq 1 is left out. An empty source gives a
// section of the closing 0 alone.
void writeRows(QDataStream &out, const ResultRowSource &rows, const Filters &filters, bool reference)
{
    ResultRow row;
    while (rows && rows(row)) {
        if (row.freq < filters.minFreq || row.doc_freq < filters.minRange)
            continue;
        out << quint8(1) << row.gram << row.freq << row.doc_freq << row.ttr << row.entropy;
        writeMeasures(out, row.measures);
        if (reference)
            writeReference(out, row.reference);
    }
    out << quint8(0);
}

// Slot rows are written as the source gives them, without the minimums, and carry two reference
// counts instead of the five figures of a result row.
void writeRows(QDataStream &out, const SlotResultRowSource &rows, bool reference)
{
    SlotResultRow row;
    while (rows && rows(row)) {
        out << quint8(1) << row.slot_id << row.gram << row.freq << row.doc_freq;
        writeMeasures(out, row.measures);
        if (reference)
            out << row.refFreq << row.refDocFreq;
    }
    out << quint8(0);
}

void writeBody(QDataStream &out, const BatchParts::Header &header, const ResultRowSource &rows,
               const SlotResultRowSource &slotRows, const Filters &filters)
{
    const BatchParts::Counts &c = header.counts;
    out << kMagic << (header.reference ? kFlaggedFormat : kFormat) << qint32(header.shareIndex)
        << qint32(header.shareCount) << qint32(header.slotCount) << header.breakdown << c.types << c.tokens
        << quint32(c.slotTypes.size());
    // The number of pairs must match the count written just before, so missing token counts become
    // 0: slotTypes {4, 7} with slotTokens {9} gives the pairs 4, 9 and 7, 0.
    for (std::size_t k = 0; k < c.slotTypes.size(); ++k)
        out << c.slotTypes[k] << (k < c.slotTokens.size() ? c.slotTokens[k] : qint64(0));
    // Goes with the choice of format number above: a reader looks for flags only in the flagged
    // format.
    if (header.reference)
        out << kReferenceFlag << header.sizes.corpus << header.sizes.reference;
    // Both sections are written in either case, the one that does not apply from an empty source,
    // so that the reader walks one layout.
    writeRows(out, header.breakdown ? ResultRowSource() : rows, filters, header.reference);
    writeRows(out, header.breakdown ? slotRows : SlotResultRowSource(), header.reference);
}

// The options a part was written with, or a merge is given, as the user gives them.
QString optionsText(int slotCount, bool breakdown, bool reference)
{
    QStringList options{QStringLiteral("--open-slots %1").arg(slotCount)};
    if (breakdown)
        options << QStringLiteral("--breakdown");
    if (reference)
        options << QStringLiteral("--reference");
    // The list holds at least --open-slots, so there is a last entry to take. Two slots with both
    // flags read "--open-slots 2, --breakdown and --reference".
    const QString last = options.takeLast();
    return options.isEmpty() ? last : options.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

// One opened part with its reading position. The stream points at the file member, so a Part has
// to stay where it was allocated; parts_ moves only the pointer to it.
struct BatchParts::Part
{
    QString path;
    QFile file;
    QDataStream in;
    Header header;
    // The row read ahead for the merge, meaningful only while hasNext is true.
    ResultRow next;
    bool hasNext = false;
    // Set once the 0 that ends the result section has been read, so that slotResultRows does not
    // look for that section again.
    bool resultsDone = false;
};

// Returns the empty text on success, otherwise the problem. An exception thrown by a row source
// ends the writing and its message becomes the problem.
QString BatchParts::write(const QString &path, const Header &header, const ResultRowSource &rows,
                          const SlotResultRowSource &slotRows, const Filters &filters)
{
    const bool toStandardOutput = path == QLatin1String("-");
    const QString shown = toStandardOutput ? QStringLiteral("the standard output") : quoted(path);
    QFile file(path);
    // Text still buffered by the C library is flushed first, as the part's bytes bypass that
    // buffer and would otherwise overtake it. DontCloseHandle leaves the standard output open
    // after close().
    const bool opened =
        toStandardOutput ? (std::fflush(stdout), file.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
                         : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        return QStringLiteral("cannot write %1: %2").arg(shown, file.errorString());
    QDataStream out(&file);
    out.setVersion(kStreamVersion);
    QString problem;
    try {
        writeBody(out, header, rows, slotRows, filters);
    } catch (const std::exception &e) {
        problem = QString::fromStdString(e.what());
    }
    // The flush brings out write errors, such as a full disk, that would otherwise appear only
    // after success was reported. An earlier problem is kept.
    if (problem.isEmpty() && (out.status() != QDataStream::Ok || !file.flush()))
        problem = QStringLiteral("cannot write %1: %2").arg(shown, file.errorString());
    file.close();
    // A half-written file is removed so that no later merge picks it up. What went to the standard
    // output cannot be taken back.
    if (!problem.isEmpty() && !toStandardOutput)
        QFile::remove(path);
    return problem;
}

// Constructor and destructor are defined here because destroying the parts needs the complete Part
// type.
BatchParts::BatchParts() = default;
BatchParts::~BatchParts() = default;

// Returns false in every case, so that a reader can end with "ok || damaged(part)". An error of
// the file itself takes precedence over the general text, which also covers values out of range.
bool BatchParts::damaged(const Part &part)
{
    error_ = QStringLiteral("cannot read the part %1: %2")
                 .arg(quoted(part.path), part.file.error() != QFileDevice::NoError
                                             ? part.file.errorString()
                                             : QStringLiteral("it is cut short or damaged"));
    return false;
}

// Reads what writeBody puts before the first row and leaves the stream at the mark of that row.
// When it returns false, error_ holds the reason.
bool BatchParts::readHeader(Part &part)
{
    quint32 magic = 0;
    quint32 format = 0;
    qint32 index = 0;
    qint32 count = 0;
    qint32 slotTotal = 0;
    quint32 slotEntries = 0;
    Header &h = part.header;
    part.in >> magic >> format;
    // A file shorter than these two numbers fails here as well and is reported as not being a
    // part.
    if (part.in.status() != QDataStream::Ok || magic != kMagic) {
        error_ = QStringLiteral("%1 is not a part written by quorvel-batch --part-output").arg(quoted(part.path));
        return false;
    }
    if (format != kFormat && format != kFlaggedFormat) {
        error_ = QStringLiteral("the part %1 was written by another version of quorvel-batch (part format %2): write "
                                "the parts and merge them with one version")
                     .arg(quoted(part.path))
                     .arg(format);
        return false;
    }
    part.in >> index >> count >> slotTotal >> h.breakdown >> h.counts.types >> h.counts.tokens >> slotEntries;
    // The entry limit bounds the loop below, and the share check lets open() use shareIndex as an
    // index: with 4 shares it is 0 to 3.
    if (part.in.status() != QDataStream::Ok || slotEntries > 64 || count < 1 || index < 0 || index >= count)
        return damaged(part);
    h.shareIndex = index;
    h.shareCount = count;
    h.slotCount = slotTotal;
    for (quint32 k = 0; k < slotEntries; ++k) {
        qint64 types = 0;
        qint64 tokens = 0;
        part.in >> types >> tokens;
        h.counts.slotTypes.push_back(types);
        h.counts.slotTokens.push_back(tokens);
    }
    if (format == kFlaggedFormat) {
        quint32 flags = 0;
        part.in >> flags;
        // An unknown bit may stand for fields this reader cannot place, so reading on would
        // misread the rows. Flags of 3, for example, leave bit 1 over and are refused.
        if (part.in.status() == QDataStream::Ok && (flags & ~kReferenceFlag) != 0) {
            error_ = QStringLiteral("the part %1 was written by a later version of quorvel-batch: write the parts "
                                    "and merge them with one version")
                         .arg(quoted(part.path));
            return false;
        }
        h.reference = (flags & kReferenceFlag) != 0;
        if (h.reference)
            part.in >> h.sizes.corpus >> h.sizes.reference;
    }
    return part.in.status() == QDataStream::Ok || damaged(part);
}

// Checks the parts in the order given and stops at the first that does not fit, with the reason in
// error_. Parts and errors of an earlier call are dropped. The counts are added up only when the
// set is complete.
bool BatchParts::open(const QStringList &paths, int slotCount, bool breakdown, bool reference)
{
    error_.clear();
    parts_.clear();
    std::vector<const Part *> byShare;
    for (const QString &path : paths) {
        auto part = std::make_unique<Part>();
        part->path = path;
        part->file.setFileName(path);
        if (!part->file.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("cannot read the part %1: %2").arg(quoted(path), part->file.errorString());
            return false;
        }
        part->in.setDevice(&part->file);
        part->in.setVersion(kStreamVersion);
        if (!readHeader(*part))
            return false;
        const Header &h = part->header;
        if (h.slotCount != slotCount || h.breakdown != breakdown || h.reference != reference) {
            error_ = QStringLiteral("the part %1 was written with %2; this merge has %3")
                         .arg(quoted(path), optionsText(h.slotCount, h.breakdown, h.reference),
                              optionsText(slotCount, breakdown, reference));
            return false;
        }
        // Keyness needs the tokens of the whole corpus and reference, which every share counted.
        const Header *first = parts_.empty() ? nullptr : &parts_.front()->header;
        if (first && (h.sizes.corpus != first->sizes.corpus || h.sizes.reference != first->sizes.reference)) {
            error_ = QStringLiteral("the part %1 was counted over a corpus of %2 tokens against a reference of %3, the "
                                    "parts before it over %4 against %5: give the shares 1 to P of one run")
                         .arg(quoted(path))
                         .arg(h.sizes.corpus)
                         .arg(h.sizes.reference)
                         .arg(first->sizes.corpus)
                         .arg(first->sizes.reference);
            return false;
        }
        // The first part decides how many shares there are; each later one must name the same
        // number and a share not yet taken.
        if (byShare.empty())
            byShare.assign(std::size_t(h.shareCount), nullptr);
        // The sizes are compared first, which keeps shareIndex inside the vector when the second
        // condition looks it up.
        if (int(byShare.size()) != h.shareCount || byShare[std::size_t(h.shareIndex)]) {
            error_ = QStringLiteral("the part %1 (share %2 of %3) does not belong with the parts before it: give the "
                                    "shares 1 to P of one run, each once")
                         .arg(quoted(path))
                         .arg(h.shareIndex + 1)
                         .arg(h.shareCount);
            return false;
        }
        byShare[std::size_t(h.shareIndex)] = part.get();
        parts_.push_back(std::move(part));
    }
    // With shares 1, 2 and 4 of 4 the third entry is still null, and the message names share 3 of
    // 4.
    const auto missing = std::find(byShare.begin(), byShare.end(), nullptr);
    if (missing != byShare.end()) {
        error_ = QStringLiteral("the part of share %1 of %2 is missing: give the shares 1 to P of one run, each once")
                     .arg(int(missing - byShare.begin()) + 1)
                     .arg(byShare.size());
        return false;
    }
    counts_ = Counts();
    counts_.slotTypes.assign(std::size_t(std::max(0, slotCount)), 0);
    counts_.slotTokens.assign(std::size_t(std::max(0, slotCount)), 0);
    // The shares split the frames between them, so their counts add up without counting a frame
    // twice.
    for (const auto &part : parts_) {
        const Counts &c = part->header.counts;
        counts_.types += c.types;
        counts_.tokens += c.tokens;
        for (std::size_t k = 0; k < c.slotTypes.size() && k < counts_.slotTypes.size(); ++k) {
            counts_.slotTypes[k] += c.slotTypes[k];
            counts_.slotTokens[k] += c.slotTokens[k];
        }
    }
    return true;
}

// Reads one row ahead into part.next. The end of the section is a success too, with hasNext false;
// false means damage, with error_ set.
bool BatchParts::nextResult(Part &part)
{
    quint8 more = 0;
    part.in >> more;
    // The status is checked along with the mark, as a failed read also leaves 0 and a part cut off
    // here would pass for a complete one.
    if (part.in.status() == QDataStream::Ok && more == 0) {
        part.hasNext = false;
        part.resultsDone = true;
        return true;
    }
    ResultRow &row = part.next;
    part.in >> row.gram >> row.freq >> row.doc_freq >> row.ttr >> row.entropy;
    // The order of these reads must match writeRows; each step runs only when the one before it
    // succeeded.
    part.hasNext = more == 1 && part.in.status() == QDataStream::Ok && readMeasures(part.in, row.measures) &&
                   (!part.header.reference || readReference(part.in, row.reference));
    row.hasReference = part.header.reference;
    return part.hasNext || damaged(part);
}

// Merges the parts while holding one row of each, which relies on every part being sorted as
// before() compares. The source uses the parts' own streams and this object, so it must not
// outlive it, and the rows can be read only once. An error ends the rows just as the normal end
// does; error_ tells the two apart.
ResultRowSource BatchParts::resultRows()
{
    bool started = false;
    return [this, started](ResultRow &out) mutable {
        if (!error_.isEmpty())
            return false;
        if (!started) {
            started = true;
            for (const auto &part : parts_) {
                if (!nextResult(*part))
                    return false;
            }
        }
        Part *first = nullptr;
        for (const auto &part : parts_) {
            // With "b", "a" and "c" waiting, the second part gives its row and only that part is
            // read on. On equal texts the earlier part goes first.
            if (part->hasNext && (!first || before(part->next.gram, first->next.gram)))
                first = part.get();
        }
        if (!first)
            return false;
        // Copied before nextResult overwrites it. If reading the following row fails, the call
        // returns false and this row does not count as delivered.
        out = first->next;
        return nextResult(*first);
    };
}

// Gives the slot rows part after part, in the order of opening, without merging them by text.
SlotResultRowSource BatchParts::slotResultRows()
{
    std::size_t at = 0;
    return [this, at](SlotResultRow &out) mutable {
        while (error_.isEmpty() && at < parts_.size()) {
            Part &part = *parts_[at];
            // A part's result section comes first; a break-down's part has none.
            while (!part.resultsDone) {
                if (!nextResult(part))
                    return false;
            }
            quint8 more = 0;
            part.in >> more;
            // The 0 ends this part's slot section, so the loop goes on with the next part; a part
            // without slot rows is passed over this way.
            if (part.in.status() == QDataStream::Ok && more == 0) {
                ++at;
                continue;
            }
            part.in >> out.slot_id >> out.gram >> out.freq >> out.doc_freq;
            // The mark is judged only after the fields are read: anything but 1 makes the row
            // count as damage, whatever was read into out.
            bool read = more == 1 && part.in.status() == QDataStream::Ok && readMeasures(part.in, out.measures);
            if (read && part.header.reference) {
                part.in >> out.refFreq >> out.refDocFreq;
                read = part.in.status() == QDataStream::Ok;
            }
            out.hasReference = part.header.reference;
            if (read)
                return true;
            return damaged(part);
        }
        return false;
    };
}
