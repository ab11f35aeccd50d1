// The corpus indexer: line ends, lower-casing, the token pattern, the word boundaries, the line-feed
// token, digit replacement, file ids, the messages for files that cannot be used, progress, and that the
// working store is closed after every run.
#include "CorpusCreator.h"
#include "Settings.h"
#include "engine/CorpusTokens.h"
#include "engine/LineReader.h"
#include "helpers/HDF5_io.h"
#include "helpers/StopFlag.h"
#include "store/WorkingStore.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <hdf5.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Tests compare the whole message, so a change to this wording in the indexer must be made here
// too. The paths follow after one line feed, joined by "; " when there are several.
const QString kEncodingMessage = QStringLiteral(
    "The following files could not be processed. Please check to make sure the encoding is set to UTF8:");

// One stored token with the number of its file. Both fields take part in the comparison, so a
// right token filed under the wrong id still fails a test.
struct Row
{
    qint32 fileId;
    QString token;
    bool operator==(const Row &o) const { return fileId == o.fileId && token == o.token; }
};

// Qt Test finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Row. It returns a heap array that Qt Test frees after printing. The token is filled
// in last, so a percent sign inside it is not taken for another place marker.
char *toString(const Row &row)
{
    return QTest::toString(QStringLiteral("(%1, \"%2\")").arg(row.fileId).arg(row.token));
}

} // namespace

// The declarations let QList<Row> serve as a data column, as patternFailsPartWay_data() uses it.
// They specialise a Qt template and therefore stand outside the unnamed namespace, at global
// scope.
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(QList<Row>)

class TestCorpusCreator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function, and once again around
    // each row of its data table. Rows therefore share neither the folder nor the store file.
    void init();
    void cleanup();

    // A slot whose name ends in _data is not a test of its own: Qt Test runs it first to build the
    // table, then calls the slot without the suffix once per row. Renaming one of a pair means
    // renaming the other.
    void tokens_data();
    void tokens();
    void lineEndsAgree_data();
    void lineEndsAgree();
    void crLfAcrossReadBlocks_data();
    void crLfAcrossReadBlocks();
    void emptyFileKeepsItsId();
    void invalidFileBeforeValidFile();
    void invalidFilesNamedInListOrder();
    void unreadableFilesNamedAndSkipped();
    void rejectedPattern();
    void patternFailsPartWay_data();
    void patternFailsPartWay();
    void longLineOfManyTokens_data();
    void longLineOfManyTokens();
    void patternWorkOfTheRun_data();
    void patternWorkOfTheRun();
    void lineLimit_data();
    void lineLimit();
    void tooLongLineMakesFileUnreadable();
    void progress_data();
    void progress();
    void clearCorpusTable();
    void clearCorpusTableFailure();
    void runLeavesOnlyCorpus();
    void tokenPositions_data();
    void tokenPositions();
    void fileStamps();
    void compactTokens_data();
    void compactTokens();
    void scripts_data();
    void scripts();
    void wordBoundaryOptions_data();
    void wordBoundaryOptions();
    void wordBoundaryPositions();
    void longLineWithoutSpace_data();
    void longLineWithoutSpace();
    void wordBoundariesStop();
    void filesOnTwoThreads();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    QList<Row> storedRows();
    QStringList storedTokens();
    // The same path goes into the "h5_db" setting in init(), so a store that a test opens by this
    // path is the one the indexer wrote.
    QString storePath() const { return dir_->filePath(QStringLiteral("h5_db.h5")); }

    // Holds the folder of the current row. Replacing or resetting the pointer deletes the folder
    // with the store and all test files in it, so paths kept from it are good for one row.
    QScopedPointer<QTemporaryDir> dir_;
};

// What an indexing run leaves in the store: the tokens, their positions and the files' stamps.
const QStringList kIndexTables{QStringLiteral("corpus"), QStringLiteral("corpus_files"), QStringLiteral("corpus_ids"),
                               QStringLiteral("corpus_positions"), QStringLiteral("corpus_types")};

// Puts back the settings that tests change, so that a row starts from the same state whatever ran
// before it. A test that changes a key not listed here has to restore it itself, as
// wordBoundaryOptions() does.
void TestCorpusCreator::init()
{
    dir_.reset(new QTemporaryDir);
    // When a check in init() fails, Qt Test skips the test function, so no test runs against a
    // folder that was not created.
    QVERIFY(dir_->isValid());
    Settings::General().setValue("h5_db", storePath());
    Settings::General().setValue("number_replacement_character", QStringLiteral("#"));
    Settings::General().setValue("corpusFiles", QStringList());
    // The default pattern takes letters and numbers but no combining marks. Several expected
    // results rest on this: a mark between two letters ends one token and begins another.
    Settings::Controllers().setValue("lineEditTokenDefinition", QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    Settings::Controllers().setValue("radioButtonCaseInsens", true);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", false);
    Settings::Controllers().setValue("radioButtonNumRepEachDigit", false);
    Settings::Controllers().setValue("radioButtonNumRepNum", false);
}

void TestCorpusCreator::cleanup()
{
    // Whatever happened, the run left the working store closed.
    QCOMPARE(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL), ssize_t(0));
    // The folder goes last, after the count of open HDF5 objects. If that count fails, the
    // function has already returned, and the next init() replaces the folder instead.
    dir_.reset();
}

QString TestCorpusCreator::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = dir_->filePath(name);
    // The helper returns a value, so the checking macros of Qt Test, which return nothing, cannot
    // be used in it. A file that cannot be written ends the whole program rather than letting a
    // test run on wrong input.
    if (!TestFiles::write(path, bytes))
        qFatal("cannot write a test file");
    return path;
}

// Reads back the whole corpus table in stored order, through a store object of its own. Call it
// after the run has returned. It closes the store before returning, because cleanup() counts
// anything still open as a failure.
QList<Row> TestCorpusCreator::storedRows()
{
    QList<Row> rows;
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The undefined size as the count stands for all rows up to the end. The token is a
    // fixed-width field, so its width is passed along to bound the read.
    for (const CorpusEntry &entry : store.readCorpus(0, HSIZE_UNDEF))
        rows << Row{entry.file_id, read_from_hdf5(HDF5_io::fieldBytes(entry.token, kTextWidth))};
    store.close();
    return rows;
}

// The tokens without their file ids, for tests that index a single file.
QStringList TestCorpusCreator::storedTokens()
{
    QStringList tokens;
    for (const Row &row : storedRows())
        tokens << row.token;
    return tokens;
}

void TestCorpusCreator::tokens_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("pattern"); // empty: the default pattern
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("lineFeeds");
    QTest::addColumn<int>("numbers"); // 0 as they are, 1 each digit, 2 each run of digits
    QTest::addColumn<QStringList>("tokens");

    // The token that stands for a line end when line-feed tokens are switched on.
    const QString lf = QStringLiteral("\n");
    const QString anyNonBlank = QStringLiteral("\\S+");

    QTest::newRow("Café 2019, café!") << QByteArray("Caf\xc3\xa9 2019, caf\xc3\xa9!") << QString() << true << false << 0
                                      << QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("2019"),
                                                     QStringLiteral("caf\u00e9")};
    QTest::newRow("case-sensitive keeps capitals") << QByteArray("Caf\xc3\xa9 ABC") << QString() << false << false << 0
                                                   << QStringList{QStringLiteral("Caf\u00e9"), QStringLiteral("ABC")};
    // The replacement character is not in the default pattern. The single expected token therefore
    // shows that digits are replaced after the search: replaced before it, the text would fall
    // apart into "abc" and "def".
    QTest::newRow("abc123def45, each digit")
        << QByteArray("abc123def45") << QString() << true << false << 1 << QStringList{QStringLiteral("abc###def##")};
    QTest::newRow("abc123def45, each number")
        << QByteArray("abc123def45") << QString() << true << false << 2 << QStringList{QStringLiteral("abc#def#")};
    // The comma is neither letter nor number, so it divides the number into two tokens. The next
    // two rows replace digits inside those two tokens: "000" becomes one sign when runs are
    // replaced and three when single digits are.
    QTest::newRow("1,000 as it is") << QByteArray("1,000") << QString() << true << false << 0
                                    << QStringList{QStringLiteral("1"), QStringLiteral("000")};
    QTest::newRow("1,000, each number") << QByteArray("1,000") << QString() << true << false << 2
                                        << QStringList{QStringLiteral("#"), QStringLiteral("#")};
    QTest::newRow("1,000, each digit") << QByteArray("1,000") << QString() << true << false << 1
                                       << QStringList{QStringLiteral("#"), QStringLiteral("###")};
    QTest::newRow("Arabic-Indic and full-width digits are digits")
        << QByteArray("\xd9\xa3\xd9\xa4 \xef\xbc\x91\xef\xbc\x92x") << QString() << true << false << 2
        << QStringList{QStringLiteral("#"), QStringLiteral("#x")};
    // Each of the three characters takes four bytes in UTF-8 and two units in UTF-16. The two
    // digits must give two signs, so replacement has to count whole characters; counting UTF-16
    // units would give four. The letter is lower-cased outside the basic plane too.
    QTest::newRow("letters and digits outside the BMP")
        << QByteArray("\xf0\x90\x90\x80\xf0\x9d\x9f\x8f\xf0\x9d\x9f\x90") << QString() << true << false << 1
        << QStringList{QString::fromUcs4(U"\U00010428##")};
    // The pattern accepts both signs, since they belong to the Unicode numbers, but they are not
    // decimal digits. With replacement of each digit switched on they must come through unchanged.
    QTest::newRow("superscript two and one half are no digits")
        << QByteArray("x\xc2\xb2 \xc2\xbd") << QString() << true << false << 1
        << QStringList{QStringLiteral("x\u00b2"), QStringLiteral("\u00bd")};
    // Lower-casing turns the dotted capital into "i" and a combining dot. The dot is outside the
    // default pattern, so the word is split after its first letter. With word boundaries the same
    // word stays whole, as wordBoundaryOptions_data() expects.
    QTest::newRow("Izmir with capital dotted I") << QByteArray("\xc4\xb0zmir") << QString() << true << false << 0
                                                 << QStringList{QStringLiteral("i"), QStringLiteral("zmir")};
    // The last sigma gets its word-final form while the letters before it are mapped as usual.
    // That choice depends on the neighbouring letters, so lower-casing character by character
    // would give the wrong form.
    QTest::newRow("final sigma") << QByteArray("\xce\x9f\xce\x94\xce\x9f\xce\xa3") << QString() << true << false << 0
                                 << QStringList{QStringLiteral("\u03bf\u03b4\u03bf\u03c2")};
    // At the start of a word sigma takes the ordinary form. In the second word an apostrophe
    // follows it, but no letter does, so it still counts as final.
    QTest::newRow("sigma not final") << QByteArray("\xce\xa3\xce\x91 \xce\x9f\xce\xa3'") << QString() << true << false
                                     << 0
                                     << QStringList{QStringLiteral("\u03c3\u03b1"), QStringLiteral("\u03bf\u03c2")};
    // The empty line gives a line-feed token of its own, which is why two stand together after
    // "b". The last line has no line end in the file and gets its token all the same.
    QTest::newRow("line breaks with an empty line, no final line end")
        << QByteArray("a b\n\nc") << QString() << true << true << 0
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), lf, lf, QStringLiteral("c"), lf};
    QTest::newRow("same text, line breaks crossed")
        << QByteArray("a b\n\nc") << QString() << true << false << 0
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("CR alone ends a line") << QByteArray("a\rb\r") << QString() << true << true << 0
                                          << QStringList{QStringLiteral("a"), lf, QStringLiteral("b"), lf};
    // Line separator, vertical tab and form feed divide the words but end no line, so one
    // line-feed token stands at the end. The literal is written in pieces because a hexadecimal
    // escape takes in every hex digit that follows, and "b", "c" and "d" are such digits.
    QTest::newRow("other line separators end nothing")
        << QByteArray("a\xe2\x80\xa8"
                      "b\x0b"
                      "c\x0c"
                      "d")
        << QString() << true << true << 0
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), lf};
    // The default pattern passes over the byte-order mark because it is no letter. The next row
    // shows that the mark is still in the text the pattern sees: a pattern for non-blank runs
    // takes it into the first token.
    QTest::newRow("byte-order mark, default pattern")
        << QByteArray("\xef\xbb\xbfWord one") << QString() << true << false << 0
        << QStringList{QStringLiteral("word"), QStringLiteral("one")};
    QTest::newRow("byte-order mark, non-blank runs")
        << QByteArray("\xef\xbb\xbfWord one") << anyNonBlank << true << false << 0
        << QStringList{QStringLiteral("\ufeffword"), QStringLiteral("one")};
    // Tokens are cut at 128 bytes: of 130 letters, 128 stay.
    QTest::newRow("130-letter token") << QByteArray(130, 'a') << QString() << true << false << 0
                                      << QStringList{QString(128, QLatin1Char('a'))};
    // The letter begins at byte 128 and ends at byte 129. Cutting at 128 would leave half a
    // character and so invalid UTF-8, therefore the whole letter goes and 127 bytes remain.
    QTest::newRow("two-byte letter across byte 128") << QByteArray(127, 'a') + "\xc3\xa9" << QString() << true << false
                                                     << 0 << QStringList{QString(127, QLatin1Char('a'))};
    // With exactly one group the token is what the group matched, so the digit serves as context
    // and is not stored. "ef" has no digit after it and gives no token.
    QTest::newRow("one group: the group's text")
        << QByteArray("ab1 cd2 ef") << QStringLiteral("(\\p{L}+)\\d") << true << false << 0
        << QStringList{QStringLiteral("ab"), QStringLiteral("cd")};
    // The match "yy" is not empty, but its group took no part, so a row with empty text is stored.
    // Compare the rows below, where the match itself is empty and nothing is stored.
    QTest::newRow("one group that takes no part: empty text")
        << QByteArray("yy xy") << QStringLiteral("(x)?y+") << true << false << 0
        << QStringList{QString(), QStringLiteral("x")};
    QTest::newRow("two groups: the whole match")
        << QByteArray("well-known x-y") << QStringLiteral("(\\p{L}+)-(\\p{L}+)") << true << false << 0
        << QStringList{QStringLiteral("well-known"), QStringLiteral("x-y")};
    // The pattern matches the empty text in front of each letter. Such matches give no token, and
    // the search has to move on past them, otherwise it would stay at the first "a" without end.
    QTest::newRow("pattern that matches the empty text")
        << QByteArray("a12b3") << QStringLiteral("\\d*") << true << false << 0
        << QStringList{QStringLiteral("12"), QStringLiteral("3")};
    QTest::newRow("pattern that matches only the empty text")
        << QByteArray("abc\n") << QStringLiteral("x?") << true << true << 0 << QStringList{lf};
    // The line is handed to the pattern together with its line feed, so a pattern that does not
    // exclude it takes it into the token. The last line has none, hence plain "c".
    QTest::newRow("the pattern sees the line's line feed")
        << QByteArray("a b\nc") << QStringLiteral("[^ ]+") << true << false << 0
        << QStringList{QStringLiteral("a"), QStringLiteral("b\n"), QStringLiteral("c")};
    QTest::newRow("Unicode-aware \\d") << QByteArray("\xd9\xa3 7") << QStringLiteral("\\d") << true << false << 0
                                       << QStringList{QStringLiteral("\u0663"), QStringLiteral("7")};
    // The text is not composed before the search. If "e" and the accent were joined into one
    // letter first, the word would stay whole.
    QTest::newRow("combining mark splits a word") << QByteArray("cafe\xcc\x81s") << QString() << true << false << 0
                                                  << QStringList{QStringLiteral("cafe"), QStringLiteral("s")};
}

void TestCorpusCreator::tokens()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, pattern);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, lineFeeds);
    QFETCH(int, numbers);
    QFETCH(QStringList, tokens);

    // An empty pattern column leaves the default that init() has set.
    if (!pattern.isEmpty())
        Settings::Controllers().setValue("lineEditTokenDefinition", pattern);
    Settings::Controllers().setValue("radioButtonCaseInsens", caseInsensitive);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    // The two settings stand for the two replacement modes. With 0 both are off and the digits
    // stay as they are.
    Settings::Controllers().setValue("radioButtonNumRepEachDigit", numbers == 1);
    Settings::Controllers().setValue("radioButtonNumRepNum", numbers == 2);
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("one.txt"), content)));

    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    creator.create_corpus_table();
    QCOMPARE(errors.count(), 0);

    QStringList got;
    for (const Row &row : storedRows()) {
        // A file's id is its place in the list, counted from 0, so a single file has id 0.
        QCOMPARE(row.fileId, 0);
        got << row.token;
    }
    QCOMPARE(got, tokens);
}

void TestCorpusCreator::lineEndsAgree_data()
{
    QTest::addColumn<bool>("lineFeeds");
    QTest::newRow("line feed tokens") << true;
    QTest::newRow("no line feed tokens") << false;
}

// Indexes one text with three kinds of line end in a single run and compares the tokens file by
// file. The file id picks the list a token belongs to, so the order of the list in the setting
// matters here.
void TestCorpusCreator::lineEndsAgree()
{
    QFETCH(bool, lineFeeds);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    const QString lf = writeFile(QStringLiteral("lf.txt"), "one two\nthree\n\nfour\n");
    const QString crlf = writeFile(QStringLiteral("crlf.txt"), "one two\r\nthree\r\n\r\nfour\r\n");
    const QString cr = writeFile(QStringLiteral("cr.txt"), "one two\rthree\r\rfour\r");
    const QString mixed = writeFile(QStringLiteral("mixed.txt"), "one two\r\nthree\r\nfour\n");
    Settings::General().setValue("corpusFiles", QStringList{lf, crlf, cr, mixed});
    CorpusCreator().create_corpus_table();

    QVector<QStringList> perFile(4);
    for (const Row &row : storedRows())
        perFile[row.fileId] << row.token;
    QVERIFY(!perFile[0].isEmpty());
    QCOMPARE(perFile[1], perFile[0]);
    QCOMPARE(perFile[2], perFile[0]);
    // The mixed file has no empty line.
    QStringList expectedMixed = perFile[0];
    // With line-feed tokens the first file gives one, two, LF, three, LF, LF, four, LF. The search
    // starts at index 4, just after "three", and takes out one of the two neighbouring line feeds,
    // which leaves what a text without the empty line gives. Without line-feed tokens there is
    // nothing to take out.
    if (lineFeeds)
        expectedMixed.removeAt(expectedMixed.indexOf(QStringLiteral("\n"), 4));
    QCOMPARE(perFile[3], expectedMixed);
}

void TestCorpusCreator::crLfAcrossReadBlocks_data()
{
    // The file is read in blocks; with lines of three bytes and three different offsets, one of the
    // cases puts a CR as the last byte of a block and its LF in the next, whatever the block size.
    QTest::addColumn<int>("offset");
    QTest::newRow("offset 0") << 0;
    QTest::newRow("offset 1") << 1;
    QTest::newRow("offset 2") << 2;
}

void TestCorpusCreator::crLfAcrossReadBlocks()
{
    QFETCH(int, offset);
    const int lines = 1200000;
    // The carriage returns lie at byte offset + 1 and then every three bytes, so the three offsets
    // cover all remainders of three. For a block of 65536 bytes, for example, the last byte has
    // position 65535, which divides by three, and offset 2 puts a carriage return there.
    QByteArray content(offset, 'v');
    content.reserve(offset + 3 * lines);
    for (int i = 0; i < lines; ++i)
        content += "w\r\n";
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", true);
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("big.txt"), content)));
    CorpusCreator().create_corpus_table();

    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    const std::vector<CorpusEntry> rows = store.readCorpus(0, HSIZE_UNDEF);
    store.close();
    // Every line gives its word and one line feed token: no CR LF was taken for two line ends.
    QCOMPARE(int(rows.size()), 2 * lines);
    // Rows alternate between a word and a line feed. Were a pair split between two blocks taken
    // for two line ends, an extra line feed would shift every row after it, and the first row out
    // of place is reported with its number.
    for (size_t i = 0; i < rows.size(); ++i) {
        const QByteArray token = HDF5_io::fieldBytes(rows[i].token, kTextWidth);
        // The first word carries the leading letters: with offset 2 it is "vvw". All later words
        // are "w".
        const QByteArray expected =
            i % 2 == 1 ? QByteArray("\n") : (i == 0 && offset > 0 ? QByteArray(offset, 'v') + 'w' : QByteArray("w"));
        if (token != expected)
            QFAIL(qPrintable(QStringLiteral("row %1: \"%2\"").arg(i).arg(QString::fromUtf8(token))));
    }
}

// An empty file is no error and gives no rows, yet it uses up its id. The token of the third file
// must therefore carry 2, or ids would no longer point at the right path in the list.
void TestCorpusCreator::emptyFileKeepsItsId()
{
    const QString a = writeFile(QStringLiteral("a.txt"), "x y");
    const QString empty = writeFile(QStringLiteral("empty.txt"), QByteArray());
    const QString c = writeFile(QStringLiteral("c.txt"), "z");
    Settings::General().setValue("corpusFiles", QStringList{a, empty, c});
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    creator.create_corpus_table();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(storedRows(), (QList<Row>{{0, QStringLiteral("x")}, {0, QStringLiteral("y")}, {2, QStringLiteral("z")}}));
}

void TestCorpusCreator::invalidFileBeforeValidFile()
{
    // The fault is on the second line: the first line's tokens stay, nothing after the fault is read.
    const QString bad = writeFile(QStringLiteral("bad.txt"), "good words\nmore \xff words\nlast line\n");
    const QString good = writeFile(QStringLiteral("good.txt"), "fine");
    Settings::General().setValue("corpusFiles", QStringList{bad, good});
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QSignalSpy progress(&creator, &CorpusCreator::progressSignal);
    creator.create_corpus_table();

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), kEncodingMessage + QLatin1Char('\n') + bad);
    // "more" stands before the bad byte on the second line and is missing here too: a line with a
    // fault gives no tokens at all. The file after it is indexed under its own id.
    QCOMPARE(storedRows(),
             (QList<Row>{{0, QStringLiteral("good")}, {0, QStringLiteral("words")}, {1, QStringLiteral("fine")}}));
    // With two files there are no steps in between, just the start and the end, and the failed
    // file does not keep the end from being reported.
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);
    QCOMPARE(progress.at(1).at(0).toInt(), 100);
}

// Three bad files give one message, not three, with the paths in the order of the setting. The
// names b, a, c are out of alphabetical order, so sorted output would fail.
void TestCorpusCreator::invalidFilesNamedInListOrder()
{
    const QString first = writeFile(QStringLiteral("b.txt"), "\xc3"); // cut short
    const QString ok = writeFile(QStringLiteral("ok.txt"), "ok");
    const QString second = writeFile(QStringLiteral("a.txt"), "x\xed\xa0\x80");             // a surrogate
    const QString pdf = writeFile(QStringLiteral("c.PDF"), "%PDF-1.4\n\xe2\xe3\xcf\xd3\n"); // binary, as PDFs are
    Settings::General().setValue("corpusFiles", QStringList{first, ok, second, pdf});
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    creator.create_corpus_table();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             kEncodingMessage + QLatin1Char('\n') + first + QStringLiteral("; ") + second + QStringLiteral("; ") + pdf);
    // The first bad file and the third in the list fail on their first line and leave nothing. The
    // PDF has a first line of plain ASCII, which is indexed before the second line fails: "pdf",
    // "1" and "4". Its extension has no influence.
    QCOMPARE(storedRows(), (QList<Row>{{1, QStringLiteral("ok")},
                                       {3, QStringLiteral("pdf")},
                                       {3, QStringLiteral("1")},
                                       {3, QStringLiteral("4")}}));
}

void TestCorpusCreator::unreadableFilesNamedAndSkipped()
{
    const QString missing = dir_->filePath(QStringLiteral("gone.txt"));
    // A folder with the name of a text file: the path exists, but it cannot be read as a file.
    const QString folder = dir_->filePath(QStringLiteral("folder.txt"));
    QVERIFY(QDir().mkpath(folder));
    const QString good = writeFile(QStringLiteral("good.txt"), "kept");
    const QString bad = writeFile(QStringLiteral("bad.txt"), "\xff");
    Settings::General().setValue("corpusFiles", QStringList{missing, good, folder, bad});
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QSignalSpy progress(&creator, &CorpusCreator::progressSignal);
    // The run returns false as soon as there is a problem with some file, although the good file's
    // tokens are stored. Callers cannot take false to mean that the store is empty.
    QVERIFY(!creator.create_corpus_table());

    QCOMPARE(storedRows(), (QList<Row>{{1, QStringLiteral("kept")}}));
    // Each problem by its kind, with the paths of its files, in the order of the messages.
    QCOMPARE(creator.problems().size(), 2);
    // Encoding problems come first although the missing file stands first in the list. The
    // problems are grouped by kind, and the list order holds within a kind.
    QCOMPARE(creator.problems().at(0).kind, TaskError::Kind::BadEncoding);
    QCOMPARE(creator.problems().at(0).files, QStringList(bad));
    QCOMPARE(creator.problems().at(1).kind, TaskError::Kind::Unreadable);
    QCOMPARE(creator.problems().at(1).files, (QStringList{missing, folder}));
    // The encoding message keeps its exact text; the files that could not be read are named beside it.
    QCOMPARE(errors.count(), 2);
    // There is one signal per problem, in the same order as problems().
    QCOMPARE(errors.at(0).at(0).toString(), kEncodingMessage + QLatin1Char('\n') + bad);
    const QString unreadable = errors.at(1).at(0).toString();
    QVERIFY2(unreadable.startsWith(QStringLiteral("The following files could not be opened or read:\n")),
             qPrintable(unreadable));
    QVERIFY2(unreadable.contains(missing), qPrintable(unreadable));
    QVERIFY2(unreadable.contains(folder), qPrintable(unreadable));
    QVERIFY(unreadable.indexOf(missing) < unreadable.indexOf(folder));
    QVERIFY(!unreadable.contains(good));
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

void TestCorpusCreator::rejectedPattern()
{
    // An earlier run's tokens must not survive a run whose pattern is rejected.
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("a.txt"), "some words")));
    CorpusCreator().create_corpus_table();
    // Makes sure there were tokens to lose, otherwise the check for an empty table below would
    // prove nothing.
    QCOMPARE(storedRows().size(), 2);

    // The set is never closed, so ICU refuses the pattern when it is compiled, before any file
    // could be searched with it.
    const QString pattern = QStringLiteral("[a-");
    Settings::Controllers().setValue("lineEditTokenDefinition", pattern);
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QSignalSpy progress(&creator, &CorpusCreator::progressSignal);
    creator.create_corpus_table();
    QCOMPARE(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    // The message has to show the pattern in quotation marks, as the user typed it, together with
    // ICU's name for the error.
    QVERIFY2(message.contains(QStringLiteral("\"[a-\"")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("U_REGEX_")), qPrintable(message));
    QVERIFY(storedRows().isEmpty());
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // The tables are there after a rejected pattern as after a good run, so later readers find
    // them, with no tokens in the corpus table.
    QCOMPARE(store.datasetNames(), kIndexTables);
    store.close();
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

// The first row's pattern has one group inside a repetition, and such a group keeps its last
// round: "aaa" gives the single token "a", and "bbb" gives nothing but empty matches. The line "b"
// before the failing one adds no token for the same reason, so file 1 has no rows.
void TestCorpusCreator::patternFailsPartWay_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("stepLimit");
    QTest::addColumn<QByteArray>("failing"); // the second file; the first and the third index well
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QList<Row>>("rows");
    // ICU's backtracking stack runs out on a long line.
    QTest::newRow("stack overflow") << QStringLiteral("(a)*") << IndexingOptions::kDefaultPatternStepLimit
                                    << "b\n" + QByteArray(2000000, 'a') + "\n"
                                    << QStringLiteral("line 2: U_REGEX_STACK_OVERFLOW")
                                    << QList<Row>{{0, "a"}, {2, "a"}};
    // One search that backtracks without end runs out of steps; the line before it is kept.
    QTest::newRow("one search out of steps")
        << QStringLiteral("(?:a|aa)+c|[a-z]+") << 20 << "xy\n" + QByteArray(60, 'a') + "!\n"
        << QStringLiteral("line 2: U_REGEX_TIME_OUT") << QList<Row>{{0, "aaa"}, {0, "bbb"}, {1, "xy"}, {2, "aaa"}};
}

// In the second row the line has 60 letters and no "c". The first alternative can split them into
// ones and twos in a vast number of ways and tries them one after another, so the search runs into
// its limit before the simple second alternative gets its turn.
void TestCorpusCreator::patternFailsPartWay()
{
    // A pattern that compiles but gives up on a line of one file: the file is named with the line
    // and ICU's reason, as an unreadable file is named, and the other files' tokens are kept.
    QFETCH(QString, pattern);
    QFETCH(int, stepLimit);
    QFETCH(QByteArray, failing);
    QFETCH(QString, reason);
    QFETCH(QList<Row>, rows);
    const QString first = writeFile(QStringLiteral("first.txt"), "aaa bbb\n");
    const QString failingPath = writeFile(QStringLiteral("failing.txt"), failing);
    const QString after = writeFile(QStringLiteral("after.txt"), "aaa");
    Settings::General().setValue("corpusFiles", QStringList{first, failingPath, after});
    Settings::Controllers().setValue("lineEditTokenDefinition", pattern);
    // Read after the pattern was set, so that the options take it over. Then one limit is changed,
    // and the run gets the options directly instead of through the settings.
    IndexingOptions options = IndexingOptions::read();
    options.patternStepLimit = stepLimit;
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QSignalSpy progress(&creator, &CorpusCreator::progressSignal);
    QVERIFY(!creator.create_corpus_table(options));
    QCOMPARE(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    QCOMPARE(message, QStringLiteral("The token definition \"%1\" failed on a line of the following files, which "
                                     "were indexed only up to that point:\n%2 (%3)")
                          .arg(pattern, failingPath, reason));
    QCOMPARE(creator.problems().size(), 1);
    // With a single problem, lastError() and the one entry of problems() describe the same
    // failure.
    QCOMPARE(creator.lastError().kind, TaskError::Kind::PatternFailed);
    QCOMPARE(creator.lastError().files, QStringList(failingPath));
    QCOMPARE(storedRows(), rows);
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

void TestCorpusCreator::longLineOfManyTokens_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("stepLimit");
    // Together the searches of the line take far more steps than the limit; each takes less than
    // one. (ICU counts steps in fixed amounts of work, so a search may cross into the next step.)
    QTest::newRow("default pattern, two steps") << QString() << 2;
    QTest::newRow("alternation, two steps")
        << QStringLiteral("(?:a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u|v|w|x|y|z)+") << 2;
    QTest::newRow("lookbehind and word boundary, two steps") << QStringLiteral("(?<=\\s|^)\\b[a-z]+\\b") << 2;
}

void TestCorpusCreator::longLineOfManyTokens()
{
    // The limit bounds each search of the pattern, not the sum of all searches in one line.
    QFETCH(QString, pattern);
    QFETCH(int, stepLimit);
    constexpr int kWords = 50000;
    QByteArray line;
    QList<Row> expected;
    for (int i = 0; i < kWords; ++i) {
        // Two letters made from the counter: 0 gives "aa", 1 gives "ba", 27 gives "bb". There are
        // 676 different words, which repeat, and with the blanks the line is 150000 bytes long.
        const QByteArray word = QByteArray(1, char('a' + i % 26)) + char('a' + (i / 26) % 26);
        line += word + ' ';
        expected << Row{1, QString::fromLatin1(word)};
    }
    const QString before = writeFile(QStringLiteral("before.txt"), "one two");
    const QString longLine = writeFile(QStringLiteral("long.txt"), line);
    Settings::General().setValue("corpusFiles", QStringList{before, longLine});
    // An empty pattern column again means the default from init().
    if (!pattern.isEmpty())
        Settings::Controllers().setValue("lineEditTokenDefinition", pattern);
    IndexingOptions options = IndexingOptions::read();
    options.patternStepLimit = stepLimit;
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QVERIFY(creator.create_corpus_table(options));
    QCOMPARE(errors.count(), 0);
    // Prepending reverses the order, so "two" goes in before "one".
    expected.prepend(Row{0, "two"});
    expected.prepend(Row{0, "one"});
    QCOMPARE(storedRows(), expected);
}

void TestCorpusCreator::lineLimit_data()
{
    // The reader with a limit of 8 bytes per line and blocks of 3 bytes, so that lines cross many
    // blocks: the lines it gives, and where it stops with which reason.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("error");
    // The limit counts the bytes of the text without the line end: eight digits and a line feed
    // still pass. In blocks of three the first line arrives as "123", "456" and "78" with its line
    // feed, so it has to be put together from three reads.
    QTest::newRow("lines up to the limit")
        << QByteArray("12345678\nabc\r\n87654321") << QList<QByteArray>{"12345678\n", "abc\n", "87654321"} << QString();
    // Here a block ends exactly on the carriage return and the next begins with the line feed. The
    // two must become one line feed, and neither may count towards the eight bytes.
    QTest::newRow("CR at the limit") << QByteArray("12345678\r\nx") << QList<QByteArray>{"12345678\n", "x"}
                                     << QString();
    // Nine bytes are one too many. The reader stops there for good: the line after it is short
    // enough and is still not given.
    QTest::newRow("second line one byte too long")
        << QByteArray("ok\n123456789\nnever read\n") << QList<QByteArray>{"ok\n"}
        << QStringLiteral("line 2 is longer than 8 bytes");
    QTest::newRow("last line without end too long")
        << QByteArray("a\nb\n" + QByteArray(40, 'z')) << QList<QByteArray>{"a\n", "b\n"}
        << QStringLiteral("line 3 is longer than 8 bytes");
    // Built from a count and a byte, since a string literal would end at its first NUL. The reader
    // treats NUL as an ordinary byte, and without a line end the limit is what stops it from
    // gathering the whole file.
    QTest::newRow("NUL bytes without a line end")
        << QByteArray(100, '\0') << QList<QByteArray>{} << QStringLiteral("line 1 is longer than 8 bytes");
}

void TestCorpusCreator::lineLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, error);
    QFile file(writeFile(QStringLiteral("lines.txt"), content));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The reader works on the open file by reference, so the file is declared first and outlives
    // it.
    LineReader reader(file, 8, 3);
    QList<QByteArray> got;
    QByteArray line;
    // next() returns false both at the end of the file and at a fault. The calls to failed() and
    // errorString() after the loop tell the two apart.
    while (reader.next(line))
        got << line;
    QCOMPARE(got, lines);
    QCOMPARE(reader.failed(), !error.isEmpty());
    QCOMPARE(reader.errorString(), error);
}

void TestCorpusCreator::tooLongLineMakesFileUnreadable()
{
    // A line over the limit: the file is named as unreadable with the line, its tokens before that
    // line are kept, and the next file is indexed whole.
    const QString longLine = writeFile(QStringLiteral("long.txt"), "one two\n" + QByteArray(64, 'a') + " tail\n");
    const QString after = writeFile(QStringLiteral("after.txt"), "three");
    Settings::General().setValue("corpusFiles", QStringList{longLine, after});
    IndexingOptions options = IndexingOptions::read();
    // The first line has seven bytes and passes. The second is 64 letters and a further word, well
    // over 16, and nothing of it is stored, not even the part that would fit.
    options.lineLimit = 16;
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QVERIFY(!creator.create_corpus_table(options));
    QCOMPARE(creator.problems().size(), 1);
    QCOMPARE(creator.problems().at(0).kind, TaskError::Kind::Unreadable);
    QCOMPARE(creator.problems().at(0).files, QStringList(longLine));
    QCOMPARE(errors.count(), 1);
    // The path is followed by the line and the reason in brackets, where a file that fails to open
    // would have no line to name.
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("The following files could not be opened or read:\n") +
                                                longLine + QStringLiteral(" (line 2 is longer than 16 bytes)"));
    QCOMPARE(storedRows(), (QList<Row>{{0, "one"}, {0, "two"}, {1, "three"}}));
}

void TestCorpusCreator::progress_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("none") << 0 << QList<int>{0, 100};
    // Below ten files there are no steps in between, just 0 and 100.
    QTest::newRow("9 files") << 9 << QList<int>{0, 100};
    QTest::newRow("10 files") << 10 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100};
    QTest::newRow("20 files") << 20 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100};
    // Between the opening 0 and the closing 100 there are thirteen values. Ten of them climb from
    // 10 to 100 and the other three stay at 100: the value is capped, so a progress bar does not
    // run past its end.
    QTest::newRow("25 files") << 25 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100, 100, 100};
}

void TestCorpusCreator::progress()
{
    QFETCH(int, files);
    QFETCH(QList<int>, values);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        // Every third file fails to decode: progress counts failed files as well.
        paths << writeFile(QStringLiteral("f%1.txt").arg(i), i % 3 == 2 ? QByteArray("\xff") : QByteArray("w"));
    }
    Settings::General().setValue("corpusFiles", paths);
    CorpusCreator creator;
    QSignalSpy progress(&creator, &CorpusCreator::progressSignal);
    creator.create_corpus_table();
    // A spy is a list of argument lists, one per signal. The values are compared as a whole, so a
    // missing, repeated or misplaced step fails.
    QList<int> got;
    for (const QList<QVariant> &signal : progress)
        got << signal.at(0).toInt();
    QCOMPARE(got, values);
}

// Fills a store with an old token and the tables of later stages, then clears it. What must remain
// is an empty corpus table and nothing beside it.
void TestCorpusCreator::clearCorpusTable()
{
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Corpus);
        store.writer(StoreTable::Corpus).append(CorpusEntry{0, "old"});
        store.createTable(StoreTable::Grams);
        store.createTable(StoreTable::Results);
        store.createTable(StoreTable::SlotResults);
        // The store is closed, and the object gone at the end of the block, before the creator
        // opens the same file.
        store.close();
    }
    CorpusCreator creator;
    QSignalSpy progress(&creator, &CorpusCreator::progressSignal);
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    creator.clear_corpus_table();
    // Clearing is silent: it reports neither progress nor errors by signal. The return value and
    // lastError() tell how it went.
    QCOMPARE(progress.count(), 0);
    QCOMPARE(errors.count(), 0);
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    // Clearing leaves the corpus table alone, whereas a run leaves all of kIndexTables.
    QCOMPARE(store.datasetNames(), QStringList(QStringLiteral("corpus")));
    QCOMPARE(store.rowCount(StoreTable::Corpus), hsize_t(0));
    store.close();
}

void TestCorpusCreator::clearCorpusTableFailure()
{
    // The folders on the way do not exist, so the store file cannot be created. The cause and the
    // path must both reach the error text.
    const QString path = dir_->filePath(QStringLiteral("missing/folder/h5_db.h5"));
    Settings::General().setValue("h5_db", path);
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    QVERIFY(!creator.clear_corpus_table());
    QCOMPARE(creator.lastError().kind, TaskError::Kind::StoreFailed);
    QVERIFY2(creator.errorString().contains(path), qPrintable(creator.errorString()));
    QVERIFY2(creator.errorString().contains(QStringLiteral("No such file or directory")),
             qPrintable(creator.errorString()));
    QCOMPARE(errors.count(), 0); // the caller decides how to tell
}

// A run removes the gram and result tables already in the store and leaves the full set of index
// tables, not just the corpus table.
void TestCorpusCreator::runLeavesOnlyCorpus()
{
    {
        WorkingStore store(storePath());
        store.open(WorkingStore::Mode::Write);
        store.createTable(StoreTable::Grams);
        store.createTable(StoreTable::Results);
        store.createTable(StoreTable::SlotResults);
        store.close();
    }
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("a.txt"), "w")));
    CorpusCreator().create_corpus_table();
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    QCOMPARE(store.datasetNames(), kIndexTables);
    store.close();
}

void TestCorpusCreator::patternWorkOfTheRun_data()
{
    QTest::addColumn<qint64>("runSteps");
    QTest::addColumn<int>("failingLine"); // 0: none
    // Each line takes the backtracking pattern some tens of steps, far below one search's bound.
    QTest::newRow("the run's work used up") << qint64(100) << 3;
    // With the bound that normal runs use, the same forty lines must all go through.
    QTest::newRow("default bound") << IndexingOptions::kDefaultPatternRunSteps << 0;
}

void TestCorpusCreator::patternWorkOfTheRun()
{
    // Many short lines on which a pattern backtracks a great deal: the whole run's work is bounded,
    // not only each search's. The file is named with the line where the work ran out; what was
    // found before, and the cheap lines after it, are kept.
    QFETCH(qint64, runSteps);
    QFETCH(int, failingLine);
    // Without a "c" the first alternative fails after trying the ways to split the 24 letters into
    // ones and twos, of which there are 75025. Then the second alternative takes all the letters,
    // so a line that is allowed to finish gives one token.
    const QByteArray costly = QByteArray(24, 'a') + "!\n";
    const QString first = writeFile(QStringLiteral("first.txt"), "aaa bbb\n");
    const QString slow = writeFile(QStringLiteral("slow.txt"), costly.repeated(40));
    const QString after = writeFile(QStringLiteral("after.txt"), "ccc");
    Settings::General().setValue("corpusFiles", QStringList{first, slow, after});
    Settings::Controllers().setValue("lineEditTokenDefinition", QStringLiteral("(?:a|aa)+c|[a-z]+"));
    IndexingOptions options = IndexingOptions::read();
    options.patternRunSteps = runSteps;
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    // The run succeeds when the row names no failing line.
    QCOMPARE(creator.create_corpus_table(options), failingLine == 0);
    QList<Row> rows{{0, "aaa"}, {0, "bbb"}};
    for (int line = 1; line < (failingLine == 0 ? 41 : failingLine); ++line)
        rows << Row{1, QString(24, QLatin1Char('a'))};
    rows << Row{2, "ccc"};
    QCOMPARE(storedRows(), rows);
    if (failingLine == 0) {
        QCOMPARE(errors.count(), 0);
        return;
    }
    QCOMPARE(errors.count(), 1);
    QCOMPARE(creator.lastError().kind, TaskError::Kind::PatternFailed);
    QCOMPARE(creator.lastError().files, QStringList(slow));
    // The number of steps is left open because it depends on how ICU counts its work. The line
    // number and the end of the message are fixed.
    const QRegularExpression reason(
        QStringLiteral(
            "\\(line %1: the token definition used up the work allowed for the whole run \\(\\d+ steps\\)\\)$")
            .arg(failingLine));
    QVERIFY2(errors.at(0).at(0).toString().contains(reason), qPrintable(errors.at(0).at(0).toString()));
}

void TestCorpusCreator::tokenPositions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("lineFeeds");
    QTest::addColumn<QStringList>("expected"); // offset:length:line per token

    // Offsets are in bytes from the start of the file, not of the line: "ef" is at 10, after the
    // ten bytes of the first line with its line feed. Lines count from 1.
    QTest::newRow("punctuation and blanks")
        << QByteArray("  Ab, cd.\nef") << false << QStringList{"2:2:1", "6:2:1", "10:2:2"};
    // A line-feed token has length 0 and sits where its line's text ends. Both bytes of CR LF
    // count towards the offsets, so the empty line is at 4 and "cd" at 6. The last token is at 8,
    // the end of the file.
    QTest::newRow("CR LF, an empty line, line-feed tokens")
        << QByteArray("ab\r\n\r\ncd") << true << QStringList{"0:2:1", "2:0:1", "4:0:2", "6:2:3", "8:0:3"};
    QTest::newRow("multi-byte letters") << QByteArray("\xC3\xA9t\xC3\xA9 \xF0\x9D\x90\x80x") << false
                                        << QStringList{"0:5:1", "6:5:1"};
    // Lower-cased, the first letter grows from two bytes to three, so "z" would be at 3 in the
    // changed text. Positions must refer to the file as it is, where "z" is at 2.
    QTest::newRow("a capital I with a dot, longer lower-cased")
        << QByteArray("\xC4\xB0z ab") << false << QStringList{"0:2:1", "2:1:1", "4:2:1"};
}

void TestCorpusCreator::tokenPositions()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, lineFeeds);
    QFETCH(QStringList, expected);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("a.txt"), content)));
    QVERIFY(CorpusCreator().create_corpus_table());
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    const hsize_t rows = store.rowCount(StoreTable::TokenPositions);
    // The two tables run in step: row n of the positions belongs to row n of the corpus, so their
    // lengths must agree.
    QCOMPARE(rows, store.rowCount(StoreTable::Corpus));
    std::vector<TokenPosition> positions(rows);
    store.reader(StoreTable::TokenPositions)->readAt(0, rows, positions.data());
    store.close();
    QStringList got;
    for (const TokenPosition &p : positions)
        got << QStringLiteral("%1:%2:%3").arg(p.offset).arg(p.length).arg(p.line);
    QCOMPARE(got, expected);
}

void TestCorpusCreator::fileStamps()
{
    // One row per file id, an unreadable file's too.
    const QString a = writeFile(QStringLiteral("a.txt"), "some words");
    const QString missing = dir_->filePath(QStringLiteral("missing.txt"));
    Settings::General().setValue("corpusFiles", QStringList{a, missing});
    CorpusCreator().create_corpus_table();
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    std::vector<FileStamp> stamps(store.rowCount(StoreTable::FileStamps));
    // Checked before the read below, which writes two rows into this vector whatever its size.
    QCOMPARE(stamps.size(), std::size_t(2));
    store.reader(StoreTable::FileStamps)->readAt(0, 2, stamps.data());
    store.close();
    // The text has ten bytes. A file that could not be read keeps its row with size -1, so that
    // the row number still equals the file id.
    QCOMPARE(stamps[0].size, qint64(10));
    QCOMPARE(stamps[0].modified, QFileInfo(a).lastModified().toMSecsSinceEpoch());
    QCOMPARE(stamps[1].size, qint64(-1));
}

namespace {

// A token table in memory as plain values, to compare two loads.
struct LoadedTokens
{
    std::vector<std::string> tokens;
    std::vector<qint32> files;
    std::vector<quint32> ids;
    bool operator==(const LoadedTokens &other) const
    {
        return tokens == other.tokens && files == other.files && ids == other.ids;
    }
};

// Loads through CorpusTokens and copies the result into plain vectors, one entry per row. The text
// is looked up by the row's id, so a wrong id shows up as a wrong text as well.
LoadedTokens loadTokens(WorkingStore &store)
{
    CorpusTokens loaded;
    loaded.load(store, store.rowCount(StoreTable::Corpus));
    LoadedTokens out;
    for (std::size_t row = 0; row < loaded.size(); ++row) {
        out.tokens.push_back(loaded.text(loaded.ids()[row]));
        out.files.push_back(loaded.fileId(row));
        out.ids.push_back(loaded.ids()[row]);
    }
    return out;
}

} // namespace

void TestCorpusCreator::compactTokens_data()
{
    // How the compact copy is spoilt before the load; every case must load the tokens of the texts.
    QTest::addColumn<QString>("damage");
    QTest::newRow("whole copy") << QString();
    QTest::newRow("copy removed") << QStringLiteral("remove");
    QTest::newRow("ids cut short") << QStringLiteral("short ids");
    QTest::newRow("a type given twice") << QStringLiteral("repeated type");
    QTest::newRow("an id past the types") << QStringLiteral("stray id");
}

void TestCorpusCreator::compactTokens()
{
    // The indexer writes the tokens a second time as ids of their distinct strings; loading them
    // gives exactly what the texts give, and a copy that does not fit the texts is not used.
    QFETCH(QString, damage);
    Settings::Controllers().setValue("checkBoxLinebreakTokens", true);
    Settings::General().setValue("corpusFiles",
                                 QStringList{writeFile(QStringLiteral("a.txt"), "The cat, the Cat\nσοφός λόγος"),
                                             writeFile(QStringLiteral("b.txt"), ""),
                                             writeFile(QStringLiteral("c.txt"), "cat the end")});
    QVERIFY(CorpusCreator().create_corpus_table());
    WorkingStore store(storePath());
    // The append mode lets the test read what the run stored and then change it in place.
    store.open(WorkingStore::Mode::Append);
    const hsize_t rows = store.rowCount(StoreTable::Corpus);
    QCOMPARE(store.rowCount(StoreTable::TokenIds), rows);
    std::vector<CorpusEntry> texts(rows);
    store.reader(StoreTable::Corpus)->readAt(0, rows, texts.data());
    LoadedTokens expected;
    // The expected ids are worked out from the texts alone: a string gets the next free number
    // when it first appears. Here "the" is 0, "cat" 1, the two Greek words 2 and 3, and "end" 4,
    // so the last file reads 1, 0, 4.
    std::map<std::string, quint32> firstSeen;
    for (const CorpusEntry &entry : texts) {
        const std::string token(entry.token, std::size_t(HDF5_io::fieldLength(entry.token, kTextWidth)));
        expected.tokens.push_back(token);
        expected.files.push_back(entry.file_id);
        // emplace() leaves a known token with its old number. For a new one the size is taken
        // before the insertion, which makes it the next number.
        expected.ids.push_back(firstSeen.emplace(token, quint32(firstSeen.size())).first->second);
    }
    // The empty second file holds id 1, so the last token must belong to 2.
    QCOMPARE(expected.files.back(), 2);
    std::vector<TokenId> ids(rows);
    store.reader(StoreTable::TokenIds)->readAt(0, rows, ids.data());
    if (damage == QLatin1String("short ids"))
        ids.pop_back();
    // The text has five different tokens, with ids 0 to 4, so 1000 points past the end of the type
    // table.
    if (damage == QLatin1String("stray id"))
        ids.back().type = 1000;
    // Adds a second entry for a text that is already there, so that one token would have two ids.
    if (damage == QLatin1String("repeated type"))
        store.writer(StoreTable::TokenTypes).append(TokenType{"the"});
    store.flush(StoreTable::TokenTypes);
    store.createTable(StoreTable::TokenIds);
    for (const TokenId &id : ids)
        store.writer(StoreTable::TokenIds).append(id);
    store.flush(StoreTable::TokenIds);
    // Leaves the ids in place without the strings they refer to.
    if (damage == QLatin1String("remove"))
        store.removeTable(StoreTable::TokenTypes);
    // The same result is expected whatever was damaged: it comes from the texts, which none of the
    // cases touches.
    QVERIFY(loadTokens(store) == expected);
    store.close();
}

namespace {

// Splits at blanks, so a table row can list its tokens in one string. Such a list cannot hold a
// token that contains a blank.
QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Unlike the default from init(), this pattern takes in combining marks. That keeps vowel signs
// and diacritics inside their words.
const QString kLettersMarks = QStringLiteral("[\\p{Letter}\\p{Mark}\\p{Number}]+");
// An apostrophe or hyphen counts when letters, marks or numbers stand on both sides of it:
// "well-known" is one token, while a mark at the end of a word is left off. The hyphen is last in
// its set and so stands for itself.
const QString kInnerPunctuation =
    QStringLiteral("[\\p{Letter}\\p{Mark}\\p{Number}]+(?:['\u2019-][\\p{Letter}\\p{Mark}\\p{Number}]+)*");

} // namespace

void TestCorpusCreator::scripts_data()
{
    // One line, lower-cased, and its tokens by the word boundaries, by letters, marks and numbers,
    // and by those with inner apostrophes and hyphens.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("byWords");
    QTest::addColumn<QStringList>("byMarks");
    QTest::addColumn<QStringList>("byInner");

    // There are no blanks between the words, so a pattern over letters can do no better than the
    // whole run. The word boundaries divide it with the help of a dictionary. The full stop
    // belongs to no token.
    QTest::newRow("Chinese") << QByteArray("我们今天去北京大学看朋友。") << words("我们 今天 去 北京 大学 看 朋友")
                             << words("我们今天去北京大学看朋友") << words("我们今天去北京大学看朋友");
    QTest::newRow("Japanese") << QByteArray("私は東京で日本語を勉強しています。")
                              << words("私 は 東京 で 日本語 を 勉強 し てい ます")
                              << words("私は東京で日本語を勉強しています") << words("私は東京で日本語を勉強しています");
    QTest::newRow("Thai") << QByteArray("ฉันชอบกินข้าวมาก") << words("ฉัน ชอบ กิน ข้าว มาก") << words("ฉันชอบกินข้าวมาก")
                          << words("ฉันชอบกินข้าวมาก");
    QTest::newRow("Khmer") << QByteArray("ខ្ញុំស្រឡាញ់អ្នក") << words("ខ្ញុំ ស្រឡាញ់ អ្នក") << words("ខ្ញុំស្រឡាញ់អ្នក")
                           << words("ខ្ញុំស្រឡាញ់អ្នក");
    // Blanks part the words here, so all three ways agree, provided that the vowel signs count as
    // part of the word.
    QTest::newRow("Hindi") << QByteArray("मैं हिंदी बोलता हूँ।") << words("मैं हिंदी बोलता हूँ") << words("मैं हिंदी बोलता हूँ")
                           << words("मैं हिंदी बोलता हूँ");
    QTest::newRow("Arabic with diacritics") << QByteArray("كَتَبَ الوَلَدُ الدَّرْسَ.") << words("كَتَبَ الوَلَدُ الدَّرْسَ")
                                            << words("كَتَبَ الوَلَدُ الدَّرْسَ") << words("كَتَبَ الوَلَدُ الدَّرْسَ");
    // The three ways part company here. Word boundaries keep the apostrophe and split at the
    // hyphen, plain letters split at both, and the third pattern keeps both.
    QTest::newRow("English contractions and hyphens")
        << QByteArray("Isn't it a well-known fact? Don\xe2\x80\x99t stop.")
        << words("isn't it a well known fact don\u2019t stop") << words("isn t it a well known fact don t stop")
        << words("isn't it a well-known fact don\u2019t stop");
    QTest::newRow("mixed scripts") << QByteArray("Hello 世界 42 ภาษาไทย test") << words("hello 世界 42 ภาษา ไทย test")
                                   << words("hello 世界 42 ภาษาไทย test") << words("hello 世界 42 ภาษาไทย test");
    // The word rules keep points and commas between digits and part a number from the ideograph
    // after it. The patterns do the opposite: they split at the point, and number and ideograph
    // stay together because both are in the set.
    QTest::newRow("numbers with inner points")
        << QByteArray("3.14 and 1,000 items in 2024年") << words("3.14 and 1,000 items in 2024 年")
        << words("3 14 and 1 000 items in 2024年") << words("3 14 and 1 000 items in 2024年");
    // Javanese has no dictionary in ICU: its rules alone keep the run of letters together.
    QTest::newRow("script without a dictionary") << QByteArray("\xea\xa6\x97\xea\xa6\xae \xea\xa6\x97\xea\xa6\xae")
                                                 << words("ꦗꦮ ꦗꦮ") << words("ꦗꦮ ꦗꦮ") << words("ꦗꦮ ꦗꦮ");
}

// Indexes one file three times into the same store. Each run has to replace the tokens of the run
// before, or the later comparisons would find them as well.
void TestCorpusCreator::scripts()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, byWords);
    QFETCH(QStringList, byMarks);
    QFETCH(QStringList, byInner);
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("one.txt"), content)));

    IndexingOptions options = IndexingOptions::read();
    options.wordBoundaries = true;
    options.pattern.clear(); // not used: an empty pattern would be refused
    QVERIFY(CorpusCreator().create_corpus_table(options));
    QCOMPARE(storedTokens(), byWords);

    // Switched off again first, since the pattern plays no part while word boundaries are on.
    options.wordBoundaries = false;
    options.pattern = kLettersMarks;
    QVERIFY(CorpusCreator().create_corpus_table(options));
    QCOMPARE(storedTokens(), byMarks);

    options.pattern = kInnerPunctuation;
    QVERIFY(CorpusCreator().create_corpus_table(options));
    QCOMPARE(storedTokens(), byInner);
}

void TestCorpusCreator::wordBoundaryOptions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("lineFeeds");
    QTest::addColumn<int>("numbers"); // 0 as they are, 1 each digit, 2 each run of digits
    QTest::addColumn<QStringList>("tokens");

    const QString lf = QStringLiteral("\n");
    // Lower-casing comes first: the dot of a capital I is a combining mark inside the word.
    QTest::newRow("Izmir with capital dotted I")
        << QByteArray("\xc4\xb0zmir") << true << false << 0 << QStringList{QStringLiteral("i\u0307zmir")};
    // The sigma forms come out as in tokens_data(): lower-casing is the same step for both ways of
    // finding words.
    QTest::newRow("final sigma") << QByteArray("\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\xa3\xce\x91") << true << false
                                 << 0
                                 << QStringList{QStringLiteral("\u03bf\u03b4\u03bf\u03c2"),
                                                QStringLiteral("\u03c3\u03b1")};
    QTest::newRow("case-sensitive keeps capitals") << QByteArray("ABC \xe5\x8c\x97\xe4\xba\xac") << false << false << 0
                                                   << QStringList{QStringLiteral("ABC"), QStringLiteral("北京")};
    // Digits are replaced in the words the rules found: "2024" is a word of its own beside "年".
    QTest::newRow("each number") << QByteArray("abc123 3.14 2024年") << true << false << 2
                                 << QStringList{QStringLiteral("abc#"), QStringLiteral("#.#"), QStringLiteral("#"),
                                                QStringLiteral("年")};
    QTest::newRow("each digit") << QByteArray("abc123 2024年") << true << false << 1
                                << QStringList{QStringLiteral("abc###"), QStringLiteral("####"), QStringLiteral("年")};
    // Words without blanks and line-feed tokens together: the empty line and the unended last line
    // each give their line feed, as with the pattern.
    QTest::newRow("line-feed tokens")
        << QByteArray("北京大学\n\n朋友") << true << true << 0
        << QStringList{QStringLiteral("北京"), QStringLiteral("大学"), lf, lf, QStringLiteral("朋友"), lf};
    QTest::newRow("130-letter word cut at 128 bytes")
        << QByteArray(130, 'a') << true << false << 0 << QStringList{QString(128, QLatin1Char('a'))};
    // The rules also find pieces between words, such as blanks and punctuation. They are not
    // stored, and a file of nothing else is no error.
    QTest::newRow("only punctuation") << QByteArray("... !? \xe3\x80\x82") << true << false << 0 << QStringList();
}

void TestCorpusCreator::wordBoundaryOptions()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, lineFeeds);
    QFETCH(int, numbers);
    QFETCH(QStringList, tokens);
    // Goes through the setting rather than the options, so this test also covers how the setting
    // is read.
    Settings::Controllers().setValue("checkBoxWordBoundaries", true);
    Settings::Controllers().setValue("radioButtonCaseInsens", caseInsensitive);
    Settings::Controllers().setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    Settings::Controllers().setValue("radioButtonNumRepEachDigit", numbers == 1);
    Settings::Controllers().setValue("radioButtonNumRepNum", numbers == 2);
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("one.txt"), content)));
    CorpusCreator creator;
    QSignalSpy errors(&creator, &CorpusCreator::fileReadingError);
    const bool indexed = creator.create_corpus_table();
    // init() does not reset this key, so it is switched off here, before the first check that
    // could leave the function. Left on, it would change the tests that follow.
    Settings::Controllers().setValue("checkBoxWordBoundaries", false);
    QVERIFY(indexed);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(storedTokens(), tokens);
}

void TestCorpusCreator::wordBoundaryPositions()
{
    // A word's position is its place in the original bytes, so that a concordance shows the text.
    Settings::General().setValue(
        "corpusFiles", QStringList(writeFile(QStringLiteral("a.txt"), "\xc4\xb0zmir, \xe5\x8c\x97\xe4\xba\xac"
                                                                      "\xe5\xa4\xa7\xe5\xad\xa6\n\xe6\x9c\x8b")));
    IndexingOptions options = IndexingOptions::read();
    options.wordBoundaries = true;
    QVERIFY(CorpusCreator().create_corpus_table(options));
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    const hsize_t rows = store.rowCount(StoreTable::TokenPositions);
    std::vector<TokenPosition> positions(rows);
    store.reader(StoreTable::TokenPositions)->readAt(0, rows, positions.data());
    store.close();
    QStringList got;
    for (const TokenPosition &p : positions)
        got << QStringLiteral("%1:%2:%3").arg(p.offset).arg(p.length).arg(p.line);
    QCOMPARE(got, (QStringList{"0:6:1", "8:6:1", "14:6:1", "21:3:2"}));
}

void TestCorpusCreator::longLineWithoutSpace_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QStringList>("words"); // of one unit
    QTest::newRow("Chinese") << QByteArray("我们今天去北京大学看朋友") << words("我们 今天 去 北京 大学 看 朋友");
    QTest::newRow("Thai") << QByteArray("ฉันชอบกินข้าวมาก") << words("ฉัน ชอบ กิน ข้าว มาก");
}

void TestCorpusCreator::longLineWithoutSpace()
{
    // A line of a megabyte without a space is one run of the rules and dictionaries, found whole.
    QFETCH(QByteArray, unit);
    QFETCH(QStringList, words);
    // Whole units up to one megabyte. The Chinese unit has 36 bytes, which gives 29127 repeats
    // and, with seven words each, 203889 tokens.
    const int repeats = (1 << 20) / unit.size();
    const QString path = writeFile(QStringLiteral("long.txt"), unit.repeated(repeats));
    Settings::General().setValue("corpusFiles", QStringList(path));
    IndexingOptions options = IndexingOptions::read();
    options.wordBoundaries = true;
    QVERIFY(CorpusCreator().create_corpus_table(options));
    const QStringList tokens = storedTokens();
    // The count would be off if the line were cut into pieces inside a word, or if words ran
    // together where two units meet. The first and last units are then compared word by word.
    QCOMPARE(tokens.size(), repeats * words.size());
    QCOMPARE(tokens.mid(0, words.size()), words);
    QCOMPARE(tokens.mid(tokens.size() - words.size()), words);
}

void TestCorpusCreator::wordBoundariesStop()
{
    // A stop during a long line ends the run as with the pattern: nothing left half-built.
    QByteArray line;
    for (int i = 0; i < 20000; ++i)
        line += "ab ";
    Settings::General().setValue("corpusFiles", QStringList(writeFile(QStringLiteral("a.txt"), line)));
    IndexingOptions options = IndexingOptions::read();
    options.wordBoundaries = true;
    StopFlag flag;
    // The scope makes the flag the current one for the code called below and lasts until the end
    // of the test.
    const StopFlag::Scope scope(&flag);
    flag.requestAfter(3); // past the line's own check, inside its words
    CorpusCreator creator;
    QVERIFY(!creator.create_corpus_table(options));
    QCOMPARE(creator.lastError().kind, TaskError::Kind::Stopped);
    // Shows that the run did reach the point where the stop was due, rather than failing for
    // another reason.
    QVERIFY(flag.requested());
    // The words found before the stop are not stored either.
    QCOMPARE(storedRows(), QList<Row>());
}

void TestCorpusCreator::filesOnTwoThreads()
{
    // Files are searched on two threads, a file each in turn, and stored in the order of the list:
    // files of several batches of tokens, a fault part-way, a missing and an empty file, and tokens
    // that misfit in a later file on either thread; the first misfit named is the first file's.
    Settings::Controllers().setValue("lineEditTokenDefinition", QStringLiteral("<[^>]*>|\\S+"));
    // Both lists are filled by the helper below as it writes the files, so the expected rows come
    // from the same loop as the bytes.
    QList<Row> expected;
    QStringList positions;
    // Writes a file of opening tokens, numbered words and a tail, and notes the expected rows and
    // places. The tail is not noted: whoever passes one adds its tokens by hand. The id has to be
    // the file's place in the list below.
    const auto file = [&](int id, const QString &name, const QByteArrayList &head, int words, const QByteArray &tail) {
        QByteArray bytes = head.join(' ') + (head.isEmpty() ? "" : " ");
        for (const QByteArray &token : head)
            expected << Row{id, QString::fromUtf8(token)};
        for (int i = 0; i < words; ++i) {
            const QByteArray word = 'w' + QByteArray::number(id) + '_' + QByteArray::number(i);
            positions << QStringLiteral("%1:%2:%3:%4").arg(id).arg(bytes.size()).arg(word.size()).arg(i / 10 + 1);
            bytes += word + (i % 10 == 9 ? '\n' : ' ');
            expected << Row{id, QString::fromUtf8(word)};
        }
        return writeFile(name, bytes + tail);
    };
    // A braced list is evaluated from left to right, so the helper calls fill the expected rows in
    // file order. The word counts 9000 and 17000 are multiples of ten, so those tails begin on a
    // new line, and the bad byte spoils no line of words.
    const QStringList files{file(0, QStringLiteral("big.txt"), {}, 20000, QByteArray()),
                            file(1, QStringLiteral("misfits.txt"), {}, 9000, "<first one> *\n"),
                            file(2, QStringLiteral("fault.txt"), {"<second one>", "*"}, 17000, "\xff\nnever read\n"),
                            dir_->filePath(QStringLiteral("missing.txt")),
                            writeFile(QStringLiteral("empty.txt"), QByteArray()),
                            file(5, QStringLiteral("last.txt"), {}, 3, QByteArray())};
    // The misfits of file 1 come after its words (file 2, on the other thread, has its own first).
    expected.insert(20000 + 9000, Row{1, QStringLiteral("<first one>")});
    // The pattern takes everything between angle brackets as one token, blank included, so the
    // tail gives two rows. They go in at 29000 and 29001, after the words of files 0 and 1.
    expected.insert(20000 + 9000 + 1, Row{1, QStringLiteral("*")});
    Settings::General().setValue("corpusFiles", files);
    CorpusCreator creator;
    QSignalSpy warnings(&creator, &CorpusCreator::tokenPatternWarning);
    QVERIFY(!creator.create_corpus_table());
    QCOMPARE(storedRows(), expected);
    QCOMPARE(creator.problems().size(), 2);
    // The encoding fault comes before the missing file, each as a problem of its own. The empty
    // file is in neither.
    QCOMPARE(creator.problems().at(0).files, QStringList(files.at(2)));
    QCOMPARE(creator.problems().at(1).files, QStringList(files.at(3)));
    QCOMPARE(warnings.count(), 1);
    const QString warning = warnings.at(0).at(0).toString();
    // One warning covers the whole run. Its counts add up files 1 and 2, but the example must come
    // from file 1, even if the thread with file 2 meets its own misfit sooner.
    QVERIFY2(warning.contains(QStringLiteral("(2 tokens, the first \"<first one>\")")), qPrintable(warning));
    QVERIFY2(warning.contains(QStringLiteral("(2 times)")), qPrintable(warning));

    // Each word at its place in its file, and one stamp per file.
    WorkingStore store(storePath());
    store.open(WorkingStore::Mode::ReadOnly);
    const hsize_t rows = store.rowCount(StoreTable::TokenPositions);
    std::vector<TokenPosition> stored(rows);
    store.reader(StoreTable::TokenPositions)->readAt(0, rows, stored.data());
    // One stamp for each path in the list, the missing and the empty file included.
    QCOMPARE(store.rowCount(StoreTable::FileStamps), hsize_t(files.size()));
    store.close();
    QStringList got;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // The rows were compared above, so row i of the expected list also tells which token
        // position i belongs to. The misfits begin with other characters and are left out, as the
        // helper noted no places for them.
        if (expected.at(int(i)).token.startsWith(QLatin1Char('w')))
            got << QStringLiteral("%1:%2:%3:%4")
                       .arg(expected.at(int(i)).fileId)
                       .arg(stored[i].offset)
                       .arg(stored[i].length)
                       .arg(stored[i].line);
    }
    QCOMPARE(got, positions);
}

// The test needs an event loop object but no windows, so it runs without a display. The moc output
// is included below because the class with its slots is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCorpusCreator)
#include "tst_corpuscreator.moc"
