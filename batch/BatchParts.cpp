// The parts of a run split by frame share (see BatchParts.h). A part is a QDataStream: a header,
// then the rows of the result section and of the slot section, each row after a 1 and each
// section ended by a 0.
#include "batch/BatchParts.h"

#include "engine/ExtraMeasures.h"
#include "store/StoreLayout.h"
#include "store/WorkingStore.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr quint32 kMagic = 0x51565250; // "QVRP"
constexpr quint32 kFormat = 2;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_12;

QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Whether frame text a comes before b in the byte order of the stored texts.
bool before(const QByteArray &a, const QByteArray &b)
{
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
    if (in.status() != QDataStream::Ok || count > 64)
        return false;
    measures.resize(count);
    for (double &value : measures)
        in >> value;
    return in.status() == QDataStream::Ok;
}

void writeRows(QDataStream &out, const ResultRowSource &rows, const Filters &filters)
{
    ResultRow row;
    while (rows(row)) {
        if (row.freq < filters.minFreq || row.doc_freq < filters.minRange)
            continue;
        out << quint8(1) << row.gram << row.freq << row.doc_freq << row.ttr << row.entropy;
        writeMeasures(out, row.measures);
    }
    out << quint8(0);
}

void writeRows(QDataStream &out, const SlotResultRowSource &rows)
{
    SlotResultRow row;
    while (rows(row)) {
        out << quint8(1) << row.slot_id << row.gram << row.freq << row.doc_freq;
        writeMeasures(out, row.measures);
    }
    out << quint8(0);
}

void writeBody(QDataStream &out, const BatchParts::Header &header, const QString &storePath, const Filters &filters)
{
    const BatchParts::Counts &c = header.counts;
    out << kMagic << kFormat << qint32(header.shareIndex) << qint32(header.shareCount) << qint32(header.slotCount)
        << header.breakdown << c.types << c.tokens << quint32(c.slotTypes.size());
    for (std::size_t k = 0; k < c.slotTypes.size(); ++k)
        out << c.slotTypes[k] << (k < c.slotTokens.size() ? c.slotTokens[k] : qint64(0));
    WorkingStore store(storePath);
    store.open(WorkingStore::Mode::ReadOnly);
    writeRows(out,
              header.breakdown ? ResultRowSource([](ResultRow &) { return false; })
                               : store.resultRows(ExtraMeasures::values),
              filters);
    writeRows(out,
              header.breakdown ? store.slotResultRows() : SlotResultRowSource([](SlotResultRow &) { return false; }));
    store.close();
}

} // namespace

struct BatchParts::Part
{
    QString path;
    QFile file;
    QDataStream in;
    Header header;
    ResultRow next;
    bool hasNext = false;
    bool resultsDone = false;
};

QString BatchParts::write(const QString &path, const Header &header, const QString &storePath, const Filters &filters)
{
    const bool toStandardOutput = path == QLatin1String("-");
    const QString shown = toStandardOutput ? QStringLiteral("the standard output") : quoted(path);
    QFile file(path);
    const bool opened =
        toStandardOutput ? (std::fflush(stdout), file.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
                         : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        return QStringLiteral("cannot write %1: %2").arg(shown, file.errorString());
    QDataStream out(&file);
    out.setVersion(kStreamVersion);
    QString problem;
    try {
        writeBody(out, header, storePath, filters);
    } catch (const std::exception &e) {
        problem = QString::fromStdString(e.what());
    }
    if (problem.isEmpty() && (out.status() != QDataStream::Ok || !file.flush()))
        problem = QStringLiteral("cannot write %1: %2").arg(shown, file.errorString());
    file.close();
    if (!problem.isEmpty() && !toStandardOutput)
        QFile::remove(path);
    return problem;
}

BatchParts::BatchParts() = default;
BatchParts::~BatchParts() = default;

bool BatchParts::damaged(const Part &part)
{
    error_ = QStringLiteral("cannot read the part %1: %2")
                 .arg(quoted(part.path), part.file.error() != QFileDevice::NoError
                                             ? part.file.errorString()
                                             : QStringLiteral("it is cut short or damaged"));
    return false;
}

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
    if (part.in.status() != QDataStream::Ok || magic != kMagic || format != kFormat) {
        error_ = QStringLiteral("%1 is not a part written by quorvel-batch --part-output").arg(quoted(part.path));
        return false;
    }
    part.in >> index >> count >> slotTotal >> h.breakdown >> h.counts.types >> h.counts.tokens >> slotEntries;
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
    return part.in.status() == QDataStream::Ok || damaged(part);
}

bool BatchParts::open(const QStringList &paths, int slotCount, bool breakdown)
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
        if (h.slotCount != slotCount || h.breakdown != breakdown) {
            error_ = QStringLiteral("the part %1 was written with --open-slots %2%3; this merge has --open-slots %4%5")
                         .arg(quoted(path))
                         .arg(h.slotCount)
                         .arg(h.breakdown ? QStringLiteral(" and --breakdown") : QString())
                         .arg(slotCount)
                         .arg(breakdown ? QStringLiteral(" and --breakdown") : QString());
            return false;
        }
        if (byShare.empty())
            byShare.assign(std::size_t(h.shareCount), nullptr);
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

bool BatchParts::nextResult(Part &part)
{
    quint8 more = 0;
    part.in >> more;
    if (part.in.status() == QDataStream::Ok && more == 0) {
        part.hasNext = false;
        part.resultsDone = true;
        return true;
    }
    ResultRow &row = part.next;
    part.in >> row.gram >> row.freq >> row.doc_freq >> row.ttr >> row.entropy;
    part.hasNext = more == 1 && part.in.status() == QDataStream::Ok && readMeasures(part.in, row.measures);
    return part.hasNext || damaged(part);
}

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
            if (part->hasNext && (!first || before(part->next.gram, first->next.gram)))
                first = part.get();
        }
        if (!first)
            return false;
        out = first->next;
        return nextResult(*first);
    };
}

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
            if (part.in.status() == QDataStream::Ok && more == 0) {
                ++at;
                continue;
            }
            part.in >> out.slot_id >> out.gram >> out.freq >> out.doc_freq;
            if (more == 1 && part.in.status() == QDataStream::Ok && readMeasures(part.in, out.measures))
                return true;
            return damaged(part);
        }
        return false;
    };
}
