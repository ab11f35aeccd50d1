// The concordance search (see Concordance.h). The token table is read into memory as frame
// generation reads it, and the spans are tested with the engine's own FrameBuilder, so a line is
// found exactly where the engine counts an occurrence. Positions are read a window at a time.
#include "engine/Concordance.h"

#include "engine/CorpusTokens.h"
#include "engine/FrameBuilder.h"
#include "engine/SlotPatterns.h"
#include "engine/TokenPattern.h"
#include "helpers/HDF5_io.h"
#include "helpers/StopFlag.h"
#include "store/StoreError.h"
#include "store/WorkingStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>
#include <utility>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

const QString kSlotMark = QStringLiteral("*");
constexpr std::size_t kPositionWindow = 1 << 16;
constexpr int kSideWords = 3;
// A file up to this size is read whole once; a larger one a piece around each line.
constexpr qint64 kWholeFileBytes = qint64(64) << 20;

// UTF-8 bytes cut at arbitrary places: a broken sequence at the front or the back is left out.
QString decodeCut(const char *bytes, qsizetype size, bool cutFront, bool cutBack)
{
    qsizetype from = 0;
    while (cutFront && from < size && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80)
        ++from;
    qsizetype to = size;
    if (cutBack) {
        qsizetype lead = to;
        while (lead > from && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > from) {
            const auto c = static_cast<unsigned char>(bytes[lead - 1]);
            const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (to - (lead - 1) < need)
                to = lead - 1;
        }
    }
    return QString::fromUtf8(bytes + from, int(to - from));
}

// The last (or first) width characters of a text, never half of a surrogate pair.
QString lastChars(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    int from = text.size() - width;
    if (text.at(from).isLowSurrogate())
        ++from;
    return text.mid(from);
}

QString firstChars(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    int to = width;
    if (text.at(to - 1).isHighSurrogate())
        --to;
    return text.left(to);
}

// Rows of corpus_positions, read a window at a time as the lines ask for them in ascending order.
class PositionWindow
{
public:
    PositionWindow(WorkingStore &store, quint64 rows)
        : reader_(store.reader(StoreTable::TokenPositions, 0, rows)), rows_(rows)
    {}
    const TokenPosition &at(quint64 row)
    {
        if (row < first_ || row >= first_ + rowsHeld_) {
            first_ = row;
            rowsHeld_ = std::min<quint64>(kPositionWindow, rows_ - row);
            buffer_.resize(std::size_t(rowsHeld_));
            reader_->readAt(first_, rowsHeld_, buffer_.data());
        }
        return buffer_[std::size_t(row - first_)];
    }

private:
    std::unique_ptr<TableReader> reader_;
    quint64 rows_;
    quint64 first_ = 0;
    quint64 rowsHeld_ = 0;
    std::vector<TokenPosition> buffer_;
};

} // namespace

namespace {

// A line found: its span and where it stands in its file, read by the search's own thread (the one
// that talks to the store).
struct Hit
{
    std::size_t s;
    int n;
    qint64 line;
    qint64 start; // byte offset of the first token
    qint64 end;   // byte offset after the last token
    QString path; // empty: the file changed or went away, the text comes from the tokens
    qint64 size;  // the file's size when it was indexed
};

// Builds the text of the lines found. A builder keeps the file it reads, so two of them can work
// side by side on the two halves of a batch.
class LineText
{
public:
    struct Shared
    {
        const CorpusTokens &tokens;
        const std::vector<QString> &words; // per type
        const std::vector<bool> &star;     // per piece of the query: an open slot
        quint32 lineFeed;
        int context;
    };
    explicit LineText(const Shared &shared) : shared_(shared) {}

    ConcordanceLine build(const Hit &hit);

private:
    bool readable(const Hit &hit);
    void textFromFile(ConcordanceLine &line, const Hit &hit);
    void textFromTokens(ConcordanceLine &line, std::size_t s, int n) const;
    void addWords(ConcordanceLine &line, std::size_t s, int n) const;
    const QString &word(std::size_t row) const { return shared_.words[shared_.tokens.ids()[row]]; }
    bool isLineFeed(std::size_t row) const { return shared_.tokens.ids()[row] == shared_.lineFeed; }

    Shared shared_;
    QString path_; // the file being read
    bool readable_ = false;
    QFile file_;
    QByteArray whole_; // the file's bytes when it is read whole
};

ConcordanceLine LineText::build(const Hit &hit)
{
    ConcordanceLine line;
    line.fileId = shared_.tokens.fileId(hit.s);
    line.line = hit.line;
    line.row = qint64(hit.s);
    if (!hit.path.isEmpty() && readable(hit))
        textFromFile(line, hit);
    else
        textFromTokens(line, hit.s, hit.n);
    addWords(line, hit.s, hit.n);
    return line;
}

bool LineText::readable(const Hit &hit)
{
    if (hit.path == path_)
        return readable_;
    path_ = hit.path;
    file_.close();
    whole_.clear();
    file_.setFileName(path_);
    readable_ = file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (readable_ && hit.size <= kWholeFileBytes) {
        whole_ = file_.readAll();
        readable_ = whole_.size() == hit.size;
    }
    return readable_;
}

void LineText::textFromFile(ConcordanceLine &line, const Hit &hit)
{
    const int context = shared_.context;
    // A character takes at most four bytes; line ends count as one blank each.
    const qint64 reach = 4 * qint64(context) + 4;
    const qint64 from = std::max<qint64>(0, hit.start - reach);
    QByteArray bytes;
    if (!whole_.isEmpty())
        bytes = QByteArray::fromRawData(whole_.constData() + from,
                                        int(std::min<qint64>(hit.end + reach, whole_.size()) - from));
    else if (file_.seek(from))
        bytes = file_.read(hit.end + reach - from);
    const qsizetype matchAt = qsizetype(std::min<qint64>(hit.start - from, bytes.size()));
    const qsizetype matchEnd = qsizetype(std::min<qint64>(hit.end - from, bytes.size()));
    // Two characters of the text give at least one of the context (a CR LF shows as one blank), so
    // only the part next to the match is flattened.
    const int near = 2 * context + 2;
    line.left =
        lastChars(Concordance::flattened(decodeCut(bytes.constData(), matchAt, from > 0, false).right(near)), context);
    line.match = Concordance::flattened(QString::fromUtf8(bytes.constData() + matchAt, int(matchEnd - matchAt)));
    line.right =
        firstChars(Concordance::flattened(
                       decodeCut(bytes.constData() + matchEnd, bytes.size() - matchEnd, false, true).left(near)),
                   context);
}

void LineText::textFromTokens(ConcordanceLine &line, std::size_t s, int n) const
{
    const CorpusTokens &tokens = shared_.tokens;
    const int context = shared_.context;
    const qint32 file = tokens.fileId(s);
    QStringList match;
    for (std::size_t row = s; row < s + std::size_t(n); ++row) {
        if (!isLineFeed(row))
            match << word(row);
    }
    line.match = match.join(QLatin1Char(' '));
    QString left;
    for (std::size_t row = s; row-- > 0 && tokens.fileId(row) == file && left.size() < context;) {
        if (!isLineFeed(row))
            left.prepend(word(row) + QLatin1Char(' '));
    }
    QString right;
    for (std::size_t row = s + std::size_t(n);
         row < tokens.size() && tokens.fileId(row) == file && right.size() < context; ++row) {
        if (!isLineFeed(row))
            right += QLatin1Char(' ') + word(row);
    }
    line.left = lastChars(left, context);
    line.right = firstChars(right, context);
}

void LineText::addWords(ConcordanceLine &line, std::size_t s, int n) const
{
    const CorpusTokens &tokens = shared_.tokens;
    const qint32 file = tokens.fileId(s);
    line.words.reserve(2 * kSideWords + n);
    QString right[kSideWords];
    int found = 0;
    for (std::size_t row = s; row-- > 0 && tokens.fileId(row) == file && found < kSideWords;) {
        if (!isLineFeed(row))
            line.words << word(row), ++found;
    }
    for (; found < kSideWords; ++found)
        line.words << QString();
    found = 0;
    for (std::size_t row = s + std::size_t(n); row < tokens.size() && tokens.fileId(row) == file && found < kSideWords;
         ++row) {
        if (!isLineFeed(row))
            right[found++] = word(row);
    }
    for (const QString &w : right)
        line.words << w;
    for (int j = 0; j < std::min<int>(n, int(shared_.star.size())); ++j) {
        if (shared_.star[std::size_t(j)])
            line.words << word(s + std::size_t(j));
    }
}

} // namespace

// One search: the tokens, the query's pieces, and the lines found, their text built by two
// builders side by side.
class Concordance::Search
{
public:
    Search(Concordance &owner, WorkingStore &store, const QStringList &pieces, const QByteArray &query, int context);
    void run(const Sink &sink);

private:
    enum class FileState : qint8 { Unknown, Usable, Changed };

    bool matchesWhole(std::size_t s);
    bool matchesCut(std::size_t s, int n);
    Hit hitAt(std::size_t s, int n);
    bool fileUsable(qint32 fileId);
    // Builds the lines of hits, at most two batches, and hands them over in order.
    void deliver(std::vector<Hit> &hits, const Sink &sink);

    Concordance &owner_;
    CorpusTokens tokens_;
    std::unique_ptr<FrameBuilder> builder_;
    std::unique_ptr<PositionWindow> positions_;
    std::vector<FileStamp> stamps_;
    std::vector<std::vector<unsigned>> patternMasks_; // per length: the open slots of each pattern
    QByteArray query_;
    std::vector<quint32> pieceIds_;
    std::vector<bool> star_;
    bool maybeCut_ = false;
    int context_;
    quint32 starId_ = CorpusTokens::kNone;
    quint32 lineFeed_ = CorpusTokens::kNone;
    std::vector<QString> words_;
    std::vector<FileState> fileState_;
    std::unique_ptr<LineText> texts_[2];
};

Concordance::Search::Search(Concordance &owner, WorkingStore &store, const QStringList &pieces, const QByteArray &query,
                            int context)
    : owner_(owner), query_(query), context_(context)
{
    const RunOptions &run = owner.run_;
    const quint64 rows = store.rowCount(StoreTable::Corpus);
    if (!store.hasTable(StoreTable::TokenPositions) || store.rowCount(StoreTable::TokenPositions) != rows ||
        !store.hasTable(StoreTable::FileStamps))
        throw std::runtime_error("The working store holds no token positions. Index the corpus files again.");
    tokens_.load(store, rows);
    const auto patterns = SlotPatterns::of(run);
    builder_ = std::make_unique<FrameBuilder>(tokens_, run.joiningCharacter.toUtf8(), std::max(1, run.minSize),
                                              run.maxSize, patterns, run.noLineBreakCrossing);
    patternMasks_.resize(patterns.size());
    for (std::size_t n = 0; n < patterns.size(); ++n) {
        for (const auto &set : patterns[n]) {
            unsigned mask = 0;
            for (int position : set)
                mask |= 1u << position;
            patternMasks_[n].push_back(mask);
        }
    }
    starId_ = tokens_.find(std::string_view("*", 1));
    lineFeed_ = tokens_.find(std::string_view("\n", 1));
    for (const QString &piece : pieces) {
        const QByteArray bytes = piece.toUtf8();
        star_.push_back(piece == kSlotMark);
        pieceIds_.push_back(tokens_.find(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    }
    // A stored frame text cut to its field ends within the last few bytes of the field.
    maybeCut_ = query_.size() > kTextWidth - 4 && query_.size() <= kTextWidth;
    positions_ = std::make_unique<PositionWindow>(store, rows);
    const quint64 files = store.rowCount(StoreTable::FileStamps);
    stamps_.resize(std::size_t(files));
    if (files > 0)
        store.reader(StoreTable::FileStamps)->readAt(0, files, stamps_.data());
    // The words of every type, made once so that the line builders only read them.
    words_.reserve(tokens_.typeCount());
    for (std::size_t id = 0; id < tokens_.typeCount(); ++id) {
        const std::string &text = tokens_.text(quint32(id));
        words_.push_back(QString::fromUtf8(text.data(), int(text.size())));
    }
    fileState_.assign(std::size_t(owner.files_.size()), FileState::Unknown);
    const LineText::Shared shared{tokens_, words_, star_, lineFeed_, context_};
    texts_[0] = std::make_unique<LineText>(shared);
    texts_[1] = std::make_unique<LineText>(shared);
}

bool Concordance::Search::matchesWhole(std::size_t s)
{
    // The words given must stand where they are; each "*" must be an open slot of one of the run's
    // slot sets for this length (or a token "*" itself), the other slots being filled.
    const int n = int(pieceIds_.size());
    const quint32 *ids = tokens_.ids() + s;
    unsigned open = 0;
    for (int j = 0; j < n; ++j) {
        if (!star_[std::size_t(j)]) {
            if (ids[j] != pieceIds_[std::size_t(j)])
                return false;
        } else if (ids[j] != starId_) {
            open |= 1u << j;
        }
    }
    if (!builder_->usable(n, s))
        return false;
    for (unsigned mask : patternMasks_[std::size_t(n)]) {
        if ((open & ~mask) == 0)
            return true;
    }
    return false;
}

bool Concordance::Search::matchesCut(std::size_t s, int n)
{
    // The whole pieces before the cut one must match before any text is built.
    const quint32 *ids = tokens_.ids() + s;
    const int whole = std::min<int>(int(pieceIds_.size()) - 1, n);
    for (int j = 0; j < whole; ++j) {
        if (!star_[std::size_t(j)] && ids[j] != pieceIds_[std::size_t(j)])
            return false;
    }
    if (!builder_->usable(n, s))
        return false;
    for (std::size_t p = 0; p < builder_->patternCount(n); ++p) {
        builder_->build(n, s, p);
        if (builder_->frameSize() <= std::size_t(kTextWidth))
            continue;
        const qsizetype cut =
            HDF5_io::fittingPrefix(builder_->frameText(), qsizetype(builder_->frameSize()), kTextWidth);
        if (cut == query_.size() && std::memcmp(builder_->frameText(), query_.constData(), std::size_t(cut)) == 0)
            return true;
    }
    return false;
}

void Concordance::Search::run(const Sink &sink)
{
    const std::size_t count = tokens_.size();
    const int pieces = int(pieceIds_.size());
    const RunOptions &run = owner_.run_;
    const bool wholeLength = pieces >= std::max(1, run.minSize) && pieces <= run.maxSize && pieces <= 31;
    std::vector<Hit> hits;
    const auto given = std::find(star_.begin(), star_.end(), false);
    if (!maybeCut_ && given != star_.end()) {
        // Every line holds a given word at its place: jump from one place of it to the next.
        const auto j = std::size_t(given - star_.begin());
        const quint32 *ids = tokens_.ids();
        const std::size_t end = count >= std::size_t(pieces) && wholeLength ? count - std::size_t(pieces) + j + 1 : 0;
        const auto next = [ids, end, word = pieceIds_[j]](std::size_t from) {
            return from >= end ? end : std::size_t(std::find(ids + from, ids + end, word) - ids);
        };
        for (std::size_t at = next(j); at < end; at = next(at + 1)) {
            StopFlag::throwIfStopped();
            if (matchesWhole(at - j)) {
                hits.push_back(hitAt(at - j, pieces));
                if (hits.size() >= 2 * std::size_t(kBatchLines))
                    deliver(hits, sink);
            }
        }
        deliver(hits, sink);
        return;
    }
    for (std::size_t s = 0; s < count; ++s) {
        if ((s & 0xFFFF) == 0)
            StopFlag::throwIfStopped();
        for (int n = std::max(1, run.minSize); n <= run.maxSize; ++n) {
            if (s + std::size_t(n) > count)
                break;
            const bool found =
                (n == pieces && wholeLength && matchesWhole(s)) || (maybeCut_ && n + 1 >= pieces && matchesCut(s, n));
            if (!found)
                continue;
            // One line per span: a span that several slot sets give the query's text is one place
            // in the text. Spans of different lengths are apart, as the engine counts them apart
            // when a cut text makes them one frame.
            hits.push_back(hitAt(s, n));
            if (hits.size() >= 2 * std::size_t(kBatchLines))
                deliver(hits, sink);
        }
    }
    deliver(hits, sink);
}

Hit Concordance::Search::hitAt(std::size_t s, int n)
{
    const qint32 fileId = tokens_.fileId(s);
    const TokenPosition &first = positions_->at(s);
    Hit hit{s, n, first.line, first.offset, first.offset, QString(), 0};
    const TokenPosition &last = positions_->at(s + std::size_t(n) - 1);
    hit.end = std::max(hit.start, last.offset + last.length);
    if (fileUsable(fileId)) {
        hit.path = owner_.files_.at(fileId);
        hit.size = stamps_[std::size_t(fileId)].size;
    }
    return hit;
}

bool Concordance::Search::fileUsable(qint32 fileId)
{
    if (fileId < 0 || std::size_t(fileId) >= fileState_.size())
        return false;
    FileState &state = fileState_[std::size_t(fileId)];
    if (state == FileState::Unknown) {
        const QString &path = owner_.files_.at(fileId);
        const QFileInfo info(path);
        const FileStamp stamp = std::size_t(fileId) < stamps_.size() ? stamps_[std::size_t(fileId)] : FileStamp{-1, -1};
        QFile file(path);
        const bool usable = info.isFile() && info.size() == stamp.size &&
                            info.lastModified().toMSecsSinceEpoch() == stamp.modified && file.open(QIODevice::ReadOnly);
        state = usable ? FileState::Usable : FileState::Changed;
        if (!usable)
            owner_.rebuilt_ << path;
    }
    return state == FileState::Usable;
}

void Concordance::Search::deliver(std::vector<Hit> &hits, const Sink &sink)
{
    const auto build = [&hits](LineText &text, std::size_t from, std::size_t to) {
        QVector<ConcordanceLine> lines;
        lines.reserve(int(to - from));
        for (std::size_t i = from; i < to; ++i)
            lines.append(text.build(hits[i]));
        return lines;
    };
    const std::size_t half = std::min(hits.size(), std::size_t(kBatchLines));
    std::future<QVector<ConcordanceLine>> second;
    if (half < hits.size())
        second = std::async(std::launch::async, build, std::ref(*texts_[1]), half, hits.size());
    QVector<ConcordanceLine> first = build(*texts_[0], 0, half);
    QVector<ConcordanceLine> rest = second.valid() ? second.get() : QVector<ConcordanceLine>();
    hits.clear();
    if (!first.isEmpty())
        sink(std::move(first));
    if (!rest.isEmpty())
        sink(std::move(rest));
}

Concordance::Concordance(const RunOptions &run, const QStringList &files) : run_(run), files_(files) {}

QStringList Concordance::queryWords(const QString &query) const
{
    const QString joining = run_.joiningCharacter.isEmpty() ? QStringLiteral(" ") : run_.joiningCharacter;
    return query.split(joining);
}

QString Concordance::queryProblem(const QString &query, const QString &longest, const QString &shortest) const
{
    const QStringList words = queryWords(query);
    const int count = int(words.size());
    // A frame text cut to its field may show fewer words than its frame has.
    const bool maybeCut = query.toUtf8().size() > kTextWidth - 4;
    const QString text = QStringLiteral("\"%1\" has %2 words, %3 than %4 %5");
    if (count > run_.maxSize)
        return text.arg(query, QString::number(count), QStringLiteral("more"), longest, QString::number(run_.maxSize));
    if (count < run_.minSize && !maybeCut)
        return text.arg(query, QString::number(count), QStringLiteral("fewer"), shortest,
                        QString::number(run_.minSize));
    const int stars = int(words.count(kSlotMark));
    const int open = std::max(0, run_.openSlots);
    if (stars > open) {
        return QStringLiteral("\"%1\" has %2 open slots (*), more than the %3 that the run opens")
            .arg(query)
            .arg(stars)
            .arg(open);
    }
    if (stars == 0 || maybeCut || count > 31)
        return QString();
    // The slots given must lie within one of the run's slot sets for this length.
    unsigned given = 0;
    for (int j = 0; j < count; ++j) {
        if (words.at(j) == kSlotMark)
            given |= 1u << j;
    }
    RunOptions length = run_;
    length.minSize = length.maxSize = count;
    const auto patterns = SlotPatterns::of(length);
    for (const std::vector<int> &set : patterns[std::size_t(count)]) {
        unsigned mask = 0;
        for (int position : set)
            mask |= 1u << position;
        if ((given & ~mask) == 0)
            return QString();
    }
    if (run_.innerSlots && (words.first() == kSlotMark || words.last() == kSlotMark))
        return QStringLiteral("\"%1\" has an open slot (*) at its first or last word, which the run's inner slots "
                              "never open")
            .arg(query);
    return QStringLiteral("\"%1\" has %2 words, too few for the run's %3 open slots%4")
        .arg(query)
        .arg(count)
        .arg(open)
        .arg(run_.innerSlots ? QStringLiteral(" inside a frame") : QString());
}

QString Concordance::normalisedQuery(const QString &query, const IndexingOptions &indexing, const QString &joining)
{
    const QString join = joining.isEmpty() ? QStringLiteral(" ") : joining;
    QStringList words;
    // Blanks (of any kind) never belong to a token: they only part the words.
    for (const QString &piece : query.split(join)) {
        QString word;
        for (const QChar c : piece) {
            if (!c.isSpace())
                word += c;
            else if (!word.isEmpty())
                words << std::exchange(word, QString());
        }
        if (!word.isEmpty())
            words << word;
    }
    const icu::Locale &root = icu::Locale::getRoot();
    for (QString &word : words) {
        if (word == kSlotMark)
            continue;
        icu::UnicodeString text = TokenPattern::toUnicode(word);
        if (indexing.lowerCase)
            text.toLower(root);
        QString out;
        bool inRun = false;
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            const int32_t width = U16_LENGTH(c);
            if ((indexing.eachDigit || indexing.numberRuns) && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
                if (indexing.eachDigit || !inRun)
                    out += indexing.replacement;
                inRun = true;
            } else {
                out.append(reinterpret_cast<const QChar *>(text.getBuffer() + i), width);
                inRun = false;
            }
            i += width;
        }
        word = out;
    }
    return words.join(join);
}

bool Concordance::find(const QString &query, int context, const Sink &sink)
{
    error_ = TaskError();
    rebuilt_.clear();
    WorkingStore store(run_.storePath);
    try {
        store.open(WorkingStore::Mode::ReadOnly);
        if (!store.hasTable(StoreTable::Corpus))
            throw std::runtime_error("The working store holds no corpus. Index the corpus files first.");
        Search search(*this, store, queryWords(query), query.toUtf8(), std::max(0, context));
        search.run(sink);
        store.close();
    } catch (const std::runtime_error &e) {
        error_ = TaskError(TaskError::Kind::StoreFailed, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

QString Concordance::rebuiltNote() const
{
    if (rebuilt_.isEmpty())
        return QString();
    return QStringLiteral("changed or deleted since indexing, shown from the stored tokens: ") +
           rebuilt_.join(QStringLiteral(", "));
}

QStringList Concordance::sortKeyNames(int openSlots)
{
    QStringList names{QStringLiteral("file order"), QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"),
                      QStringLiteral("R1"),         QStringLiteral("R2"), QStringLiteral("R3")};
    for (int k = 1; k <= openSlots; ++k)
        names << QStringLiteral("slot %1").arg(k);
    return names;
}

std::vector<int> Concordance::sortOrder(const QVector<ConcordanceLine> &lines, int key)
{
    std::vector<int> order(std::size_t(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        order[std::size_t(i)] = i;
    if (key <= 0)
        return order;
    const int word = key - 1;
    std::stable_sort(order.begin(), order.end(), [&lines, word](int a, int b) {
        const QStringList &wa = lines.at(a).words;
        const QStringList &wb = lines.at(b).words;
        return wa.value(word).compare(wb.value(word)) < 0;
    });
    return order;
}

QByteArray Concordance::tsvHeader()
{
    return QByteArrayLiteral("file\tline\tleft\tmatch\tright\n");
}

QByteArray Concordance::tsvRow(const ConcordanceLine &line, const QString &file)
{
    return (fields(line, file).join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8();
}

QStringList Concordance::columns()
{
    return {QStringLiteral("file"), QStringLiteral("line"), QStringLiteral("left"), QStringLiteral("match"),
            QStringLiteral("right")};
}

QStringList Concordance::fields(const ConcordanceLine &line, const QString &file)
{
    return {flattened(file), QString::number(line.line), flattened(line.left), flattened(line.match),
            flattened(line.right)};
}

QString Concordance::flattened(QString text)
{
    if (text.contains(QLatin1Char('\r')))
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        switch (c.unicode()) {
        case '\t':
        case '\n':
        case 0x0B: // VT
        case 0x0C: // FF
        case '\r':
        case 0x85:   // NEL
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

int Concordance::slotCount(const QString &query)
{
    return query.split(QLatin1Char(' ')).count(kSlotMark);
}
