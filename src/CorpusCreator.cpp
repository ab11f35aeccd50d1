// The indexing run: line reading with LF, CR LF and CR line ends, strict UTF-8, full Unicode
// lower-casing and the token pattern through ICU, digit replacement, and buffered appends to corpus.
#include "CorpusCreator.h"

#include "HDF5_io.h"
#include "Settings.h"
#include "StoreError.h"
#include "WorkingStore.h"

#include <QFile>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const QString kEncodingMessage = QStringLiteral(
    "The following files could not be processed. Please check to make sure the encoding is set to UTF8:");
const QString kUnreadableMessage = QStringLiteral("The following files could not be opened or read:");
constexpr qint64 kReadBlock = 1 << 20;
// A bound on the work of one search of the token pattern in one line (ICU counts it in steps of its
// match engine, some tenths of a millisecond each), so that a pattern that backtracks without end
// fails with a message instead of holding the indexing task for ever. Ordinary patterns need a
// tiny fraction of it.
constexpr int32_t kPatternStepLimit = 50000;

// Splits a file into lines. Each of LF, CR LF and CR ends a line and is given back as one LF at the
// end of the line; the last line may have none. Only a block of the file is held at a time.
class LineReader
{
public:
    explicit LineReader(QFile &file) : file_(file) {}

    // The next line with its LF, or false at the end of the file or on a read failure (failed()).
    bool next(QByteArray &line)
    {
        for (;;) {
            const char *data = buffer_.constData();
            const int size = buffer_.size();
            int i = pos_;
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            if (i < size && (data[i] == '\n' || i + 1 < size || atEnd_)) {
                line = QByteArray(data + pos_, i - pos_);
                line.append('\n');
                pos_ = i + 1;
                if (data[i] == '\r' && pos_ < size && data[pos_] == '\n')
                    ++pos_;
                return true;
            }
            if (atEnd_) {
                if (pos_ >= size)
                    return false;
                line = QByteArray(data + pos_, size - pos_);
                pos_ = size;
                return true;
            }
            // Either no line end in the block or a CR as its last byte (a CR LF may straddle blocks).
            refill();
            if (failed_)
                return false;
        }
    }

    bool failed() const { return failed_; }

private:
    void refill()
    {
        buffer_.remove(0, pos_);
        pos_ = 0;
        const int old = buffer_.size();
        buffer_.resize(old + int(kReadBlock));
        const qint64 got = file_.read(buffer_.data() + old, kReadBlock);
        if (got < 0) {
            failed_ = true;
            buffer_.resize(old);
            return;
        }
        buffer_.resize(old + int(got));
        if (got == 0)
            atEnd_ = true;
    }

    QFile &file_;
    QByteArray buffer_;
    int pos_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

QString toQString(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::UnicodeString toUnicode(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), s.size());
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

QString icuReason(UErrorCode status, const UParseError *parse = nullptr)
{
    QString reason = QString::fromLatin1(u_errorName(status));
    if (parse && parse->offset >= 0)
        reason += QStringLiteral(" at position %1").arg(parse->offset + 1);
    return reason;
}

// The options of one run, read once at its start.
struct RunOptions
{
    bool lowerCase;
    bool lineFeedTokens;
    bool eachDigit;
    bool numberRuns;
    QString replacement;
    QString pattern;
    QStringList files;
};

RunOptions readOptions()
{
    RunOptions o;
    o.lowerCase = Settings::Controllers().flag("radioButtonCaseInsens");
    o.lineFeedTokens = Settings::Controllers().flag("checkBoxNoLineBreakCrossing");
    o.eachDigit = Settings::Controllers().flag("radioButtonNumRepEachDigit");
    o.numberRuns = Settings::Controllers().flag("radioButtonNumRepNum");
    o.replacement = Settings::General().text("number_replacement_character");
    o.pattern = Settings::Controllers().text("lineEditTokenDefinition");
    o.files = Settings::General().list("corpusFiles");
    return o;
}

enum class FileOutcome { Done, BadEncoding, Unreadable, PatternFailed };

// The end of every indexing run: the store is closed whatever happened before.
void closeStore(WorkingStore &store)
{
    try {
        store.close();
    } catch (const StoreError &) {
        std::printf("not closed db\n");
        std::fflush(stdout);
    }
}

// "1 token", "2 tokens"; "once", "2 times".
QString counted(qint64 n, const char *one, const char *many)
{
    if (n == 1)
        return std::strcmp(one, "once") == 0 ? QStringLiteral("once") : QStringLiteral("1 ") + QLatin1String(one);
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(many);
}

// Tokens that a user's pattern let through but that frame texts cannot hold apart.
struct TokenMisfits
{
    qint64 withWhiteSpace = 0;
    qint64 slotMarks = 0;
    QString example; // the first token with white space

    void check(const icu::UnicodeString &token, UChar slotMark)
    {
        if (token.length() == 1 && token.charAt(0) == slotMark) {
            ++slotMarks;
            return;
        }
        for (int32_t i = 0; i < token.length(); ++i) {
            const UChar c = token.charAt(i);
            // The statistics split slot fillers at ASCII white space.
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r') {
                if (withWhiteSpace++ == 0)
                    example = toQString(token);
                return;
            }
        }
    }

    QString message(const QString &pattern, const QString &slotMark) const
    {
        QStringList parts;
        if (withWhiteSpace > 0) {
            QString shown = example;
            shown.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
            parts << QStringLiteral("The token definition \"%1\" let white space into tokens (%2, the first "
                                    "\"%3\"). Frame texts separate tokens by blanks, so in the statistics and "
                                    "break-downs such a token counts as several words.")
                         .arg(pattern, counted(withWhiteSpace, "token", "tokens"), shown.left(60));
        }
        if (slotMarks > 0) {
            parts << QStringLiteral("The token definition \"%1\" let the token \"%2\" through (%3). In frame "
                                    "texts \"%2\" marks an open slot, so these tokens cannot be told apart from "
                                    "open slots.")
                         .arg(pattern, slotMark, counted(slotMarks, "once", "times"));
        }
        return parts.join(QLatin1Char('\n'));
    }
};

} // namespace

CorpusCreator::CorpusCreator(QObject *parent) : QObject(parent) {}

void CorpusCreator::clear_corpus_table()
{
    WorkingStore store(Settings::General().text("h5_db"));
    store.open(WorkingStore::Mode::Write);
    store.createTable(StoreTable::Corpus);
    store.close();
}

void CorpusCreator::create_corpus_table()
{
    const RunOptions options = readOptions();
    WorkingStore store(Settings::General().text("h5_db"));
    try {
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
    } catch (const StoreError &e) {
        std::printf("could not create the corpus table\n%s\n", e.what());
        std::fflush(stdout);
        emit fileReadingError(QStringLiteral("The corpus could not be indexed:\n") + QString::fromStdString(e.what()));
        return;
    }
    emit progressSignal(0);

    // The pattern is compiled once per run.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(toUnicode(options.pattern), 0, parseError, status));
    std::unique_ptr<icu::RegexMatcher> matcher;
    if (U_SUCCESS(status))
        matcher.reset(pattern->matcher(status));
    if (U_SUCCESS(status) && matcher)
        matcher->setTimeLimit(kPatternStepLimit, status);
    if (U_FAILURE(status) || !matcher) {
        emit fileReadingError(QStringLiteral("The token definition \"%1\" is not a valid pattern (%2). "
                                             "No file was indexed.")
                                  .arg(options.pattern, icuReason(status, &parseError)));
        emit progressSignal(100);
        closeStore(store);
        return;
    }
    // With exactly one capturing group the token is that group's text; with none, or with two or
    // more (then the groups only group), it is the whole match.
    const bool useGroup = matcher->groupCount() == 1;
    const QString slotMarkText = Settings::General().text("empty_slot_character");
    const UChar slotMark = slotMarkText.size() == 1 ? slotMarkText.at(0).unicode() : u'*';
    TokenMisfits misfits;
    const icu::Locale &root = icu::Locale::getRoot();

    QStringList badEncoding;
    QStringList unreadable;
    QString patternFailure;
    const int fileCount = options.files.size();
    const int progressStep = fileCount / 10;
    int progress = 0;

    try {
        TableWriter &rows = store.writer(StoreTable::Corpus);
        CorpusEntry row;
        auto appendToken = [&](const QString &token) {
            HDF5_io::fillField(row.token, kTextWidth, write_to_hdf5(token));
            rows.append(row);
        };

        for (int fileId = 0; fileId < fileCount && patternFailure.isEmpty(); ++fileId) {
            const QString &path = options.files.at(fileId);
            row.file_id = fileId;
            QFile file(path);
            FileOutcome outcome = FileOutcome::Done;
            if (!file.open(QIODevice::ReadOnly)) {
                unreadable << path + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
                outcome = FileOutcome::Unreadable;
            }
            LineReader lines(file);
            QByteArray bytes;
            while (outcome == FileOutcome::Done && lines.next(bytes)) {
                // A NUL byte is valid UTF-8 but never part of a text file: such a file is UTF-16
                // (whose ASCII letters would otherwise each become a token) or not text at all.
                if (!HDF5_io::isValidUtf8(bytes.constData(), bytes.size()) ||
                    std::memchr(bytes.constData(), '\0', std::size_t(bytes.size())) != nullptr) {
                    badEncoding << path;
                    outcome = FileOutcome::BadEncoding;
                    break;
                }
                icu::UnicodeString line =
                    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.constData(), bytes.size()));
                if (options.lowerCase)
                    line.toLower(root);
                matcher->reset(line);
                while (matcher->find(status) && U_SUCCESS(status)) {
                    if (matcher->start(status) == matcher->end(status))
                        continue; // an empty match is no token
                    icu::UnicodeString token;
                    if (useGroup) {
                        if (matcher->start(1, status) >= 0)
                            token = matcher->group(1, status);
                    } else {
                        token = matcher->group(status);
                    }
                    if (U_FAILURE(status))
                        break;
                    misfits.check(token, slotMark);
                    if (options.eachDigit || options.numberRuns)
                        appendToken(replaceDigits(token, options.eachDigit, options.replacement));
                    else
                        appendToken(toQString(token));
                }
                if (U_FAILURE(status)) {
                    patternFailure = QStringLiteral("The token definition \"%1\" failed on a line of %2 (%3). "
                                                    "No file was indexed.")
                                         .arg(options.pattern, path, icuReason(status));
                    outcome = FileOutcome::PatternFailed;
                    break;
                }
                if (options.lineFeedTokens)
                    appendToken(QStringLiteral("\n"));
            }
            if (outcome == FileOutcome::Done && lines.failed()) {
                unreadable << path + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
                outcome = FileOutcome::Unreadable;
            }
            if (outcome == FileOutcome::PatternFailed)
                break;
            if (progressStep > 0 && fileId % progressStep == 0) {
                progress = qMin(progress + 10, 100);
                emit progressSignal(progress);
            }
        }
        if (!patternFailure.isEmpty()) {
            // A pattern that breaks down part-way leaves no half-indexed corpus behind.
            store.createTable(StoreTable::Corpus);
        }
        store.flush(StoreTable::Corpus);
    } catch (const std::exception &e) {
        std::printf("could not write the corpus table\n%s\n", e.what());
        std::fflush(stdout);
        emit fileReadingError(QStringLiteral("The corpus could not be indexed:\n") + QString::fromStdString(e.what()));
    }

    if (!patternFailure.isEmpty())
        emit fileReadingError(patternFailure);
    else if (misfits.withWhiteSpace > 0 || misfits.slotMarks > 0)
        emit tokenPatternWarning(misfits.message(options.pattern, slotMarkText));
    if (!badEncoding.isEmpty())
        emit fileReadingError(kEncodingMessage + QLatin1Char('\n') + badEncoding.join(QStringLiteral("; ")));
    if (!unreadable.isEmpty())
        emit fileReadingError(kUnreadableMessage + QLatin1Char('\n') + unreadable.join(QStringLiteral("; ")));
    emit progressSignal(100);
    closeStore(store);
}
