// The corpus indexer on one corpus file. The first byte picks the options: bit 0 lower-casing,
// bit 1 line-feed tokens, bits 2-3 the numbers (as they are, each digit, each run of digits), bits
// 4-6 one of five token patterns, bit 7 a second run on the same lines with CR line ends; the rest
// of the input is the file. Checked: a file that is well-formed UTF-8 without NUL bytes is indexed
// without a message, any other gives exactly the encoding message; every stored token decodes, fits its field and is
// made of what its pattern allows, is lower case when lower-casing is on and holds no decimal digit
// when digits are replaced; with line-feed tokens a well-formed file gives one line-feed token per
// line (LF, CR LF or CR); and the same lines with other line ends give the same tokens.
#include "CorpusCreator.h"
#include "FuzzCheck.h"
#include "Settings.h"
#include "helpers/HDF5_io.h"
#include "store/StoreLayout.h"
#include "store/WorkingStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

enum Pattern { Default, NonBlank, PossessiveS, LetterRuns, AnyRun, PatternCount };

const char *const kPatterns[PatternCount] = {
    "[\\p{Letter}\\p{Number}]+", "\\S+", "(\\p{Letter}+)'s", "\\p{Letter}*", ".+",
};

struct Fixture
{
    QTemporaryDir dir;
    QString corpusFile;
    QString store;
};

Fixture *fixture = nullptr;

bool isLetter(UChar32 c)
{
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}

bool isNumber(UChar32 c)
{
    return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

// What '.' does not match.
bool isLineTerminator(UChar32 c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Lines as the indexer counts them: each LF, CR LF or CR ends one; a last line without an end
// counts when it is not empty.
int lineCount(const uint8_t *s, size_t size)
{
    int lines = 0;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
            ++lines;
            if (s[i] == '\r' && i + 1 < size && s[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    return start < size ? lines + 1 : lines;
}

// The same lines with every line end (LF, CR LF or CR) written as CR; a last line without an end
// keeps none.
QByteArray withCrLineEnds(const uint8_t *s, size_t size)
{
    QByteArray out;
    out.reserve(int(size));
    for (size_t i = 0; i < size; ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
            if (s[i] == '\r' && i + 1 < size && s[i + 1] == '\n')
                ++i;
            out += '\r';
        } else {
            out += char(s[i]);
        }
    }
    return out;
}

void writeCorpusFile(const char *bytes, size_t size)
{
    QFile file(fixture->corpusFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes, qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write the corpus file\n");
        std::abort();
    }
}

// One indexing run of the corpus file: its messages, and the stored rows.
QStringList index(std::vector<CorpusEntry> &rows)
{
    QStringList messages;
    {
        CorpusCreator creator;
        QObject::connect(&creator, &CorpusCreator::fileReadingError,
                         [&messages](const QString &message) { messages << message; });
        creator.create_corpus_table();
    }
    WorkingStore store(fixture->store);
    store.open(WorkingStore::Mode::ReadOnly);
    rows = store.readCorpus(0, HSIZE_UNDEF);
    store.close();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Chunks of about 30 rows written two at a time: a short file already crosses chunk and batch
    // boundaries of the corpus writer, and a run does not fill megabytes of buffers.
    StoreLayout::setChunkBytes(4096);
    StoreLayout::setChunksPerBatch(2);
    fixture = new Fixture;
    if (!fixture->dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::abort();
    }
    fixture->corpusFile = fixture->dir.filePath(QStringLiteral("corpus.txt"));
    fixture->store = fixture->dir.filePath(QStringLiteral("h5_db.h5"));
    Settings::General().setValue("h5_db", fixture->store);
    Settings::General().setValue("number_replacement_character", QStringLiteral("#"));
    Settings::General().setValue("corpusFiles", QStringList(fixture->corpusFile));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const bool lowerCase = choice & 1;
    const bool lineFeeds = choice & 2;
    const int numbers = (choice >> 2) & 3; // 0 and 3: as they are
    const Pattern pattern = Pattern(((choice >> 4) & 7) % PatternCount);
    const uint8_t *content = data + 1;
    const size_t contentSize = size - 1;

    SettingsGroup &c = Settings::Controllers();
    c.setValue("radioButtonCaseInsens", lowerCase);
    c.setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    c.setValue("radioButtonNumRepEachDigit", numbers == 1);
    c.setValue("radioButtonNumRepNum", numbers == 2);
    c.setValue("lineEditTokenDefinition", QString::fromLatin1(kPatterns[pattern]));
    writeCorpusFile(reinterpret_cast<const char *>(content), contentSize);
    std::vector<CorpusEntry> rows;
    const QStringList messages = index(rows);
    // NUL bytes mark a file as UTF-16 or binary, like ill-formed UTF-8.
    const bool wellFormed = HDF5_io::isValidUtf8(reinterpret_cast<const char *>(content), qsizetype(contentSize)) &&
                            std::memchr(content, 0, contentSize) == nullptr;
    if (wellFormed) {
        if (!messages.isEmpty())
            std::fprintf(stderr, "message: %s\n", messages.first().toLocal8Bit().constData());
        FUZZ_REQUIRE(messages.isEmpty(), "a well-formed file is indexed without a message");
    } else {
        FUZZ_REQUIRE(messages.size() == 1 &&
                         messages.first().startsWith(QStringLiteral("The following files could not be processed.")),
                     "an ill-formed file gives the encoding message alone");
    }

    int lineFeedTokens = 0;
    for (const CorpusEntry &row : rows) {
        FUZZ_REQUIRE(row.file_id == 0, "the only file has id 0");
        const qsizetype length = HDF5_io::fieldLength(row.token, kTextWidth);
        FUZZ_REQUIRE(length <= kTextWidth, "a token fits its field");
        const QByteArray bytes(row.token, int(length));
        QString token;
        FUZZ_REQUIRE(read_from_hdf5(bytes, token), "a stored token decodes");
        if (lineFeeds && token == QLatin1String("\n")) {
            ++lineFeedTokens;
            continue;
        }
        if (lowerCase) {
            const icu::UnicodeString original(reinterpret_cast<const UChar *>(token.utf16()), token.size());
            icu::UnicodeString lowered = original;
            lowered.toLower(icu::Locale::getRoot());
            FUZZ_REQUIRE(lowered == original, "a lower-cased token is lower case");
        }
        const QVector<uint> chars = token.toUcs4();
        for (const uint ch : chars) {
            const auto c32 = UChar32(ch);
            const bool replacing = numbers == 1 || numbers == 2;
            const bool replacement = replacing && ch == '#';
            FUZZ_REQUIRE(!(replacing && u_charType(c32) == U_DECIMAL_DIGIT_NUMBER),
                         "no decimal digit is left when digits are replaced");
            switch (pattern) {
            case Default:
                FUZZ_REQUIRE(isLetter(c32) || isNumber(c32) || replacement, "a default token is letters and numbers");
                FUZZ_REQUIRE(!u_isUWhiteSpace(c32), "a default token holds no white space");
                break;
            case NonBlank:
                FUZZ_REQUIRE(!u_isUWhiteSpace(c32), "a non-blank token holds no white space");
                break;
            case PossessiveS:
            case LetterRuns:
                FUZZ_REQUIRE(isLetter(c32), "a letter token is letters");
                break;
            case AnyRun:
                FUZZ_REQUIRE(!isLineTerminator(c32), "a line token holds no line end");
                break;
            case PatternCount:
                break;
            }
        }
    }
    if (wellFormed && lineFeeds)
        FUZZ_REQUIRE(lineFeedTokens == lineCount(content, contentSize), "one line-feed token per line");

    if (choice & 0x80) {
        const QByteArray crOnly = withCrLineEnds(content, contentSize);
        writeCorpusFile(crOnly.constData(), size_t(crOnly.size()));
        std::vector<CorpusEntry> again;
        FUZZ_REQUIRE(index(again).size() == messages.size(), "the same lines give the same messages");
        FUZZ_REQUIRE(again.size() == rows.size(), "the same lines give as many tokens");
        for (size_t i = 0; i < rows.size(); ++i) {
            FUZZ_REQUIRE(std::memcmp(again[i].token, rows[i].token, kTextWidth) == 0,
                         "the same lines give the same tokens");
        }
    }
    return 0;
}
