// The indexing run: line reading with LF, CR LF and CR line ends, strict UTF-8, full Unicode
// lower-casing and the token pattern or the word boundaries through ICU, digit replacement, and
// buffered appends to corpus.
#include "CorpusCreator.h"

#include "engine/CorpusTokens.h"
#include "engine/LineOffsets.h"
#include "engine/LineReader.h"
#include "engine/TokenMatcher.h"
#include "engine/TokenMisfits.h"
#include "engine/WordBreaker.h"
#include "helpers/HDF5_io.h"
#include "helpers/ReportSink.h"
#include "helpers/StopFlag.h"
#include "store/StoreError.h"
#include "store/WorkingStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kEncodingMessage = QStringLiteral(
    "The following files could not be processed. Please check to make sure the encoding is set to UTF8:");
const QString kUnreadableMessage = QStringLiteral("The following files could not be opened or read:");

QString toQString(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Replaces decimal digits (Unicode category Nd) of a token: each one, or each maximal run of them.
QString replaceDigits(const icu::UnicodeString &token, bool eachDigit, const QString &replacement)
{
    QString out;
    out.reserve(token.length());
    bool inRun = false;
    for (int32_t i = 0; i < token.length();) {
        const UChar32 c = token.char32At(i);
        const int32_t width = U16_LENGTH(c);
        if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
            if (eachDigit || !inRun)
                out += replacement;
            inRun = true;
        } else {
            out.append(reinterpret_cast<const QChar *>(token.getBuffer() + i), width);
            inRun = false;
        }
        i += width;
    }
    return out;
}

// The end of every indexing run: the store is closed whatever happened before.
void closeStore(WorkingStore &store)
{
    try {
        store.close();
    } catch (const StoreError &) {
        ReportSink::line("not closed db");
    }
}

// Opens a corpus file for reading; the reason when it cannot be opened. A named pipe added by hand is
// opened without waiting for a writer: the line reader waits for its bytes, and sees a stop meanwhile.
QString openCorpusFile(QFile &file)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(file.fileName());
    struct stat info;
    if (stat(name.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            return QString();
        ::close(fd);
        return file.errorString();
    }
#endif
    return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
}

// A line that a NUL byte or invalid UTF-8 makes unusable. A NUL byte is valid UTF-8 but never part
// of a text file: such a file is UTF-16 (whose ASCII letters would otherwise each become a token)
// or not text at all.
bool isTextLine(const QByteArray &bytes)
{
    return HDF5_io::isValidUtf8(bytes.constData(), bytes.size()) &&
           std::memchr(bytes.constData(), '\0', std::size_t(bytes.size())) == nullptr;
}

// The files of one run that had to be left out for one reason: their paths, and each named with its
// detail for the message.
struct LeftOut
{
    QStringList paths;
    QStringList named;

    void add(const QString &path, const QString &detail = QString())
    {
        paths << path;
        named << (detail.isEmpty() ? path : path + QStringLiteral(" (") + detail + QLatin1Char(')'));
    }
};

struct RunOutcome
{
    LeftOut badEncoding;
    LeftOut unreadable;
    LeftOut patternFailed;
    TokenMisfits misfits;
};

// What finds the tokens of a run's lines: the token pattern, or the word boundaries when the options
// ask for them. Only the one in use is made.
struct LineTokens
{
    std::unique_ptr<TokenMatcher> matcher;
    std::unique_ptr<WordBreaker> breaker;

    explicit LineTokens(const IndexingOptions &options)
    {
        if (options.wordBoundaries)
            breaker = std::make_unique<WordBreaker>();
        else
            matcher =
                std::make_unique<TokenMatcher>(options.pattern, options.patternStepLimit, options.patternRunSteps);
    }
    bool isValid() const { return breaker ? breaker->isValid() : matcher->isValid(); }
    template <class Sink> bool tokens(const icu::UnicodeString &line, Sink &&sink)
    {
        return breaker ? breaker->tokens(line, sink) : matcher->tokens(line, sink);
    }
    QString searchError() const { return breaker ? breaker->searchError() : matcher->searchError(); }
};

// One indexing run over an open store whose corpus table is new and empty.
class IndexingRun
{
public:
    IndexingRun(const IndexingOptions &options, WorkingStore &store, LineTokens &matcher, RunOutcome &outcome)
        : options_(options), rows_(store.writer(StoreTable::Corpus)),
          positions_(store.writer(StoreTable::TokenPositions)), stamps_(store.writer(StoreTable::FileStamps)),
          ids_(store.writer(StoreTable::TokenIds)), matcher_(matcher), outcome_(outcome)
    {
        slotMark_ = options.slotMark.size() == 1 ? options.slotMark.at(0).unicode() : u'*';
    }

    // Appends the tokens of one file; a file that fails is named in the outcome with its reason.
    void indexFile(int fileId);
    // Writes the distinct token strings, in the order the token ids number them.
    void writeTypes(TableWriter &out) const;

private:
    void appendToken(const QString &token)
    {
        HDF5_io::fillField(row_.token, kTextWidth, write_to_hdf5(token));
        rows_.append(row_);
        positions_.append(position_);
        const std::string_view bytes(row_.token, std::size_t(HDF5_io::fieldLength(row_.token, kTextWidth)));
        ids_.append(TokenId{row_.file_id, types_.intern(bytes)});
    }
    void appendToken(const icu::UnicodeString &token);
    // The file as it is now, kept so that a later reader can tell whether it changed.
    void appendStamp(const QString &path);
    // Indexes one line: its tokens and, when asked, the line-feed token at its end.
    bool indexLine(const QByteArray &bytes, qint64 lineStart, const icu::Locale &root);

    const IndexingOptions &options_;
    TableWriter &rows_;
    TableWriter &positions_;
    TableWriter &stamps_;
    TableWriter &ids_;
    CorpusTokens types_; // only its distinct strings are used
    LineTokens &matcher_;
    UChar slotMark_;
    RunOutcome &outcome_;
    CorpusEntry row_{};
    TokenPosition position_{};
    LineOffsets offsets_;
};

void IndexingRun::appendToken(const icu::UnicodeString &token)
{
    outcome_.misfits.check(token, slotMark_);
    if (options_.eachDigit || options_.numberRuns)
        appendToken(replaceDigits(token, options_.eachDigit, options_.replacement));
    else
        appendToken(toQString(token));
}

void IndexingRun::writeTypes(TableWriter &out) const
{
    TokenType row{};
    for (std::size_t id = 0; id < types_.typeCount(); ++id) {
        const std::string &text = types_.text(quint32(id));
        HDF5_io::fillField(row.token, kTextWidth, text.data(), qsizetype(text.size()));
        out.append(row);
    }
}

void IndexingRun::appendStamp(const QString &path)
{
    const QFileInfo info(path);
    FileStamp stamp{-1, -1};
    if (info.exists()) {
        stamp.size = info.size();
        stamp.modified = info.lastModified().toMSecsSinceEpoch();
    }
    stamps_.append(stamp);
}

bool IndexingRun::indexLine(const QByteArray &bytes, qint64 lineStart, const icu::Locale &root)
{
    const icu::UnicodeString original = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.constData(), bytes.size()));
    icu::UnicodeString line = original;
    if (options_.lowerCase)
        line.toLower(root);
    offsets_.reset(original, line);
    const bool found = matcher_.tokens(line, [&](const icu::UnicodeString &token, int32_t start, int32_t end) {
        const qint64 from = offsets_.byteOffset(start);
        position_.offset = lineStart + from;
        position_.length = qint32(offsets_.byteOffset(end, true) - from);
        appendToken(token);
    });
    if (found && options_.lineFeedTokens) {
        position_.offset = lineStart + bytes.size() - (bytes.endsWith('\n') ? 1 : 0);
        position_.length = 0;
        appendToken(QStringLiteral("\n"));
    }
    return found;
}

void IndexingRun::indexFile(int fileId)
{
    const QString &path = options_.files.at(fileId);
    row_.file_id = fileId;
    appendStamp(path);
    QFile file(path);
    const QString openFailure = openCorpusFile(file);
    if (!openFailure.isEmpty()) {
        outcome_.unreadable.add(path, openFailure);
        return;
    }
    const icu::Locale &root = icu::Locale::getRoot();
    LineReader lines(file, options_.lineLimit);
    QByteArray bytes;
    qint64 lineNumber = 0;
    while (lines.next(bytes)) {
        StopFlag::throwIfStopped();
        ++lineNumber;
        if (!isTextLine(bytes)) {
            outcome_.badEncoding.add(path);
            return;
        }
        position_.line = qint32(std::min<qint64>(lineNumber, std::numeric_limits<qint32>::max()));
        if (!indexLine(bytes, lines.lineStart(), root)) {
            StopFlag::throwIfStopped(); // the search gave up because the task is to stop
            outcome_.patternFailed.add(path, QStringLiteral("line %1: %2").arg(lineNumber).arg(matcher_.searchError()));
            return;
        }
    }
    if (lines.failed())
        outcome_.unreadable.add(path, lines.errorString());
}

// The percentages of an indexing run: 0 at the start, 10 more after every tenth file, 100 at the end.
class FileProgress
{
public:
    FileProgress(CorpusCreator &creator, int fileCount) : creator_(creator), step_(fileCount / 10)
    {
        emit creator_.progressSignal(0);
    }
    void fileDone(int fileId)
    {
        if (step_ > 0 && fileId % step_ == 0) {
            running_ = qMin(running_ + 10, 100);
            emit creator_.progressSignal(running_);
        }
    }
    void finish() { emit creator_.progressSignal(100); }

private:
    CorpusCreator &creator_;
    int step_;
    int running_ = 0;
};

} // namespace

CorpusCreator::CorpusCreator(QObject *parent) : QObject(parent) {}

void CorpusCreator::report(const TaskError &problem)
{
    problems_.append(problem);
    emit fileReadingError(problem.message);
}

bool CorpusCreator::clear_corpus_table(const QString &storePath)
{
    problems_.clear();
    try {
        WorkingStore store(storePath);
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        store.close();
    } catch (const StoreError &e) {
        problems_.append(TaskError(TaskError::Kind::StoreFailed, QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

bool CorpusCreator::clear_corpus_table()
{
    return clear_corpus_table(IndexingOptions::read().storePath);
}

bool CorpusCreator::create_corpus_table()
{
    return create_corpus_table(IndexingOptions::read());
}

bool CorpusCreator::create_corpus_table(const IndexingOptions &options)
{
    problems_.clear();
    const QString storeFailure = QStringLiteral("The corpus could not be indexed:\n");
    WorkingStore store(options.storePath);
    try {
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        store.createTable(StoreTable::TokenPositions);
        store.createTable(StoreTable::FileStamps);
        store.createTable(StoreTable::TokenIds);
        store.createTable(StoreTable::TokenTypes);
    } catch (const StoreError &e) {
        ReportSink::line(QByteArray("could not create the corpus table\n") + e.what());
        report(TaskError(TaskError::Kind::StoreFailed, storeFailure + QString::fromStdString(e.what())));
        return false;
    }
    FileProgress progress(*this, options.files.size());

    // The pattern is compiled, or the word-boundary rules loaded, once per run.
    LineTokens matcher(options);
    if (!matcher.isValid()) {
        report(TaskError(
            TaskError::Kind::PatternInvalid,
            options.wordBoundaries
                ? QStringLiteral("ICU's word-boundary rules could not be loaded (%1). No file was indexed.")
                      .arg(matcher.breaker->createError())
                : QStringLiteral("The token definition \"%1\" is not a valid pattern (%2). No file was indexed.")
                      .arg(options.pattern, matcher.matcher->compileError())));
        progress.finish();
        closeStore(store);
        return false;
    }

    RunOutcome outcome;
    try {
        IndexingRun run(options, store, matcher, outcome);
        for (int fileId = 0; fileId < options.files.size(); ++fileId) {
            run.indexFile(fileId);
            progress.fileDone(fileId);
        }
        run.writeTypes(store.writer(StoreTable::TokenTypes));
        store.flush(StoreTable::Corpus);
        store.flush(StoreTable::TokenPositions);
        store.flush(StoreTable::FileStamps);
        store.flush(StoreTable::TokenIds);
        store.flush(StoreTable::TokenTypes);
    } catch (const StopFlag::Stopped &) {
        // A stopped run leaves no half-built table: the corpus is empty, as before any indexing.
        problems_.append(TaskError(TaskError::Kind::Stopped, QStringLiteral("Indexing was stopped.")));
        try {
            store.createTable(StoreTable::Corpus);
            store.createTable(StoreTable::TokenPositions);
            store.createTable(StoreTable::FileStamps);
        } catch (const StoreError &) {
        }
        closeStore(store);
        return false;
    } catch (const std::exception &e) {
        ReportSink::line(QByteArray("could not write the corpus table\n") + e.what());
        report(TaskError(TaskError::Kind::StoreFailed, storeFailure + QString::fromStdString(e.what())));
    }

    const auto reportLeftOut = [this](TaskError::Kind kind, const QString &heading, const LeftOut &files) {
        if (!files.paths.isEmpty())
            report(TaskError(kind, heading + QLatin1Char('\n') + files.named.join(QStringLiteral("; ")), files.paths));
    };
    // Words never hold white space or the slot mark: only a pattern's tokens can misfit.
    if (outcome.misfits.any())
        emit tokenPatternWarning(outcome.misfits.message(options.pattern, options.slotMark));
    reportLeftOut(TaskError::Kind::BadEncoding, kEncodingMessage, outcome.badEncoding);
    reportLeftOut(TaskError::Kind::Unreadable, kUnreadableMessage, outcome.unreadable);
    reportLeftOut(TaskError::Kind::PatternFailed,
                  options.wordBoundaries
                      ? QStringLiteral("The word boundaries could not be found on a line of the following files, "
                                       "which were indexed only up to that point:")
                      : QStringLiteral("The token definition \"%1\" failed on a line of the following files, which "
                                       "were indexed only up to that point:")
                            .arg(options.pattern),
                  outcome.patternFailed);
    progress.finish();
    closeStore(store);
    return problems_.isEmpty();
}
