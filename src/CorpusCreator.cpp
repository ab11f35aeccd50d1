// The indexing run: line reading with LF, CR LF and CR line ends, strict UTF-8, full Unicode
// lower-casing and the token pattern or the word boundaries through ICU, digit replacement, and
// buffered appends to corpus.
#include "CorpusCreator.h"

#include "engine/BlockQueue.h"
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
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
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

// How the reading of a file ended: at its end, or early with the reason it is named for.
enum class FileEnding { Read, Unreadable, BadEncoding, PatternFailed };

// The tokens found in a piece of one file, on their way from the thread that finds them to the
// one that stores them. A file's first batch carries its stamp, its last one how it ended.
struct TokenBatch
{
    static constexpr std::size_t kTokens = 8192;

    TokenBatch()
    {
        rows.reserve(kTokens);
        positions.reserve(kTokens);
        sizes.reserve(kTokens);
    }

    int fileId = 0;
    bool first = false;
    bool last = false;
    FileStamp stamp{-1, -1};
    std::vector<CorpusEntry> rows;
    std::vector<TokenPosition> positions;
    std::vector<quint8> sizes; // the bytes of each row's token
    FileEnding ending = FileEnding::Read;
    QString detail;
    TokenMisfits misfits; // of the file, in its last batch

    void reset(int file, bool isFirst)
    {
        fileId = file;
        first = isFirst;
        last = false;
        rows.clear();
        positions.clear();
        sizes.clear();
        ending = FileEnding::Read;
        detail.clear();
        misfits = TokenMisfits();
    }
};

// The batches of one finding thread, a few ahead of the storing thread.
using BatchQueue = BlockQueue<TokenBatch>;
constexpr std::size_t kBatchesAhead = 4;

// Finds the tokens of every step-th file from the first on, on a thread of its own, and hands
// them on in batches. Each finder has its own pattern or word-boundary rules.
class TokenFinder
{
public:
    TokenFinder(const IndexingOptions &options, int first, int step)
        : options_(options), matcher_(options), first_(first), step_(step)
    {
        slotMark_ = options.slotMark.size() == 1 ? options.slotMark.at(0).unicode() : u'*';
    }
    ~TokenFinder()
    {
        queue_.abandon();
        if (thread_.joinable())
            thread_.join();
    }

    bool isValid() const { return matcher_.isValid(); }
    const LineTokens &matcher() const { return matcher_; }
    void start()
    {
        thread_ = std::thread([this, stop = StopFlag::current()] {
            const StopFlag::Scope scope(stop);
            try {
                for (int fileId = first_; fileId < options_.files.size(); fileId += step_)
                    findInFile(fileId);
            } catch (const BatchQueue::Abandoned &) {
            } catch (...) {
                queue_.fail(std::current_exception());
            }
        });
    }
    BatchQueue &queue() { return queue_; }

private:
    void findInFile(int fileId);
    // Finds the tokens of one line and, when asked, the line-feed token at its end.
    bool findInLine(const QByteArray &bytes, qint64 lineStart, const icu::Locale &root);
    void addToken(const icu::UnicodeString &token);
    void addToken(const QString &token);
    void handOn(bool last)
    {
        batch_->last = last;
        queue_.push(std::move(batch_));
        if (!last) {
            batch_ = queue_.emptyBlock();
            batch_->reset(fileId_, false);
        }
    }
    void endFile(FileEnding ending, const QString &detail = QString())
    {
        batch_->ending = ending;
        batch_->detail = detail;
        batch_->misfits = misfits_;
        handOn(true);
    }

    const IndexingOptions &options_;
    LineTokens matcher_;
    const int first_;
    const int step_;
    UChar slotMark_;
    BatchQueue queue_{kBatchesAhead};
    std::thread thread_;
    std::unique_ptr<TokenBatch> batch_;
    int fileId_ = 0;
    TokenPosition position_{};
    LineOffsets offsets_;
    TokenMisfits misfits_;
};

void TokenFinder::addToken(const QString &token)
{
    if (batch_->rows.size() == TokenBatch::kTokens)
        handOn(false);
    batch_->rows.emplace_back();
    CorpusEntry &row = batch_->rows.back();
    row.file_id = fileId_;
    HDF5_io::fillField(row.token, kTextWidth, write_to_hdf5(token));
    batch_->positions.push_back(position_);
    batch_->sizes.push_back(quint8(HDF5_io::fieldLength(row.token, kTextWidth)));
}

void TokenFinder::addToken(const icu::UnicodeString &token)
{
    misfits_.check(token, slotMark_);
    if (options_.eachDigit || options_.numberRuns)
        addToken(replaceDigits(token, options_.eachDigit, options_.replacement));
    else
        addToken(toQString(token));
}

bool TokenFinder::findInLine(const QByteArray &bytes, qint64 lineStart, const icu::Locale &root)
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
        addToken(token);
    });
    if (found && options_.lineFeedTokens) {
        position_.offset = lineStart + bytes.size() - (bytes.endsWith('\n') ? 1 : 0);
        position_.length = 0;
        addToken(QStringLiteral("\n"));
    }
    return found;
}

void TokenFinder::findInFile(int fileId)
{
    const QString &path = options_.files.at(fileId);
    fileId_ = fileId;
    misfits_ = TokenMisfits();
    batch_ = queue_.emptyBlock();
    batch_->reset(fileId, true);
    // The file as it is now, kept so that a later reader can tell whether it changed.
    const QFileInfo info(path);
    if (info.exists()) {
        batch_->stamp.size = info.size();
        batch_->stamp.modified = info.lastModified().toMSecsSinceEpoch();
    }
    QFile file(path);
    const QString openFailure = openCorpusFile(file);
    if (!openFailure.isEmpty())
        return endFile(FileEnding::Unreadable, openFailure);
    const icu::Locale &root = icu::Locale::getRoot();
    LineReader lines(file, options_.lineLimit);
    QByteArray bytes;
    qint64 lineNumber = 0;
    while (lines.next(bytes)) {
        StopFlag::throwIfStopped();
        ++lineNumber;
        if (!isTextLine(bytes))
            return endFile(FileEnding::BadEncoding);
        position_.line = qint32(std::min<qint64>(lineNumber, std::numeric_limits<qint32>::max()));
        if (!findInLine(bytes, lines.lineStart(), root)) {
            StopFlag::throwIfStopped(); // the search gave up because the task is to stop
            return endFile(FileEnding::PatternFailed,
                           QStringLiteral("line %1: %2").arg(lineNumber).arg(matcher_.searchError()));
        }
    }
    if (lines.failed())
        return endFile(FileEnding::Unreadable, lines.errorString());
    endFile(FileEnding::Read);
}

// One indexing run over an open store whose corpus table is new and empty: the tokens are found
// on two threads, a file each in turn, and stored on this one in the order of the files.
class IndexingRun
{
public:
    IndexingRun(WorkingStore &store, RunOutcome &outcome)
        : rows_(store.writer(StoreTable::Corpus)), positions_(store.writer(StoreTable::TokenPositions)),
          stamps_(store.writer(StoreTable::FileStamps)), ids_(store.writer(StoreTable::TokenIds)), outcome_(outcome)
    {}

    // Stores the tokens of one file that finder found; a file that failed is named in the outcome
    // with its reason.
    void storeFile(const QString &path, TokenFinder &finder);
    // Writes the distinct token strings, in the order the token ids number them.
    void writeTypes(TableWriter &out) const;

private:
    TableWriter &rows_;
    TableWriter &positions_;
    TableWriter &stamps_;
    TableWriter &ids_;
    CorpusTokens types_; // only its distinct strings are used
    RunOutcome &outcome_;
};

void IndexingRun::writeTypes(TableWriter &out) const
{
    TokenType row{};
    for (std::size_t id = 0; id < types_.typeCount(); ++id) {
        const std::string &text = types_.text(quint32(id));
        HDF5_io::fillField(row.token, kTextWidth, text.data(), qsizetype(text.size()));
        out.append(row);
    }
}

void IndexingRun::storeFile(const QString &path, TokenFinder &finder)
{
    for (;;) {
        std::unique_ptr<TokenBatch> batch = finder.queue().next();
        StopFlag::throwIfStopped();
        if (batch->first)
            stamps_.append(batch->stamp);
        for (std::size_t i = 0; i < batch->rows.size(); ++i) {
            const CorpusEntry &row = batch->rows[i];
            rows_.append(row);
            positions_.append(batch->positions[i]);
            ids_.append(TokenId{row.file_id, types_.intern(std::string_view(row.token, batch->sizes[i]))});
        }
        const bool last = batch->last;
        if (last) {
            outcome_.misfits.add(batch->misfits);
            switch (batch->ending) {
            case FileEnding::Read:
                break;
            case FileEnding::Unreadable:
                outcome_.unreadable.add(path, batch->detail);
                break;
            case FileEnding::BadEncoding:
                outcome_.badEncoding.add(path);
                break;
            case FileEnding::PatternFailed:
                outcome_.patternFailed.add(path, batch->detail);
                break;
            }
        }
        finder.queue().giveBack(std::move(batch));
        if (last)
            return;
    }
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

    // The pattern is compiled, or the word-boundary rules loaded, once per run and finding thread.
    const int finderCount = options.files.size() > 1 ? 2 : 1;
    std::vector<std::unique_ptr<TokenFinder>> finders;
    for (int i = 0; i < finderCount; ++i)
        finders.push_back(std::make_unique<TokenFinder>(options, i, finderCount));
    const LineTokens &matcher = finders.front()->matcher();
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
        IndexingRun run(store, outcome);
        for (auto &finder : finders)
            finder->start();
        for (int fileId = 0; fileId < options.files.size(); ++fileId) {
            run.storeFile(options.files.at(fileId), *finders[std::size_t(fileId % finderCount)]);
            progress.fileDone(fileId);
        }
        finders.clear();
        run.writeTypes(store.writer(StoreTable::TokenTypes));
        store.flush(StoreTable::Corpus);
        store.flush(StoreTable::TokenPositions);
        store.flush(StoreTable::FileStamps);
        store.flush(StoreTable::TokenIds);
        store.flush(StoreTable::TokenTypes);
    } catch (const StopFlag::Stopped &) {
        finders.clear();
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
        finders.clear();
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
#ifdef __GLIBC__
    // The finding threads' heaps keep what they freed: give it back before the frames are counted.
    malloc_trim(0);
#endif
    return problems_.isEmpty();
}
