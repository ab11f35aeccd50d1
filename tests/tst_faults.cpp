// Faults and bad input from end to end: a disk that fills up while the working store or the results
// database is written (in this process, as the window meets it, and the next run in the same process
// must work), and corpora that are empty, binary, huge in one line or in number of files, with
// frequencies past 16 bits, over-long tokens and token patterns that do not fit the engine, run
// through the built quorvel-batch: each gives a clear message, loses nothing and leaves nothing open.
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramRun.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <random>

#include <sys/resource.h>

namespace {

// Text of many different words, the same for every run.
QByteArray generatedText(int tokens, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> word(0, 799);
    QByteArray text;
    for (int i = 1; i <= tokens; ++i) {
        text.append('w');
        text.append(QByteArray::number(word(random)));
        text.append(i % 12 == 0 ? '\n' : ' ');
    }
    return text;
}

// How many of this process's file descriptors refer to path.
int openDescriptorsOf(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget() == target)
            ++count;
    }
    return count;
}

using Outcome = ProgramRun;

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullDisk_data();
    void fullDisk();
    void fullDiskInBatch();
    void badCorpus_data();
    void badCorpus();
    void manyFiles();
    void hugeLine();

private:
    // The whole job as the window runs it; the messages it gave (signals and errors) in `messages`.
    bool runJob(QStringList &messages);
    QStringList resultRows();
    // Runs the built quorvel-batch, its files limited to fileSizeLimitKiB when that is positive.
    Outcome runBatch(const QStringList &args, int fileSizeLimitKiB = 0);

    std::unique_ptr<TestFolder> dir_;
};

void TestFaults::init()
{
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    dir_->placeWorkingFiles();
    SettingsGroup &controllers = Settings::Controllers();
    controllers.setValue("comboBoxMinGramSize", QStringLiteral("3"));
    controllers.setValue("comboBoxMaxGramSize", QStringLiteral("4"));
    controllers.setValue("comboBoxSlotSize", QStringLiteral("1"));
}

void TestFaults::cleanup()
{
    dir_.reset();
}

bool TestFaults::runJob(QStringList &messages)
{
    CorpusCreator creator;
    connect(&creator, &CorpusCreator::fileReadingError, this, [&](const QString &m) { messages << m; });
    creator.create_corpus_table();
    if (!messages.isEmpty())
        return false;
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    if (engine.create_ngrams_table() && engine.store_ngram_results() && engine.store_ngram_results_in_sqlite(database))
        return true;
    messages << engine.errorString();
    return false;
}

QStringList TestFaults::resultRows()
{
    return TableRows::rows(
        QStringLiteral("SELECT gram, freq, doc_freq, ttr_s1, norm_ent_s1 FROM results ORDER BY rowid"));
}

void TestFaults::fullDisk_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::newRow("indexing") << "indexing"
                              << "The corpus could not be indexed:" << tooLarge;
    QTest::newRow("frame generation") << "generation"
                                      << "writing rows of table grams" << tooLarge;
    // SQLite reports a failed write as an I/O error without the system's reason.
    QTest::newRow("results database") << "copy"
                                      << "The results could not be written to the results database"
                                      << "disk I/O error";
}

void TestFaults::fullDisk()
{
    QFETCH(QString, stage);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    const QString corpus = dir_->filePath(QStringLiteral("corpus.txt"));
    QVERIFY(TestFiles::write(corpus, generatedText(40000, 7)));
    Settings::General().setValue("corpusFiles", QStringList{corpus});
    const QString h5 = Settings::General().text("h5_db");
    const QString sqlite = Settings::General().text("sqlite_db");

    // What an undisturbed run gives.
    QStringList messages;
    QVERIFY(runJob(messages));
    const QStringList expected = resultRows();
    QStringList kept;
    QVERIFY(expected.size() > 1000);

    // The disk fills up at the stage of this row.
    CorpusCreator().clear_corpus_table();
    messages.clear();
    bool completed = true;
    if (stage == QLatin1String("indexing")) {
        FileSizeLimit full(QFileInfo(h5).size() + 64 * 1024);
        completed = runJob(messages);
    } else {
        CorpusCreator().create_corpus_table();
        NGramProcessor engine(nullptr);
        QSqlQuery query;
        SqliteActions database(query, engine.runOptions().databasePath);
        const auto step = [&](bool succeeded) {
            if (!succeeded) {
                messages << engine.errorString();
                completed = false;
            }
        };
        {
            if (stage == QLatin1String("generation")) {
                FileSizeLimit full(QFileInfo(h5).size() + 64 * 1024);
                step(engine.create_ngrams_table());
            } else {
                QVERIFY(engine.create_ngrams_table());
                QVERIFY(engine.store_ngram_results());
                // A smaller table first (from a fresh database file, whose log then holds no more
                // than that table), which the failed copy must leave as it is.
                for (const char *suffix : {"", "-wal", "-shm"})
                    QFile::remove(sqlite + QLatin1String(suffix));
                Settings::Controllers().setValue("spinBoxMinFreq", 3);
                QVERIFY(engine.store_ngram_results_in_sqlite(database));
                kept = resultRows();
                QVERIFY(!kept.isEmpty() && kept.size() < expected.size());
                Settings::Controllers().setValue("spinBoxMinFreq", 1);
                const qint64 largest = std::max(QFileInfo(sqlite).size(), QFileInfo(sqlite + "-wal").size());
                FileSizeLimit full(largest + 16 * 1024);
                step(engine.store_ngram_results_in_sqlite(database));
            }
        }
    }
    QVERIFY(!completed);
    QVERIFY2(messages.join(QLatin1Char('\n')).contains(message), qPrintable(messages.join(QLatin1Char('\n'))));
    QVERIFY2(messages.join(QLatin1Char('\n')).contains(reason), qPrintable(messages.join(QLatin1Char('\n'))));
    // The working store's file is not left open (HDF5 keeps its name for a file whose close
    // failed, but not the file).
    QCOMPARE(openDescriptorsOf(h5), 0);
    if (stage == QLatin1String("copy")) // the table of the copy before is kept whole
        QCOMPARE(resultRows(), kept);

    // Space again: the next run in this process works and gives the same results.
    messages.clear();
    QVERIFY2(runJob(messages), qPrintable(messages.join(QLatin1Char('\n'))));
    QCOMPARE(resultRows(), expected);
}

void TestFaults::fullDiskInBatch()
{
    const QString corpus = dir_->filePath(QStringLiteral("corpus.txt"));
    QVERIFY(TestFiles::write(corpus, generatedText(40000, 11)));
    const QString work = dir_->filePath(QStringLiteral("work"));
    // The limit is set by the shell for quorvel-batch alone.
    const Outcome o = runBatch({"--quiet", "--open-slots", "1", "--work-dir", work, corpus}, 256);
    QCOMPARE(o.status, 1); // ends with a failure, not a crash
    QCOMPARE(o.out, QByteArray());
    QVERIFY2(o.err.contains("quorvel-batch: ") && o.err.contains(std::strerror(EFBIG)), o.err.constData());
    QCOMPARE(runBatch({"--quiet", "--work-dir", work, corpus}).status, 0);
}

Outcome TestFaults::runBatch(const QStringList &args, int fileSizeLimitKiB)
{
    if (fileSizeLimitKiB <= 0)
        return runProgram(QStringLiteral(QUORVEL_BATCH_PATH), args, QProcessEnvironment(), 600000);
    return runProgram(
        QStringLiteral("/bin/sh"),
        QStringList{"-c", QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimitKiB),
                    QStringLiteral(QUORVEL_BATCH_PATH)} +
            args,
        QProcessEnvironment(), 600000);
}

void TestFaults::badCorpus_data()
{
    QTest::addColumn<QList<QByteArray>>("files"); // contents of a.txt, b.txt, ...
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("error"); // a part of standard error ("": the counts alone)

    const QByteArray header = "gram\tfreq\tdoc_freq\n";
    const QStringList unigrams{"--min-length", "1", "--max-length", "1"};
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) % 256);
    const QString encoding = "The following files could not be processed. Please check to make sure the "
                             "encoding is set to UTF8:\n%T/a.txt";

    QTest::newRow("empty file") << QList<QByteArray>{"", "one two\n"} << unigrams << 0
                                << header + "one\t1\t1\ntwo\t1\t1\n"
                                << "";
    QTest::newRow("binary file") << QList<QByteArray>{binary, "one two\n"} << unigrams << 0
                                 << header + "one\t1\t1\ntwo\t1\t1\n"
                                 << encoding;
    QTest::newRow("Latin-1 file") << QList<QByteArray>{"caf\xe9 ol\xe9\n", "one two\n"} << unigrams << 0
                                  << header + "one\t1\t1\ntwo\t1\t1\n"
                                  << encoding;
    QTest::newRow("NUL bytes only") << QList<QByteArray>{QByteArray(100, '\0'), "one\n"} << unigrams << 0
                                    << header + "one\t1\t1\n"
                                    << encoding;
    // UTF-16 without a byte-order mark: valid UTF-8 bytes, but NULs between the letters.
    QTest::newRow("UTF-16 file") << QList<QByteArray>{QByteArray("h\0i\0 \0t\0h\0e\0r\0e\0\n\0", 18), "one\n"}
                                 << unigrams << 0 << header + "one\t1\t1\n"
                                 << encoding;
    // 100 two-byte letters: the token is cut to 64 whole letters (128 bytes) in the frame texts.
    QByteArray alphas;
    for (int i = 0; i < 100; ++i)
        alphas += "\xce\xb1";
    QTest::newRow("token over 128 bytes")
        << QList<QByteArray>{alphas + " b\n"} << unigrams << 0 << header + "b\t1\t1\n" + alphas.left(128) + "\t1\t1\n"
        << "";
    QByteArray repeated;
    for (int i = 0; i < 40000; ++i)
        repeated += "a b c ";
    QTest::newRow("frequency over 32,767") << QList<QByteArray>{repeated} << QStringList() << 0
                                           << header + "a b c\t40000\t1\nb c a\t39999\t1\nc a b\t39999\t1\n"
                                           << "";

    // Token patterns that do not fit the engine.
    QTest::newRow("pattern rejected") << QList<QByteArray>{"a b\n"} << QStringList{"--token-pattern", "[a-"} << 2
                                      << QByteArray() << "quorvel-batch: --token-pattern \"[a-\" is not a valid";
    // A search that gives up on one file's line names the file and ends the run as an unreadable
    // file does.
    QTest::newRow("pattern failing on one file")
        << QList<QByteArray>{"aaa bbb\n", "b\n" + QByteArray(2000000, 'a') + "\n", "aaa\n"}
        << QStringList{unigrams + QStringList{"--token-pattern", "(a)*"}} << 1 << QByteArray()
        << "quorvel-batch: The token definition \"(a)*\" failed on a line of the following files, which were "
           "indexed only up to that point: %T/b.txt (line 2: U_REGEX_STACK_OVERFLOW)";
    QTest::newRow("pattern matching the empty text")
        << QList<QByteArray>{"one, two\n"} << QStringList{unigrams + QStringList{"--token-pattern", "\\p{Letter}*"}}
        << 0 << header + "one\t1\t1\ntwo\t1\t1\n"
        << "";
    QTest::newRow("pattern with two groups")
        << QList<QByteArray>{"ab-cd ef\n"} << QStringList{unigrams + QStringList{"--token-pattern", "(\\w+)-(\\w+)"}}
        << 0 << header + "ab-cd\t1\t1\n"
        << "";
    const QString blankWarning = "let white space into tokens";
    QTest::newRow("pattern taking blanks")
        << QList<QByteArray>{"one two\nthree\n"} << QStringList{unigrams + QStringList{"--token-pattern", ".+"}} << 0
        << header + "one two\t1\t1\nthree\t1\t1\n"
        << blankWarning;
    QTest::newRow("pattern taking the slot mark")
        << QList<QByteArray>{"in * of it in the of it\n"}
        << QStringList{"--token-pattern", "\\S+", "--min-length", "3", "--max-length", "3", "--open-slots", "1"} << 0
        << QByteArray("gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\n"
                      "* of it\t2\t1\t1.0\t1.0\n"
                      "in * of\t2\t1\t1.0\t1.0\n")
        << "let the token \"*\"";
}

void TestFaults::badCorpus()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QString, error);
    QStringList args = options;
    args << "--sort"
         << "alphabetical";
    for (int i = 0; i < files.size(); ++i) {
        const QString path = dir_->filePath(QString(QChar('a' + i)) + ".txt");
        QVERIFY(TestFiles::write(path, files.at(i)));
        args << path;
    }
    const Outcome o = runBatch(args);
    QVERIFY2(o.status == status, o.err.constData());
    QCOMPARE(o.out, output);
    error.replace("%T", dir_->path());
    if (error.isEmpty())
        QVERIFY2(o.err.startsWith("Gram Types: ") && o.err.count('\n') == 1, o.err.constData());
    else
        QVERIFY2(QString::fromUtf8(o.err).contains(error), o.err.constData());
}

void TestFaults::manyFiles()
{
    // More files than 16-bit file ids can number: each counts in the range.
    const QString folder = dir_->filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(folder));
    const char *middles[] = {"middle", "end", "heart"};
    for (int i = 0; i < 33000; ++i) {
        QVERIFY(TestFiles::write(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')),
                                 QByteArray("in the ") + middles[i % 3] + " of it\n"));
    }
    const Outcome o = runBatch({"--quiet", "--min-length", "4", "--max-length", "4", "--open-slots", "1", folder});
    QVERIFY2(o.status == 0, o.err.constData());
    QCOMPARE(o.out, QByteArray("gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\n"
                               "in the * of\t33000\t33000\t0.0\t1.0\n"
                               "the * of it\t33000\t33000\t0.0\t1.0\n"));
}

void TestFaults::hugeLine()
{
    // One line of 100 MB with words at its start, middle and end.
    const QString path = dir_->filePath(QStringLiteral("line.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray filler(1 << 20, '.');
        f.write("alpha beta ");
        for (int i = 0; i < 50; ++i)
            f.write(filler);
        f.write(" gamma ");
        for (int i = 0; i < 50; ++i)
            f.write(filler);
        f.write(" delta\n");
    }
    const Outcome o = runBatch({"--quiet", "--sort", "alphabetical", path});
    QVERIFY2(o.status == 0, o.err.constData());
    QCOMPARE(o.out, QByteArray("gram\tfreq\tdoc_freq\nalpha beta gamma\t1\t1\nbeta gamma delta\t1\t1\n"));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
