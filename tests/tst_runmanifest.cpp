// The run manifest of quorvel-batch --manifest: its keys, the run options, the corpus size without
// line-end tokens, the frame counts and each corpus file's size, tokens and SHA-256; a manifest that
// cannot be written.
#include "helpers/RunManifest.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <unicode/uvernum.h>

#include <unistd.h>

namespace {

// Three files, one empty: "One two three\nfour five\n", "", "six 7 seven\n".
struct CorpusFile
{
    // File name below the corpus folder; init() creates the file there and batchManifest() builds
    // the expected path from it.
    const char *name;
    // Measured with qstrlen for the expected file size, so it must hold no NUL character: a.txt
    // comes to 24 bytes, b.txt to 0 and c.txt to 12.
    const char *text;
    qint64 tokens;
    // Hash of the bytes of text in lower-case hex. A change to text needs a new hash and, where
    // words change, new token and frame counts too.
    const char *sha256;
};
// The order matters: batchManifest() compares entry i of the manifest's files with element i here.
// The token counts add up to 5 + 0 + 3 = 8, the corpus size expected in each of its rows.
const CorpusFile kCorpus[] = {
    {"a.txt", "One two three\nfour five\n", 5, "2472196bb49331d32084c627e6e526cdd575a4ac3a12e3341f419d5a96139818"},
    {"b.txt", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"c.txt", "six 7 seven\n", 3, "48b8bcb5cd2c0ff32011be431ac41be3cb6d14a7b01c84b7da5eeb7576909db9"},
};

// Returns an empty object when the text is not JSON, or is JSON but not an object, so a comparison
// with real values fails later; the warning tells why. QVERIFY does not fit here, since it returns
// without a value from the function that holds it.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", qPrintable(error.errorString()));
    return document.object();
}

// The options of a run's output that a manifest records, as a plain run has them, with changes.
QJsonObject withOutputOptions(QJsonObject options, const QJsonObject &changed = QJsonObject())
{
    // JSON null stands for a mode that is not in use, so these keys are expected in the manifest
    // even then.
    const QJsonObject plain{{"format", "tsv"}, {"breakdown", QJsonValue::Null}, {"concordance", QJsonValue::Null},
                            {"share", "1/1"},  {"part_output", false},          {"merge_parts", false}};
    for (auto it = plain.begin(); it != plain.end(); ++it)
        options.insert(it.key(), it.value());
    // Comes after the plain values because insert() replaces the value of a key already there:
    // {"format": "csv"} turns tsv into csv, while a key the plain set lacks, such as context or
    // icu_version, is added.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        options.insert(it.key(), it.value());
    return options;
}

} // namespace

// Qt Test runs each test function once per row of its _data function, with init() before and
// cleanup() after every row, so each row starts with a new folder and corpus.
class TestRunManifest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batchManifest_data();
    void batchManifest();
    void unwritableManifest_data();
    void unwritableManifest();
    void failedRunManifest_data();
    void failedRunManifest();
    void cutWorkbookManifest_data();
    void cutWorkbookManifest();
    void manifestNeverTheOutput_data();
    void manifestNeverTheOutput();

private:
    // Hands back the exit status, standard output and standard error that the tests compare. The
    // program's path is a macro that the build must define as a string literal.
    ProgramRun batch(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment())
    {
        return runProgram(QStringLiteral(QUORVEL_BATCH_PATH), args, env);
    }

    // Held by pointer so that init() can make a new folder for every row and cleanup() can drop
    // it.
    std::unique_ptr<TestFolder> dir_;
    // Path of the folder given to the program as its corpus. Manifests and results are written
    // beside it, so they do not become corpus files.
    QString corpus_;
};

// A check that fails in here makes Qt Test skip the test function for that row, so the tests can
// rely on the folder and its three files.
void TestRunManifest::init()
{
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    corpus_ = dir_->filePath("corpus");
    QVERIFY(QDir().mkpath(corpus_));
    for (const CorpusFile &file : kCorpus)
        QVERIFY(TestFiles::write(corpus_ + '/' + file.name, file.text));
}

void TestRunManifest::cleanup()
{
    dir_.reset();
}

void TestRunManifest::batchManifest_data()
{
    QTest::addColumn<QStringList>("args");
    // The corpus and frame options expected, as JSON; batchManifest() adds the output options
    // before it compares.
    QTest::addColumn<QByteArray>("options");
    // In the row that changes every option, lengths 2 to 3 without crossing line ends give five
    // bigrams (One two, two three, four five, six 7, 7 seven) and two trigrams (One two three, six
    // 7 seven), hence 7.
    QTest::addColumn<qint64>("frameTypes");  // -1: not checked
    QTest::addColumn<qint64>("frameTokens"); // -1: not checked
    QTest::addColumn<QByteArray>("output");  // the output options that differ from a plain run's
    // A raw string, so the doubled backslashes reach the JSON parser, which reads each pair as one
    // backslash of the pattern.
    const QByteArray defaults = R"({"min_length": 3, "max_length": 3, "open_slots": 0,
                                   "inner_slots": false, "linebreak_crossing": true, "case_sensitive": false,
                                   "numbers": "leave", "number_replacement": "#",
                                   "token_pattern": "[\\p{Letter}\\p{Number}]+", "min_freq": 1, "min_range": 1,
                                   "sort": "freq", "limit": "all", "extra_measures": false})";
    // The trigrams are one two three, two three four, three four five and six 7 seven, each once:
    // 4 types and 4 tokens. None spans two files; 8 tokens in one sequence would give 6.
    QTest::newRow("defaults") << QStringList() << defaults << qint64(4) << qint64(4) << QByteArray("{}");
    // The manifest is expected to hold the query trimmed, with single spaces and in lower case,
    // not as typed. Both frame counts are 0 for a concordance.
    QTest::newRow("concordance in CSV, the query as the corpus is")
        << QStringList{"--concordance", "  ONE  two three ", "--context", "5", "--format", "csv"} << defaults
        << qint64(0) << qint64(0) << QByteArray(R"({"concordance": "one two three", "context": 5, "format": "csv"})");
    // The output is still named out.tsv here: the format recorded follows --format, not the file's
    // ending.
    QTest::newRow("break-down in a workbook")
        << QStringList{"--open-slots", "1", "--breakdown", "one * three", "--format", "xlsx", "--sort", "freq"}
        << QByteArray(R"({"min_length": 3, "max_length": 3, "open_slots": 1,
                                   "inner_slots": false, "linebreak_crossing": true, "case_sensitive": false,
                                   "numbers": "leave", "number_replacement": "#",
                                   "token_pattern": "[\\p{Letter}\\p{Number}]+", "min_freq": 1, "min_range": 1,
                                   "sort": "freq", "limit": "all", "extra_measures": false})")
        << qint64(-1) << qint64(-1) << QByteArray(R"({"breakdown": "one * three", "format": "xlsx"})");
    // A share alters neither the corpus size nor the file list: batchManifest() still expects 8
    // tokens and all three files.
    QTest::newRow("a share") << QStringList{"--share", "2/3"} << defaults << qint64(-1) << qint64(-1)
                             << QByteArray(R"({"share": "2/3"})");
    // The words of the word-boundary rules go with the version of ICU that found them.
    QTest::newRow("word boundaries") << QStringList{"--word-boundaries"} << defaults << qint64(4) << qint64(4)
                                     << QByteArray(R"({"tokenisation": "word boundaries", "icu_version": ")" +
                                                   QByteArray(U_ICU_VERSION) + R"("})");
    // Line-end tokens are stored for this run; the corpus size leaves them out all the same.
    QTest::newRow("every option changed") << QStringList{"--min-length",
                                                         "2",
                                                         "--no-linebreak-crossing",
                                                         "--case-sensitive",
                                                         "--numbers",
                                                         "runs",
                                                         "--sort",
                                                         "alphabetical",
                                                         "--limit",
                                                         "5",
                                                         "--min-freq",
                                                         "1",
                                                         "--min-range",
                                                         "1",
                                                         "--token-pattern",
                                                         "\\w+"}
                                          << QByteArray(R"({"min_length": 2, "max_length": 3, "open_slots": 0,
             "inner_slots": false, "linebreak_crossing": false, "case_sensitive": true,
             "numbers": "runs", "number_replacement": "#", "token_pattern": "\\w+", "min_freq": 1,
             "min_range": 1, "sort": "alphabetical", "limit": "5", "extra_measures": false})")
                                          << qint64(7) << qint64(7) << QByteArray("{}");
    // Each frame with an open slot occurs once here, so no slot varies and none is kept.
    QTest::newRow("open slots, inner, filters")
        << QStringList{"--max-length", "4", "--open-slots", "1",     "--inner-slots", "--min-freq", "2",
                       "--min-range",  "3", "--numbers",    "digits"}
        << QByteArray(R"({"min_length": 3, "max_length": 4, "open_slots": 1,
             "inner_slots": true, "linebreak_crossing": true, "case_sensitive": false,
             "numbers": "digits", "number_replacement": "#",
             "token_pattern": "[\\p{Letter}\\p{Number}]+", "min_freq": 2, "min_range": 3,
             "sort": "freq", "limit": "all", "extra_measures": false})")
        << qint64(0) << qint64(0) << QByteArray("{}");
}

void TestRunManifest::batchManifest()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, options);
    QFETCH(qint64, frameTypes);
    QFETCH(qint64, frameTokens);
    QFETCH(QByteArray, output);
    const QString path = dir_->filePath("run.json");
    // One second of slack: a run at 12:00:00.700 whose stamp has whole seconds writes 12:00:00,
    // which would lie before an exact starting time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ProgramRun run =
        batch(args + QStringList{"--quiet", "--output", dir_->filePath("out.tsv"), "--manifest", path, corpus_});
    QVERIFY2(run.status == 0, run.err.constData());
    // With --quiet, a successful run must write nothing at all to standard error.
    QCOMPARE(run.err, QByteArray());

    const QJsonObject manifest = parse(TestFiles::read(path));
    QStringList keys = manifest.keys();
    keys.sort();
    // Kept in alphabetical order to match the sorted keys. The list is exact, so a complete run
    // must not carry failure, exit_status or rows_written.
    QStringList expectedKeys{"corpus_tokens", "created", "files",   "frame_tokens",
                             "frame_types",   "options", "program", "version"};
    // Sorts before corpus_tokens, so the front is its place in the ordered list.
    if (args.contains("--concordance"))
        expectedKeys.insert(0, "concordance_lines");
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(manifest.value("program").toString(), QStringLiteral("quorvel-batch"));
    QCOMPARE(manifest.value("version").toString(), QStringLiteral(QUORVEL_VERSION));
    const QString created = manifest.value("created").toString();
    const QDateTime at = QDateTime::fromString(created, Qt::ISODate);
    QVERIFY2(created.endsWith('Z') && at >= before && at <= QDateTime::currentDateTimeUtc(), qPrintable(created));
    QCOMPARE(manifest.value("options").toObject(), withOutputOptions(parse(options), parse(output)));
    // Read as a 64-bit number by way of QVariant, since QJsonValue::toInt() gives 0 for a value
    // beyond the range of int.
    QCOMPARE(manifest.value("corpus_tokens").toVariant().toLongLong(), qint64(8));
    if (frameTypes >= 0)
        QCOMPARE(manifest.value("frame_types").toVariant().toLongLong(), frameTypes);
    if (frameTokens >= 0)
        QCOMPARE(manifest.value("frame_tokens").toVariant().toLongLong(), frameTokens);
    // The query matches once, at the capitalised start of a.txt, as case is ignored in that row.
    if (args.contains("--concordance"))
        QCOMPARE(manifest.value("concordance_lines").toInt(), 1);

    const QJsonArray files = manifest.value("files").toArray();
    // Also keeps the index into kCorpus in range, because a failed QCOMPARE leaves the function.
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < files.size(); ++i) {
        const CorpusFile &expected = kCorpus[i];
        const QString file = corpus_ + '/' + expected.name;
        const QJsonObject entry = files.at(i).toObject();
        // The manifest names files by canonical path, so links on the way to the test folder have
        // to be resolved on this side too.
        QCOMPARE(entry.value("path").toString(), QFileInfo(file).canonicalFilePath());
        QCOMPARE(entry.value("size").toVariant().toLongLong(), qint64(qstrlen(expected.text)));
        QCOMPARE(entry.value("tokens").toVariant().toLongLong(), expected.tokens);
        QCOMPARE(entry.value("sha256").toString(), QString::fromLatin1(expected.sha256));
    }
}

void TestRunManifest::unwritableManifest_data()
{
    QTest::addColumn<QString>("manifest"); // below the test's folder
    // The missing parent folder is not created for the manifest; it counts as a failure to write.
    QTest::newRow("folder missing") << "missing/run.json";
    // init() has made this folder, so the path exists but cannot be opened for writing as a file.
    QTest::newRow("a folder of that name") << "corpus";
}

void TestRunManifest::unwritableManifest()
{
    QFETCH(QString, manifest);
    const QString path = dir_->filePath(manifest);
    const QString output = dir_->filePath("out.tsv");
    const ProgramRun run = batch({"--quiet", "--output", output, "--manifest", path, corpus_});
    QCOMPARE(run.status, 1);
    // Ends at the colon, so the reason that follows it is not compared.
    const QByteArray named = "quorvel-batch: cannot write \"" + QDir::toNativeSeparators(path).toUtf8() + "\": ";
    QVERIFY2(run.err.startsWith(named), run.err.constData());
    // The results stand: they were written before the manifest.
    QVERIFY(TestFiles::read(output).startsWith("gram\tfreq\tdoc_freq"));

    // The unit says the same.
    QString error;
    // Here the error text lacks the program's name, which the message on standard error has in
    // front.
    QVERIFY(!RunManifest::write(path, QJsonObject{{"a", 1}}, error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot write \"%1\": ").arg(QDir::toNativeSeparators(path))),
             qPrintable(error));
}

// /dev/full can be opened but fails each write for lack of space, so the run gets as far as
// saving. Results and concordance report that in different words.
void TestRunManifest::failedRunManifest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("failure"); // the start of the message, as standard error has it too
    QTest::newRow("results to a full disk")
        << QStringList{"--output", "/dev/full"} << "The results could not be saved to \"/dev/full\". No space left";
    QTest::newRow("concordance to a full disk")
        << QStringList{"--output", "/dev/full", "--concordance", "one two three"}
        << "cannot write \"/dev/full\": No space left on device";
    QTest::newRow("workbook to a full disk")
        << QStringList{"--output", "/dev/full", "--format", "xlsx"}
        << "The results could not be saved to \"/dev/full\". No space left on device";
}

void TestRunManifest::failedRunManifest()
{
    // A run that fails after it started still says in its manifest how it was run, why it failed
    // and with which status: it is not mistaken for a run that found nothing.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full here");
    QFETCH(QStringList, args);
    QFETCH(QString, failure);
    const QString path = dir_->filePath("run.json");
    // The manifest goes to the ordinary test folder, so it can still be written after the output
    // has failed.
    const ProgramRun run = batch(args + QStringList{"--quiet", "--manifest", path, corpus_});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.startsWith("quorvel-batch: " + failure.toUtf8()), run.err.constData());
    // Said once, in our words, without a library's own lines.
    QCOMPARE(run.err.count('\n'), 1);
    const QJsonObject manifest = parse(TestFiles::read(path));
    QVERIFY2(manifest.value("failure").toString().startsWith(failure),
             qPrintable(manifest.value("failure").toString()));
    QCOMPARE(manifest.value("exit_status").toInt(), 1);
    // contains() looks for a whole argument, and xlsx is there only as the value of --format.
    QCOMPARE(manifest.value("options").toObject().value("format").toString(),
             args.contains("xlsx") ? QStringLiteral("xlsx") : QStringLiteral("tsv"));
    QCOMPARE(manifest.value("files").toArray().size(), 3);
}

void TestRunManifest::cutWorkbookManifest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rows"); // the rows the run has
    QTest::newRow("results") << QStringList() << 4;
    // Every token of the corpus, one line each.
    QTest::newRow("concordance") << QStringList{"--min-length", "1", "--max-length",  "2",
                                                "--open-slots", "1", "--concordance", "*"}
                                 << 8;
}

void TestRunManifest::cutWorkbookManifest()
{
    // A sheet of two rows (the tests' stand-in for Excel's last row) takes two of the rows: the run
    // ends with its own status, and the manifest records what was written and left out.
    QFETCH(QStringList, args);
    QFETCH(int, rows);
    // Starts from the inherited environment and adds one variable, so settings the program may
    // need to start, such as library paths, stay in place.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_TEST_SHEET_ROWS", "2");
    const QString path = dir_->filePath("run.json");
    const QString output = dir_->filePath("out.xlsx");
    const ProgramRun run =
        batch(args + QStringList{"--quiet", "--format", "xlsx", "--output", output, "--manifest", path, corpus_}, env);
    // Status 3 sets a cut sheet apart from a failed run, which ends with 1, and from refused
    // arguments, which end with 2.
    QCOMPARE(run.status, 3);
    // With 4 rows the text is "(2 rows left out)", with 8 it is "(6 rows left out)".
    QVERIFY2(run.err.contains(QStringLiteral("(%1 rows left out)").arg(rows - 2).toUtf8()), run.err.constData());
    QVERIFY(QFileInfo(output).size() > 0);
    const QJsonObject manifest = parse(TestFiles::read(path));
    // These counts give the full size of the result, 4 frames or 8 lines, not the two rows
    // written. Only the row for plain results has no arguments.
    if (args.isEmpty())
        QCOMPARE(manifest.value("frame_types").toInt(), rows);
    else
        QCOMPARE(manifest.value("concordance_lines").toInt(), rows);
    QCOMPARE(manifest.value("rows_written").toInt(), 2);
    QCOMPARE(manifest.value("rows_left_out").toInt(), rows - 2);
    QCOMPARE(manifest.value("exit_status").toInt(), 3);
    QVERIFY(!manifest.contains("failure"));
}

// Qt Test calls this before init(), when there is no folder yet, so the paths carry %T and the
// test fills it in.
void TestRunManifest::manifestNeverTheOutput_data()
{
    QTest::addColumn<QString>("manifest"); // %T: the test folder; the output is %T/out.tsv
    QTest::addColumn<bool>("toStandardOutput");
    QTest::addColumn<QString>("message");
    QTest::newRow("the same name") << "%T/out.tsv" << false
                                   << "--manifest \"%T/out.tsv\" is the output \"%T/out.tsv\"; give another --manifest";
    QTest::newRow("another way to the same name")
        << "%T/corpus/../out.tsv" << false
        << "--manifest \"%T/corpus/../out.tsv\" is the output \"%T/out.tsv\"; give another --manifest";
    QTest::newRow("a link to the output")
        << "%T/link.json" << false << "--manifest \"%T/link.json\" is the output \"%T/out.tsv\"";
    // Unlike a symbolic link, a hard link has a canonical path of its own; what it shares with the
    // output is the file itself.
    QTest::newRow("a hard link to the output")
        << "%T/hard.json" << false << "--manifest \"%T/hard.json\" is the output \"%T/out.tsv\"";
    QTest::newRow("standard output while the results go there")
        << "/dev/stdout" << true
        << "--manifest \"/dev/stdout\" is the standard output, which the results go to; give another --manifest";
    QTest::newRow("a dash") << "-" << false << "--manifest needs a file name; \"-\" is not taken";
}

void TestRunManifest::manifestNeverTheOutput()
{
    // Refused before any work, and the earlier output stays as it was.
    QFETCH(QString, manifest);
    QFETCH(bool, toStandardOutput);
    QFETCH(QString, message);
    const QString tmp = dir_->path();
    const QString output = tmp + "/out.tsv";
    // Must come before the links: a hard link needs an existing file. The content shows at the end
    // whether the output was touched.
    QVERIFY(TestFiles::write(output, "earlier\n"));
    QVERIFY(QFile::link(output, tmp + "/link.json"));
    // Qt has no call for hard links, hence the POSIX one. Both links are made for every row,
    // though each is named by just one.
    QVERIFY(::link(QFile::encodeName(output).constData(), QFile::encodeName(tmp + "/hard.json").constData()) == 0);
    manifest.replace("%T", tmp);
    message.replace("%T", tmp);
    QStringList args{"--manifest", manifest, corpus_};
    // Without --output the results go to standard output, which is the clash that the /dev/stdout
    // row needs.
    if (!toStandardOutput)
        args = QStringList{"--output", output} + args;
    const ProgramRun run = batch(args);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith("quorvel-batch: " + message.toUtf8()), run.err.constData());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(TestFiles::read(output), QByteArray("earlier\n"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRunManifest)
#include "tst_runmanifest.moc"
