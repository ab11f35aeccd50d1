// Whole runs of the built quorvel-batch on small corpora: the bytes it writes against the save
// command on the same results database, known results, the break-down, the exit statuses of failed
// runs, the warning for a file that is not valid UTF-8, and what goes to standard error.
#include "Settings.h"
#include "SqliteActions.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kData = QStringLiteral(QUORVEL_TEST_DATA "/batch");

#ifdef Q_OS_WIN
// The line end of the program's tab-separated text on this platform. Tests that count rows or cut
// off a header use it in place of a bare newline, which would leave a carriage return in the data
// on Windows.
const QByteArray kLineEnd = "\r\n";
#else
const QByteArray kLineEnd = "\n";
#endif

using Outcome = ProgramRun;
using TestFiles::lines;

} // namespace

// The tests start the real program through run() and judge it by exit status, standard output,
// standard error and the files it leaves. init and cleanup surround each row, so rows share no
// files: each has its own folder and, inside that, its own folder for the runs' temporary data.
class TestBatchRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sameBytesAsSaveCommand_data();
    void sameBytesAsSaveCommand();
    void knownResults_data();
    void knownResults();
    void breakdownSameBytesAsSlotSaves();
    void failures_data();
    void failures();
    void invalidUtf8IsReportedAndTheRunGoesOn_data();
    void invalidUtf8IsReportedAndTheRunGoesOn();
    void standardError_data();
    void standardError();
    void reportLinesGoToStandardError_data();
    void reportLinesGoToStandardError();
    void workingFiles();
    void workFolderKeepsOtherFiles_data();
    void workFolderKeepsOtherFiles();
    void interruptRemovesTemporaryFolder_data();
    void interruptRemovesTemporaryFolder();
    void specialFiles_data();
    void specialFiles();
    void unreadableFolders_data();
    void unreadableFolders();
    void pathsThroughLinks_data();
    void pathsThroughLinks();
    void closedStandardOutput_data();
    void closedStandardOutput();
    void outputIsStandardOutput_data();
    void outputIsStandardOutput();
    void undecodableNames_data();
    void undecodableNames();
    void resultsStartOnTheirOwnLine_data();
    void resultsStartOnTheirOwnLine();
    void referenceInManifest();
    void helpAndVersion();
    void dispersionPlot_data();
    void dispersionPlot();
    void dispersionPlotRefused_data();
    void dispersionPlotRefused();
    void fullOrReadOnlyFileSystem_data();
    void fullOrReadOnlyFileSystem();

private:
    // The environment of the runs: temporary folders go into tmpForRuns_.
    QProcessEnvironment runEnvironment() const;
    Outcome run(const QStringList &args);
    // The bytes SqliteActions::save_ngram_results writes from the database db for a table.
    QByteArray saveCommand(const QString &db, const QString &table, const QString &sort, const QString &limit);

    // Held by pointer because a folder object lasts for one row: init makes it and cleanup ends
    // it, while the test object itself lives through all rows.
    std::unique_ptr<TestFolder> dir_;
    QString tmpForRuns_; // TMPDIR of the runs, to see that their temporary folders go
};

// Qt Test calls this before each row, and a failed check in here keeps the row from running. The
// folder for temporary data must exist before a run starts, since TMPDIR only names it and the
// tests list its contents afterwards.
void TestBatchRun::init()
{
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    tmpForRuns_ = dir_->filePath(QStringLiteral("runs-tmp"));
    QVERIFY(QDir().mkpath(tmpForRuns_));
}

// Called after each row, also after one that failed, so the next row cannot meet files left by
// this one.
void TestBatchRun::cleanup()
{
    dir_.reset();
}

// Starts from the environment of the test process, so that search paths and locale stay as they
// are, and replaces TMPDIR alone.
QProcessEnvironment TestBatchRun::runEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmpForRuns_);
    return env;
}

// Most tests come through here. Those that need a shell, a time limit or a signal start the
// program themselves, but pass the same environment, without which their check for leftover
// temporary folders would look in the wrong place.
Outcome TestBatchRun::run(const QStringList &args)
{
    return runProgram(QStringLiteral(QUORVEL_BATCH_PATH), args, runEnvironment());
}

// Gives the expected bytes by way of the save command, on the results database that a run with
// --work-dir left behind. On a failure it returns the problem's text instead: that cannot equal a
// results table, so the caller's comparison fails and shows the reason.
QByteArray TestBatchRun::saveCommand(const QString &db, const QString &table, const QString &sort, const QString &limit)
{
    // save_ngram_results has no argument for the sort order. The order reaches it through these
    // settings, so both must be set before the call, and they keep their values until the next
    // call sets them anew.
    Settings::General().setValue("sqlite_db", db);
    Settings::Controllers().setValue("comboBoxSortFilter", sort);
    const QString target = dir_->filePath(QStringLiteral("saved-by-command.txt"));
    QString problem;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        connection.setDatabaseName(db);
        if (!connection.open())
            return "<cannot open " + db.toUtf8() + '>';
        QSqlQuery query(connection);
        SqliteActions actions(query);
        if (!actions.save_ngram_results(target, table, limit))
            problem = actions.errorString();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    if (!problem.isEmpty())
        return problem.toUtf8();
    // The target has the same name on each call. Its bytes are returned at once, so a second call
    // in one test may overwrite the file without changing what the first one gave.
    return TestFiles::read(target);
}

// Sort and limit stand twice in a row: inside args for the program, and in columns of their own
// for saveCommand, which cannot read them from the arguments. The two have to agree, or the
// comparison is between different tables.
void TestBatchRun::sameBytesAsSaveCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("limit");
    // The save command needs a sort and a limit even where the run gets none, so this row also
    // fixes the program's defaults: sorted by freq, with no limit.
    QTest::newRow("trigrams, defaults") << QStringList() << "freq"
                                        << "all";
    QTest::newRow("lengths 3-5, two open slots")
        << QStringList{"--max-length", "5", "--open-slots", "2", "--sort", "norm_ent_s2"} << "norm_ent_s2"
        << "all";
    QTest::newRow("lengths 2-4, one inner slot, limit")
        << QStringList{"--min-length", "2",      "--max-length", "4", "--open-slots", "1", "--inner-slots",
                       "--sort",       "ttr_s1", "--limit",      "7"}
        << "ttr_s1"
        << "7";
    QTest::newRow("filters, alphabetical")
        << QStringList{"--min-length", "1", "--max-length", "2",           "--min-freq", "2",
                       "--min-range",  "2", "--sort",       "alphabetical"}
        << "alphabetical"
        << "all";
    QTest::newRow("case, numbers, line ends")
        << QStringList{"--min-length", "2",        "--case-sensitive", "--numbers", "runs", "--no-linebreak-crossing",
                       "--sort",       "doc_freq", "--limit",          "20"}
        << "doc_freq"
        << "20";
    QTest::newRow("measures, by dp, limit")
        << QStringList{"--max-length", "4", "--open-slots", "1", "--measures", "--sort", "dp", "--limit", "30"} << "dp"
        << "30";
    // The reference's columns after the measures; negative ll and log_ratio sort among the rest.
    QTest::newRow("reference with measures, by log_ratio, |ll| of 0.5")
        << QStringList{"--min-length",   "2",      "--max-length", "3",        "--open-slots", "1",
                       "--measures",     "--sort", "log_ratio",    "--min-ll", "0.5",          "--reference",
                       kData + "/frames"}
        << "log_ratio"
        << "all";
}

// Compares three ways to the same table: the run's --output file, the save command on that run's
// database, and the standard output of a second run that keeps no database.
void TestBatchRun::sameBytesAsSaveCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, sort);
    QFETCH(QString, limit);
    // The work folder keeps sqlite_db.db after the run has ended, and saveCommand reads the
    // results table from there. Without --work-dir the database would be gone by then.
    const QString work = dir_->filePath(QStringLiteral("work"));
    const QString output = dir_->filePath(QStringLiteral("out.tsv"));

    const Outcome toFile =
        run(args + QStringList{"--work-dir", work, "--output", output, kData + QStringLiteral("/corpus")});
    QVERIFY2(toFile.status == 0, toFile.err.constData());
    QVERIFY(toFile.out.isEmpty());
    const QByteArray written = TestFiles::read(output);
    // More than three line ends mean a header and at least three rows, so equal but nearly empty
    // outputs do not pass.
    QVERIFY2(written.count(kLineEnd) > 3, written.constData()); // a header and rows

    QCOMPARE(written, saveCommand(work + QStringLiteral("/sqlite_db.db"), QStringLiteral("results"), sort, limit));

    // Standard output carries the same bytes; without a work folder they come without the results
    // database.
    const Outcome toStdout = run(args + QStringList{kData + QStringLiteral("/corpus")});
    QVERIFY2(toStdout.status == 0, toStdout.err.constData());
    QCOMPARE(toStdout.out, written);
}

// The expected tables are small enough to be counted by hand. Paths are joined to kData directly
// here, so the arguments need no placeholders and knownResults passes them on as they are.
void TestBatchRun::knownResults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    // The same text gives three trigrams with case kept, as the next row shows: A b a, b a B and a
    // B a. Lower-cased, the first and the last fall together, which makes a b a 2 and b a b 1.
    QTest::newRow("trigrams, lower-cased") << QStringList{"--sort", "alphabetical", kData + "/tiny"}
                                           << lines({"gram\tfreq\tdoc_freq", "a b a\t2\t1", "b a b\t1\t1"});
    QTest::newRow("trigrams, case kept") << QStringList{"--case-sensitive", "--sort", "alphabetical",
                                                        kData + "/tiny/abab.txt"}
                                         << lines(
                                                {"gram\tfreq\tdoc_freq", "A b a\t1\t1", "a B a\t1\t1", "b a B\t1\t1"});
    // The four lines hold "in the middle of" twice, "in the end of" once and "on the middle of"
    // once. "in the * of" has 2 fillers in 3 occurrences: 2 / 3 = 0.67, and the entropy of 2/3 and
    // 1/3 is 0.92 of its maximum of 1 bit. "* the end of" has the single filler "in" and is
    // dropped.
    QTest::newRow("one open slot, invariant frames dropped")
        << QStringList{"--min-length",
                       "4",
                       "--max-length",
                       "4",
                       "--open-slots",
                       "1",
                       "--no-linebreak-crossing",
                       "--sort",
                       "alphabetical",
                       kData + "/frames"}
        << lines({"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1", "* the middle of\t3\t2\t0.67\t0.92",
                  "in the * of\t3\t2\t0.67\t0.92"});
    // Start of a concordance or dispersion row: the path as the program prints it, then the tab
    // before the next field.
    const QString f1 = kData + "/frames/f1.txt\t";
    const QString f2 = kData + "/frames/f2.txt\t";
    // The context of 5 counts characters, not words: "e of " on the left is the end of the line
    // before, and " in t" on the right is the start of the next one. A line end counts as one
    // character and is shown as a blank.
    const QStringList fours{"--min-length", "4", "--max-length", "4", "--open-slots", "1", "--context", "5"};
    const char *concordanceHeader = "file\tline\tleft\tmatch\tright";
    QTest::newRow("concordance of a frame")
        << fours + QStringList{"--concordance", "in the * of", kData + "/frames"}
        << lines({concordanceHeader, qPrintable(f1 + "1\t\tin the middle of\t in t"),
                  qPrintable(f1 + "2\te of \tin the end of\t "), qPrintable(f2 + "2\te of \tin the middle of\t ")});
    // Without an open slot in the query only this wording matches, although the run opens one
    // slot, so the line with "end" that the frame's row lists is absent.
    QTest::newRow("concordance of a filler")
        << fours + QStringList{"--concordance", "in the middle of", kData + "/frames"}
        << lines({concordanceHeader, qPrintable(f1 + "1\t\tin the middle of\t in t"),
                  qPrintable(f2 + "2\te of \tin the middle of\t ")});
    // A query without hits is no failure: the status is 0 and the header is still written, so a
    // reader of the table finds its columns.
    QTest::newRow("concordance of a frame that does not occur")
        << fours + QStringList{"--concordance", "at the * of", kData + "/frames"} << lines({concordanceHeader});
    // The query is brought to the form of the indexed frames before the search: lower-cased as the
    // corpus is, with tabs and repeated blanks made single and those at the ends dropped. The
    // result must be that of the plainly typed frame.
    QTest::newRow("concordance of a query typed with capitals and blanks")
        << fours + QStringList{"--concordance", "  IN  the *\tof ", kData + "/frames"}
        << lines({concordanceHeader, qPrintable(f1 + "1\t\tin the middle of\t in t"),
                  qPrintable(f1 + "2\te of \tin the end of\t "), qPrintable(f2 + "2\te of \tin the middle of\t ")});
    // These rows end in a carriage return and a newline on every platform, so the expected bytes
    // are written out here and not built with lines(). The blanks of the context stay inside their
    // fields, without quotes, and an empty context is an empty field.
    QTest::newRow("concordance as CSV") << fours + QStringList{"--format", "csv", "--concordance", "in the middle of",
                                                               kData + "/frames"}
                                        << QByteArray("file,line,left,match,right\r\n" + kData.toUtf8() +
                                                      "/frames/f1.txt,1,,in the middle of, in t\r\n" + kData.toUtf8() +
                                                      "/frames/f2.txt,2,e of ,in the middle of, \r\n");
    const char *dispersionHeader = "file\ttokens\thits\tfreq_pm";
    // Occurrences per million tokens of the file itself: 2 hits in 8 tokens are 2 / 8 * 1000000 =
    // 250000.0, and 1 hit is 125000.0.
    QTest::newRow("dispersion of a frame")
        << QStringList{"--min-length", "4",           "--max-length",   "4", "--open-slots", "1",
                       "--dispersion", "in the * of", kData + "/frames"}
        << lines({dispersionHeader, qPrintable(f1 + "8\t2\t250000.0"), qPrintable(f2 + "8\t1\t125000.0")});
    QTest::newRow("dispersion of a filler, typed with capitals")
        << QStringList{"--min-length", "3", "--max-length", "4", "--dispersion", "In THE Middle  of", kData + "/frames"}
        << lines({dispersionHeader, qPrintable(f1 + "8\t1\t125000.0"), qPrintable(f2 + "8\t1\t125000.0")});
    // Files without a hit keep their row, with 0 and 0.0. This differs from a concordance, which
    // has no line to show and gives the header alone.
    QTest::newRow("dispersion of a frame that does not occur")
        << QStringList{"--min-length", "4",           "--max-length",   "4", "--open-slots", "1",
                       "--dispersion", "at the * of", kData + "/frames"}
        << lines({dispersionHeader, qPrintable(f1 + "8\t0\t0.0"), qPrintable(f2 + "8\t0\t0.0")});
    // Three hits in 9 tokens are 333333.33 per million: the value is rounded to two decimals,
    // while a round value keeps a single zero, as in 250000.0.
    QTest::newRow("dispersion with numbers as runs")
        << QStringList{"--numbers",    "runs",      "--min-length",    "2", "--max-length", "2",
                       "--dispersion", "chapter 3", kData + "/numbers"}
        << lines({dispersionHeader, qPrintable(kData + "/numbers/chapters.txt\t9\t3\t333333.33")});
    // Bigrams: in the, middle of, the middle 3 times in 2 files; of in twice in 2; a b, b a twice in 1; the
    // rest once.
    QTest::newRow("cut-offs with the run's minimums") << QStringList{"--min-length", "2",
                                                                     "--max-length", "2",
                                                                     "--min-freq",   "4",
                                                                     "--min-range",  "3",
                                                                     "--cutoffs",    kData + "/frames",
                                                                     kData + "/tiny"}
                                                      << lines({"min_freq\tmin_range\tframes",
                                                                "1\t1\t9",
                                                                "2\t1\t6",
                                                                "3\t1\t3",
                                                                "4\t1\t0",
                                                                "1\t2\t4",
                                                                "2\t2\t4",
                                                                "3\t2\t3",
                                                                "4\t2\t0",
                                                                "1\t3\t0",
                                                                "2\t3\t0",
                                                                "3\t3\t0",
                                                                "4\t3\t0",
                                                                "1\t5\t0",
                                                                "2\t5\t0",
                                                                "3\t5\t0",
                                                                "4\t5\t0",
                                                                "1\t10\t0",
                                                                "2\t10\t0",
                                                                "3\t10\t0",
                                                                "4\t10\t0"});
    QTest::newRow("display limit") << QStringList{"--sort", "alphabetical", "--limit", "1", kData + "/tiny"}
                                   << lines({"gram\tfreq\tdoc_freq", "a b a\t2\t1"});
    // The fillers of a slot add up to the frame: middle 2 and end 1 make the 3 occurrences of "in
    // the * of". The range is counted for each filler separately, so the two values of doc_freq
    // need not add up to the frame's.
    QTest::newRow("break-down of one slot") << QStringList{"--min-length",
                                                           "4",
                                                           "--max-length",
                                                           "4",
                                                           "--open-slots",
                                                           "1",
                                                           "--no-linebreak-crossing",
                                                           "--breakdown",
                                                           "in the * of",
                                                           kData + "/frames"}
                                            << lines({"slot\tgram\tfreq\tdoc_freq", "1\tmiddle\t2\t2", "1\tend\t1\t1"});
    // Each slot is counted over all occurrences of the frame, whatever fills the other slot. Both
    // therefore add up to 4: in 3 and on 1, middle 3 and end 1. The rows of slot 1 come before
    // those of slot 2, and the sort applies inside a slot.
    QTest::newRow("break-down of two slots")
        << QStringList{"--min-length",
                       "4",
                       "--max-length",
                       "4",
                       "--open-slots",
                       "2",
                       "--no-linebreak-crossing",
                       "--breakdown",
                       "* the * of",
                       kData + "/frames"}
        << lines({"slot\tgram\tfreq\tdoc_freq", "1\tin\t3\t2", "1\ton\t1\t1", "2\tmiddle\t3\t2", "2\tend\t1\t1"});
    // The minimum frequency also applies to the fillers: "on" and "end" occur once each and fall
    // out, and the rest keep their counts from the row before.
    QTest::newRow("break-down filtered like the slot tabs")
        << QStringList{"--min-length",
                       "4",
                       "--max-length",
                       "4",
                       "--open-slots",
                       "2",
                       "--no-linebreak-crossing",
                       "--min-freq",
                       "2",
                       "--breakdown",
                       "* the * of",
                       kData + "/frames"}
        << lines({"slot\tgram\tfreq\tdoc_freq", "1\tin\t3\t2", "2\tmiddle\t3\t2"});
    // N = 16 tokens (the line-end tokens left out) in two files of 8.
    QTest::newRow("extra measures") << QStringList{"--min-length",
                                                   "4",
                                                   "--max-length",
                                                   "4",
                                                   "--open-slots",
                                                   "1",
                                                   "--no-linebreak-crossing",
                                                   "--measures",
                                                   "--sort",
                                                   "alphabetical",
                                                   kData + "/frames"}
                                    << lines({"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tfreq_pm\tdp\tpred_s1",
                                              "* the middle of\t3\t2\t0.67\t0.92\t187500.0\t0.33\t0.67",
                                              "in the * of\t3\t2\t0.67\t0.92\t187500.0\t0.33\t0.67"});
    // Both files have 8 of the 16 tokens, an expected part of 0.5 each. "end" occurs in one file
    // only: half the sum of the differences is (0.5 + 0.5) / 2 = 0.5, divided by 1 - 0.5 gives
    // 1.0. "middle" is split evenly, which gives 0.0. Sorting by dp puts the highest value first,
    // so "end" precedes the more frequent "middle".
    QTest::newRow("break-down with extra measures, sorted by dp")
        << QStringList{"--min-length",
                       "4",
                       "--max-length",
                       "4",
                       "--open-slots",
                       "1",
                       "--no-linebreak-crossing",
                       "--measures",
                       "--sort",
                       "dp",
                       "--breakdown",
                       "in the * of",
                       kData + "/frames"}
        << lines({"slot\tgram\tfreq\tdoc_freq\tfreq_pm\tdp", "1\tend\t1\t1\t62500.0\t1.0",
                  "1\tmiddle\t2\t2\t125000.0\t0.0"});
    // Chinese has no spaces: the word boundaries make its words, and a concordance shows the text as
    // it stands around them.
    const QString zh = kData + "/chinese/zh.txt\t";
    QTest::newRow("word boundaries")
        << QStringList{"--word-boundaries", "--min-length",    "2", "--max-length", "2", "--min-freq", "2", "--sort",
                       "alphabetical",      kData + "/chinese"}
        << lines({"gram\tfreq\tdoc_freq", "北京 大学\t2\t1", "去 北京\t2\t1"});
    // The query has blanks between its words, although the text has none: the words are compared
    // as tokens. The match is then cut from the text itself, so it comes out without blanks, with
    // a context of three characters on each side.
    QTest::newRow("concordance of a frame of words")
        << QStringList{"--word-boundaries", "--open-slots",    "1", "--context", "3", "--concordance",
                       "去 * 大学",         kData + "/chinese"}
        << lines({concordanceHeader, qPrintable(zh + "1\t们今天\t去北京大学\t看朋友"),
                  qPrintable(zh + "2\t们明天\t去北京大学\t。 ")});
    // Corpus: 8 tokens (a b 3, b a 2, b c 1, c d 1). Reference: 8 tokens in 3 files (a b 1, b a 3 in
    // 3 files, b c 1). N1 = N2, so E1 = E2 = (a + b) / 2: ll of a b = 2 (3 ln 1.5 + ln 0.5) = 1.05,
    // of b a = -2 (2 ln 0.8 + 3 ln 1.2) = -0.20, of c d = 2 ln 2 = 1.39 with log_ratio log2(1 / 0.5).
    const QString keyness = kData + QStringLiteral("/keyness");
    // Shared by the reference rows. Options that a row adds come after these, and rows that open a
    // slot keep the length of two.
    const QStringList bigrams{"--min-length", "2", "--max-length", "2"};
    // The sign of ll gives the direction: "a b" with 3 against 1 is positive, "b a" with 2 against
    // 3 negative, and "b c" with 1 against 1 is 0.0 in both columns. A frame absent from the
    // reference keeps its row, with counts of 0.
    QTest::newRow("reference: over-used, under-used, the same, absent")
        << (bigrams + QStringList{"--sort", "alphabetical", "--reference", keyness + "/reference", keyness + "/corpus"})
        << lines({"gram\tfreq\tdoc_freq\tref_freq\tref_doc_freq\tref_freq_pm\tll\tlog_ratio",
                  "a b\t3\t1\t1\t1\t125000.0\t1.05\t1.58", "b a\t2\t1\t3\t3\t375000.0\t-0.2\t-0.58",
                  "b c\t1\t1\t1\t1\t125000.0\t0.0\t0.0", "c d\t1\t1\t0\t0\t0.0\t1.39\t1.0"});
    // The minimum is held against the size of ll without its sign: "b a" with 0.2 and "b c" with
    // 0.0 fall out, 1.39 and 1.05 stay. The three files given one by one must count like their
    // folder in the row before.
    QTest::newRow("reference: sorted by ll, |ll| of at least 1")
        << (bigrams + QStringList{"--sort", "ll", "--min-ll", "1", "--reference", keyness + "/reference/r1.txt",
                                  "--reference", keyness + "/reference/r2.txt", "--reference",
                                  keyness + "/reference/r3.txt", keyness + "/corpus"})
        << lines({"gram\tfreq\tdoc_freq\tref_freq\tref_doc_freq\tref_freq_pm\tll\tlog_ratio",
                  "c d\t1\t1\t0\t0\t0.0\t1.39\t1.0", "a b\t3\t1\t1\t1\t125000.0\t1.05\t1.58"});
    // "A B" is "a b" in a run that lower-cases, and no frame of the corpus when case is kept.
    QTest::newRow("reference tokenised as the corpus: lower-cased")
        << (bigrams + QStringList{"--sort", "alphabetical", "--limit", "1", "--reference", keyness + "/upper",
                                  keyness + "/corpus"})
        << lines({"gram\tfreq\tdoc_freq\tref_freq\tref_doc_freq\tref_freq_pm\tll\tlog_ratio",
                  "a b\t3\t1\t1\t1\t500000.0\t-0.06\t-0.42"});
    // With case kept the reference has no "a b", and the absent count stands as 0.5 for the ratio:
    // 3 / 8 = 0.375 against 0.5 / 2 = 0.25 gives log2(1.5) = 0.58. For ll the count stays 0: E1 =
    // 8 * 3 / 10 = 2.4 and 2 * 3 ln(3 / 2.4) = 1.34.
    QTest::newRow("reference tokenised as the corpus: case kept")
        << (bigrams + QStringList{"--case-sensitive", "--sort", "alphabetical", "--limit", "1", "--reference",
                                  keyness + "/upper", keyness + "/corpus"})
        << lines({"gram\tfreq\tdoc_freq\tref_freq\tref_doc_freq\tref_freq_pm\tll\tlog_ratio",
                  "a b\t3\t1\t0\t0\t0.0\t1.34\t0.58"});
    // The invariant-frame rule is the corpus's: "a b *" varies in the corpus (a, a, c), and the
    // reference's single "a b c" is counted all the same. N2 = 4: E1 = 8/3, E2 = 4/3, ll =
    // 2 (3 ln(9/8) + ln(3/4)) = 0.13, log_ratio = log2(0.375 / 0.25) = 0.58.
    QTest::newRow("reference frames counted without the invariant-frame rule")
        << QStringList{"--open-slots",     "1", "--sort", "alphabetical", "--reference", keyness + "/reference/r3.txt",
                       keyness + "/corpus"}
        << lines({"gram\tfreq\tdoc_freq\tttr_s1\tnorm_ent_s1\tref_freq\tref_doc_freq\tref_freq_pm\tll\tlog_ratio",
                  "a b *\t3\t1\t0.67\t0.92\t1\t1\t250000.0\t0.13\t0.58"});
    // "b *" takes a twice and c once in the corpus; a three times (in 3 files) and c once in the reference.
    QTest::newRow("break-down with the reference's filler counts")
        << (bigrams + QStringList{"--open-slots", "1", "--breakdown", "b *", "--reference", keyness + "/reference",
                                  keyness + "/corpus"})
        << lines({"slot\tgram\tfreq\tdoc_freq\tref_freq\tref_doc_freq", "1\ta\t2\t1\t3\t3", "1\tc\t1\t1\t1\t1"});
    // "* d" has the filler c in the corpus only.
    QTest::newRow("break-down of a frame the reference lacks")
        << (bigrams + QStringList{"--open-slots", "1", "--breakdown", "* d", "--reference", keyness + "/reference",
                                  keyness + "/corpus"})
        << lines({"slot\tgram\tfreq\tdoc_freq\tref_freq\tref_doc_freq", "1\tc\t1\t1\t0\t0"});
    // The lines come from the reference files alone, though a corpus path is still given. The hit
    // in r3.txt shows the rest of its line, " b c", and the line end as a blank.
    QTest::newRow("concordance in the reference")
        << (bigrams + QStringList{"--concordance", "b a", "--concordance-reference", "--reference",
                                  keyness + "/reference", keyness + "/corpus"})
        << lines({concordanceHeader, qPrintable(keyness + "/reference/r1.txt\t1\t\tb a\t "),
                  qPrintable(keyness + "/reference/r2.txt\t1\t\tb a\t "),
                  qPrintable(keyness + "/reference/r3.txt\t1\t\tb a\t b c ")});
    // A frame that does not occur gives a table without rows and status 0, like a concordance
    // without hits.
    QTest::newRow("break-down of a frame that is not there")
        << QStringList{"--open-slots", "1", "--breakdown", "no such *", kData + "/frames"}
        << lines({"slot\tgram\tfreq\tdoc_freq"});
}

// The status is checked first so that a refused run shows its message, which says more than a
// difference between empty and expected bytes.
void TestBatchRun::knownResults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    const Outcome o = run(args);
    QVERIFY2(o.status == 0, o.err.constData());
    QCOMPARE(o.out, expected);
}

// The break-down holds one table for each open slot in the database. The program's single output
// must equal the saves of these tables one after the other, with the second header left out.
void TestBatchRun::breakdownSameBytesAsSlotSaves()
{
    const QString work = dir_->filePath(QStringLiteral("work"));
    const Outcome o = run({"--max-length", "4", "--open-slots", "2", "--sort", "doc_freq", "--work-dir", work,
                           "--breakdown", "* the * of", kData + QStringLiteral("/corpus")});
    QVERIFY2(o.status == 0, o.err.constData());
    // The slot tabs' saves of results0 and results1, one header.
    const QString db = work + QStringLiteral("/sqlite_db.db");
    // Tables are numbered from 0 and slots from 1, so slot 1 is saved from results0 and slot 2
    // from results1.
    const QByteArray slot1 =
        saveCommand(db, QStringLiteral("results0"), QStringLiteral("doc_freq"), QStringLiteral("all"));
    const QByteArray slot2 =
        saveCommand(db, QStringLiteral("results1"), QStringLiteral("doc_freq"), QStringLiteral("all"));
    const QByteArray header = "slot\tgram\tfreq\tdoc_freq" + kLineEnd;
    // The header has to be there in both before mid() below cuts its length off the second save.
    // The next check asks for rows as well, so that two headers alone do not pass.
    QVERIFY(slot1.startsWith(header) && slot2.startsWith(header));
    QVERIFY2(slot1.size() > header.size() && slot2.size() > header.size(), o.out.constData());
    QCOMPARE(o.out, slot1 + slot2.mid(header.size()));
    QVERIFY2(o.err.contains("slot 1: Item Types: ") && o.err.contains("slot 2: Item Types: "), o.err.constData());
}

// Status 2 stands for a request that cannot be carried out as given: wrong options, an empty
// corpus, files in conflicting roles. Status 1 stands for a run that the file system stopped. The
// messages are beginnings: failures() compares only as much as the row gives.
void TestBatchRun::failures_data()
{
    QTest::addColumn<QStringList>("args"); // %T: the temporary folder, %D: the test data
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The row stops before the position and detail that the regular expression library may add, so
    // its exact wording after this point is left open.
    QTest::newRow("bad token pattern")
        << QStringList{"--token-pattern", "(ab", "%D/tiny"} << 2
        << "quorvel-batch: --token-pattern \"(ab\" is not a valid regular expression: mismatched paren";
    QTest::newRow("usage error") << QStringList{"--min-length", "0", "%D/tiny"} << 2
                                 << "quorvel-batch: --min-length must be a whole number from 1 to 10, not \"0\"\n"
                                    "Try 'quorvel-batch --help' for more information.";
    // The query has 5 words against a default maximum length of 3, so no indexed frame could match
    // it. It is refused rather than answered with an empty table, which would read as "does not
    // occur".
    QTest::newRow("concordance query longer than the frames")
        << QStringList{"--concordance", "in the * of it", "%D/tiny"} << 2
        << "quorvel-batch: --concordance \"in the * of it\" has 5 words, more than --max-length 3\n";
    QTest::newRow("concordance query shorter than the frames")
        << QStringList{"--concordance", "in", "%D/tiny"} << 2
        << "quorvel-batch: --concordance \"in\" has 1 words, fewer than --min-length 3\n";
    QTest::newRow("concordance query with more open slots than the run")
        << QStringList{"--min-length",  "4",         "--max-length", "4", "--open-slots", "1",
                       "--concordance", "in * * of", "%D/tiny"}
        << 2 << "quorvel-batch: --concordance \"in * * of\" has 2 open slots (*), more than the 1 that the run opens\n";
    // With inner slots the first and last word of a frame stay fixed. A query open at its edge has
    // the right length and slot count here, so this rule needs a check of its own.
    QTest::newRow("concordance query open at an edge with inner slots")
        << QStringList{"--min-length",    "4",      "--max-length",  "4",
                       "--open-slots",    "1",      "--inner-slots", "--concordance",
                       "* the middle of", "%D/tiny"}
        << 2
        << "quorvel-batch: --concordance \"* the middle of\" has an open slot (*) at its first or last word, which "
           "the run's inner slots never open\n";
    QTest::newRow("concordance query of blanks alone")
        << QStringList{"--concordance", "   ", "%D/tiny"} << 2
        << "quorvel-batch: --concordance needs a frame text, such as \"in the * of\"\n";
    // The words are counted after repeated blanks are made single, which gives 4, and the message
    // quotes the query in that form and not as it was typed.
    QTest::newRow("concordance query counted after its blanks")
        << QStringList{"--concordance", "in  the   *   of", "%D/tiny"} << 2
        << "quorvel-batch: --concordance \"in the * of\" has 4 words, more than --max-length 3\n";
    QTest::newRow("limit with a concordance")
        << QStringList{"--limit", "3", "--concordance", "a * a", "%D/tiny"} << 2
        << "quorvel-batch: --limit does not apply to --concordance, which lists every occurrence in file order\n";
    QTest::newRow("sort with a concordance") << QStringList{"--sort", "freq", "--concordance", "a * a", "%D/tiny"} << 2
                                             << "quorvel-batch: --sort does not apply to --concordance";
    QTest::newRow("context without a concordance")
        << QStringList{"--context", "5", "%D/tiny"} << 2 << "quorvel-batch: --context applies to --concordance only\n";
    QTest::newRow("concordance with a share")
        << QStringList{"--share", "1/2", "--concordance", "a * a", "%D/tiny"} << 2
        << "quorvel-batch: --concordance lists the lines of the whole corpus in one run";
    QTest::newRow("dispersion query longer than the frames")
        << QStringList{"--dispersion", "in the * of it", "%D/tiny"} << 2
        << "quorvel-batch: --dispersion \"in the * of it\" has 5 words, more than --max-length 3\n";
    QTest::newRow("dispersion query of blanks alone")
        << QStringList{"--dispersion", " ", "%D/tiny"} << 2
        << "quorvel-batch: --dispersion needs a frame text, such as \"in the * of\"\n";
    QTest::newRow("dispersion as CSV") << QStringList{"--format", "csv", "--dispersion", "a b a", "%D/tiny"} << 2
                                       << "quorvel-batch: --dispersion writes tab-separated text only; it cannot be "
                                          "given with --format csv\n";
    QTest::newRow("context with a dispersion")
        << QStringList{"--context", "5", "--dispersion", "a b a", "%D/tiny"} << 2
        << "quorvel-batch: --context does not apply to --dispersion, which counts every occurrence in each file\n";
    QTest::newRow("dispersion and concordance")
        << QStringList{"--concordance", "a b a", "--dispersion", "a b a", "%D/tiny"} << 2
        << "quorvel-batch: --dispersion cannot be given with --concordance or --breakdown\n";
    QTest::newRow("cut-offs with a sort") << QStringList{"--sort", "freq", "--cutoffs", "%D/tiny"} << 2
                                          << "quorvel-batch: --sort does not apply to --cutoffs";
    QTest::newRow("cut-offs and a dispersion")
        << QStringList{"--cutoffs", "--dispersion", "a b a", "%D/tiny"} << 2
        << "quorvel-batch: --cutoffs cannot be given with --concordance, --breakdown or --dispersion\n";
    QTest::newRow("cut-offs as a workbook")
        << QStringList{"--cutoffs", "--format", "xlsx", "--output", "%T/c.xlsx", "%D/tiny"} << 2
        << "quorvel-batch: --cutoffs writes tab-separated text only; it cannot be given with --format xlsx\n";
    QTest::newRow("manifest to a dash") << QStringList{"--manifest", "-", "%D/tiny"} << 2
                                        << "quorvel-batch: --manifest needs a file name; \"-\" is not taken";
    QTest::newRow("concordance and breakdown")
        << QStringList{"--open-slots", "1", "--breakdown", "a * a", "--concordance", "a * a", "%D/tiny"} << 2
        << "quorvel-batch: --concordance and --breakdown cannot be given together\n";
    // A path given by name has to exist: the run ends although the other path is good. Compare
    // unreadableFolders, where what is found inside a folder is left out and the rest still
    // written.
    QTest::newRow("missing file") << QStringList{"%D/tiny", "%T/missing.txt"} << 1
                                  << "quorvel-batch: cannot read \"%T/missing.txt\": no such file or folder";
    // The program does not create missing folders for --output. failures() checks afterwards that
    // "%T/no" is still absent.
    QTest::newRow("output in a missing folder")
        << QStringList{"--output", "%T/no/such/folder/out.tsv", "%D/tiny"} << 1
        << "quorvel-batch: cannot write \"%T/no/such/folder/out.tsv\": No such file or directory";
    QTest::newRow("output below a file") << QStringList{"--output", "%T/file.txt/out.tsv", "%D/tiny"} << 1
                                         << "quorvel-batch: cannot write \"%T/file.txt/out.tsv\": Not a directory";
    QTest::newRow("output is a folder") << QStringList{"--output", "%T", "%D/tiny"} << 1
                                        << "quorvel-batch: cannot write \"%T\": it is a folder";
    // A work folder is made when it is missing, but a file in its place is not replaced. The next
    // row has such a file one level higher, and the message names the part of the path that is in
    // the way.
    QTest::newRow("work folder is a file") << QStringList{"--work-dir", "%T/file.txt", "%D/tiny"} << 1
                                           << "quorvel-batch: cannot create the work folder \"%T/file.txt\": a file of "
                                              "that name exists";
    QTest::newRow("work folder below a file") << QStringList{"--work-dir", "%T/file.txt/w", "%D/tiny"} << 1
                                              << "quorvel-batch: cannot create the work folder \"%T/file.txt/w\": "
                                                 "\"%T/file.txt\" is not a folder";
    QTest::newRow("no corpus files") << QStringList{"%T/empty"} << 2 << "quorvel-batch: No Corpus Files";
    QTest::newRow("output is the corpus file")
        << QStringList{"--output", "%T/file.txt", "%T/file.txt"} << 2
        << "quorvel-batch: --output \"%T/file.txt\" is the corpus file \"%T/file.txt\"; give another --output";
    // Neither path is spelled like the other, and the corpus file was not named at all but found
    // in its folder. The comparison must therefore be made between the files themselves, after the
    // folder was read.
    QTest::newRow("output is a corpus file of a folder")
        << QStringList{"--output", "%T/empty/../file.txt", "%T"} << 2
        << "quorvel-batch: --output \"%T/empty/../file.txt\" is the corpus file \"%T/file.txt\"; give another "
           "--output";
    QTest::newRow("reference folder without files")
        << QStringList{"--reference", "%T/empty", "%D/tiny"} << 2
        << "quorvel-batch: --reference: no reference file was given and no .txt or .TXT file was found";
    // The file is readable text, but has only punctuation and so no tokens. With a total of 0
    // there would be nothing to divide by, so the run stops, and failures() checks that no out.tsv
    // stays behind.
    QTest::newRow("reference without tokens, output to a file")
        << QStringList{"--output", "%T/out.tsv", "--reference", "%T/punctuation.txt", "%D/tiny"} << 2
        << "quorvel-batch: --reference: The reference corpus has no tokens: nothing to compare against";
    // A file on both sides would be compared with itself, so the overlap is an error of the
    // request and not silently dropped.
    QTest::newRow("reference is a corpus file")
        << QStringList{"--reference", "%T/file.txt", "%T/file.txt"} << 2
        << "quorvel-batch: --reference \"%T/file.txt\" is the corpus file \"%T/file.txt\"; a reference file cannot be "
           "a corpus file";
    QTest::newRow("concordance in the reference without one")
        << QStringList{"--concordance", "a * a", "--concordance-reference", "%D/tiny"} << 2
        << "quorvel-batch: --concordance-reference needs --concordance and --reference";
    QTest::newRow("reference with a concordance of the corpus")
        << QStringList{"--concordance", "a b a", "--reference", "%T/file.txt", "%D/tiny"} << 2
        << "quorvel-batch: --reference with --concordance needs --concordance-reference";
    QTest::newRow("minimum ll without a reference")
        << QStringList{"--min-ll", "3.84", "%D/tiny"} << 2 << "quorvel-batch: --min-ll applies with --reference only";
    // A share counts the reference's frames of its share; a concordance of the reference is one pass.
    QTest::newRow("reference's concordance in a share")
        << QStringList{"--share",     "1/2",         "--concordance", "a b a", "--concordance-reference",
                       "--reference", "%T/file.txt", "%D/tiny"}
        << 2
        << "quorvel-batch: --concordance lists the lines of the whole corpus in one run; it cannot be given with "
           "--share";
    QTest::newRow("work folder is the corpus file")
        << QStringList{"--work-dir", "%T/file.txt", "%T/file.txt"} << 2
        << "quorvel-batch: --work-dir \"%T/file.txt\" is the corpus file \"%T/file.txt\"; give another --work-dir";
}

// Each row gets an empty folder, a small corpus file and a file of punctuation, whether it uses
// them or not. After the message is checked, the test looks at what the failed run left on disk.
void TestBatchRun::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString tmp = dir_->path();
    QVERIFY(QDir().mkpath(tmp + QStringLiteral("/empty")));
    QVERIFY(TestFiles::write(tmp + QStringLiteral("/file.txt"), "one two three\n"));
    QVERIFY(TestFiles::write(tmp + QStringLiteral("/punctuation.txt"), "!!! ?\n"));
    for (QString &arg : args)
        arg.replace(QStringLiteral("%T"), tmp).replace(QStringLiteral("%D"), kData);
    // The arguments keep forward slashes, while the program prints paths with the separators of
    // the platform, so only the expected message is converted.
    message.replace(QStringLiteral("%T"), QDir::toNativeSeparators(tmp));

    const Outcome o = run(args);
    QVERIFY2(o.status == status, o.err.constData());
    QVERIFY2(QString::fromUtf8(o.err).startsWith(message), o.err.constData());
    QVERIFY(o.out.isEmpty());
    // Nothing is left behind: no output file, no temporary folder; the fixture is untouched.
    QVERIFY(!QFile::exists(tmp + QStringLiteral("/no")));
    QVERIFY(!QFile::exists(tmp + QStringLiteral("/out.tsv")));
    // Some rows give this file as output or as work folder. Opening it for writing before the
    // check would already have emptied it.
    QCOMPARE(TestFiles::read(tmp + QStringLiteral("/file.txt")), QByteArray("one two three\n"));
    // A run that fails halfway must still remove its own temporary folder, so the list of TMPDIR
    // has to be empty, files and folders alike.
    QCOMPARE(QDir(tmpForRuns_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestBatchRun::invalidUtf8IsReportedAndTheRunGoesOn_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("plain") << false;
    // The warning names files whose words are missing from the results, so --quiet keeps it.
    QTest::newRow("quiet") << true;
}

// One good and one bad file in the same folder. The run must succeed with the results of the good
// one, name the other in a warning, and do so even when it is told to be quiet.
void TestBatchRun::invalidUtf8IsReportedAndTheRunGoesOn()
{
    QFETCH(bool, quiet);
    const QString folder = dir_->filePath(QStringLiteral("mixed"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(kData + QStringLiteral("/tiny/abab.txt"), folder + QStringLiteral("/a.txt")));
    // Latin-1, not UTF-8: nothing of it is indexed.
    QVERIFY(TestFiles::write(folder + QStringLiteral("/b.txt"), "caf\xe9 au lait\nmore words here\n"));

    // The folder is the last argument, so --quiet is put in front of the others below.
    QStringList args{"--sort", "alphabetical", folder};
    if (quiet)
        args.prepend(QStringLiteral("--quiet"));
    const Outcome o = run(args);
    QVERIFY2(o.status == 0, o.err.constData());
    const QByteArray warning = "The following files could not be processed. Please check to make sure the encoding "
                               "is set to UTF8:\n" +
                               QDir::toNativeSeparators(folder + QStringLiteral("/b.txt")).toUtf8() + '\n';
    // Only the beginning is compared: without --quiet the counts of the run follow the warning.
    QVERIFY2(o.err.startsWith(warning), o.err.constData());
    // The good file's results are all there, as if it had been alone.
    QCOMPARE(o.out, lines({"gram\tfreq\tdoc_freq", "a b a\t2\t1", "b a b\t1\t1"}));
}

// These rows hold the complete text of standard error, so an additional line fails them. The
// output is read through a pipe, which is why no progress bar is expected.
void TestBatchRun::standardError_data()
{
    QTest::addColumn<QStringList>("args"); // %T: the temporary folder, %D: the test data
    QTest::addColumn<QString>("expected");
    // Not a terminal: no progress bar, only the counts.
    QTest::newRow("counts") << QStringList{"%D/tiny"} << "Gram Types: 2, Gram Tokens: 3\n";
    // For a run without problems --quiet leaves standard error entirely empty, which scripts can
    // rely on.
    QTest::newRow("quiet") << QStringList{"--quiet", "%D/tiny"} << "";
    // Types count the different fillers of a slot and tokens their occurrences: in and on with 3 +
    // 1 = 4, middle and end with 3 + 1 = 4.
    QTest::newRow("break-down counts")
        << QStringList{"--min-length",
                       "4",
                       "--max-length",
                       "4",
                       "--open-slots",
                       "2",
                       "--no-linebreak-crossing",
                       "--breakdown",
                       "* the * of",
                       "%D/frames"}
        << "slot 1: Item Types: 2, Item Tokens: 4\nslot 2: Item Types: 2, Item Tokens: 4\n";
    // A file with an extension that the corpus list does not take is named and left out.
    QTest::newRow("skipped file") << QStringList{"%D/tiny/abab.txt", "%T/notes.doc"}
                                  << "quorvel-batch: skipped \"%T/notes.doc\": the corpus list takes only .txt, .pdf, "
                                     ".docx files\nGram Types: 2, Gram Tokens: 3\n";
}

// The unsupported file is written for each row, but only the row that names it gets a note. The
// text is compared whole and not by its beginning.
void TestBatchRun::standardError()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const QString tmp = dir_->path();
    QVERIFY(TestFiles::write(tmp + QStringLiteral("/notes.doc"), "x y z\n"));
    for (QString &arg : args)
        arg.replace(QStringLiteral("%T"), tmp).replace(QStringLiteral("%D"), kData);
    expected.replace(QStringLiteral("%T"), QDir::toNativeSeparators(tmp));

    const Outcome o = run(args);
    QVERIFY2(o.status == 0, o.err.constData());
    QCOMPARE(QString::fromUtf8(o.err), expected);
}

// SQLite keeps tables and views in one set of names, so a view called like the results table makes
// the program's CREATE TABLE fail. That is a failure inside the database layer, with an intact
// disk and valid options.
void TestBatchRun::reportLinesGoToStandardError_data()
{
    QTest::addColumn<QString>("view"); // a view in the way of the table the copy makes
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines"); // the database's report lines, in order
    QTest::newRow("the results table") << "results" << QStringList{kData + "/tiny"}
                                       << QStringList{"view results already exists Unable to execute statement",
                                                      "error preparing data into results",
                                                      "error inserting into results"};
    QTest::newRow("a slot table") << "results0"
                                  << QStringList{"--min-length", "2",     "--max-length",   "2", "--open-slots", "1",
                                                 "--breakdown",  "* the", kData + "/frames"}
                                  << QStringList{"view results0 already exists Unable to execute statement",
                                                 "error preparing data into slot results",
                                                 "error inserting into results"};
}

void TestBatchRun::reportLinesGoToStandardError()
{
    // The lines the results database prints for itself reach standard error; standard output holds
    // results alone, here none, as the copy fails.
    QFETCH(QString, view);
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    const QString work = dir_->filePath(QStringLiteral("work"));
    // The database has to be in the work folder before the run, so that the program opens this one
    // with the view in it.
    QVERIFY(QDir().mkpath(work));
    {
        // A named connection, apart from the default one that saveCommand uses. The block ends it
        // before removeDatabase, and so the file is closed when the program starts.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(work + QStringLiteral("/sqlite_db.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x)")));
        QVERIFY(q.exec(QStringLiteral("CREATE VIEW %1 AS SELECT x FROM t").arg(view)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    const Outcome o = run(QStringList{"--quiet", "--work-dir", work} + args);
    QCOMPARE(o.status, 1);
    QCOMPARE(o.out, QByteArray());
    const QStringList err = QString::fromUtf8(o.err).split(QLatin1Char('\n'));
    // Each search starts where the last line was found, so the lines have to come in the given
    // order, with others allowed between them. An entry must equal a whole line, not just be part
    // of one.
    int at = 0;
    for (const QString &line : lines) {
        at = err.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" is missing from:\n") + o.err));
    }
    // The program adds its own message once, after the database's lines. Two of them would mean
    // that the same failure was reported on two levels.
    QVERIFY2(err.filter(QStringLiteral("quorvel-batch: The results could not be written")).size() == 1,
             o.err.constData());
}

void TestBatchRun::interruptRemovesTemporaryFolder_data()
{
    QTest::addColumn<bool>("keepWorkDir");
    QTest::addColumn<bool>("toFile"); // --output to a file that does not exist before the run
    QTest::newRow("temporary folder removed") << false << false;
    QTest::newRow("--work-dir kept") << true << false;
    QTest::newRow("output file made by the run removed") << false << true;
}

// Starts a run that takes a while, waits until its working files exist, and sends it a signal.
// What counts is what remains: a temporary folder and a new output file go, a folder the user
// named stays.
void TestBatchRun::interruptRemovesTemporaryFolder()
{
    QFETCH(bool, keepWorkDir);
    QFETCH(bool, toFile);
    // A corpus that keeps the run busy for a while: many different words, frames with two slots.
    const QString corpus = dir_->filePath(QStringLiteral("long.txt"));
    QByteArray text;
    text.reserve(3 << 20);
    // A fixed start value gives the same text on each run. The multiplication wraps at 32 bits,
    // which unsigned arithmetic defines, and the word number comes from the upper half, as the low
    // bits of such a generator repeat after a few steps. The result is one of 2000 words, with a
    // line end after each fifteenth.
    quint32 x = 12345;
    for (int i = 0; i < 400000; ++i) {
        x = x * 1103515245u + 12345u;
        text.append('w');
        text.append(QByteArray::number((x >> 16) % 2000));
        text.append(i % 15 == 14 ? '\n' : ' ');
    }
    QVERIFY(TestFiles::write(corpus, text));
    const QString work = dir_->filePath(QStringLiteral("kept"));
    QStringList args{"--quiet", "--min-length", "3", "--max-length", "5", "--open-slots", "2"};
    if (keepWorkDir)
        args << "--work-dir" << work;
    const QString output = dir_->filePath(QStringLiteral("out.tsv"));
    if (toFile)
        args << "--output" << output;
    QProcess p;
    QProcessEnvironment env = runEnvironment();
    // The run ends while its threads still work, on purpose: not a thread leak for ThreadSanitizer.
    env.insert(QStringLiteral("TSAN_OPTIONS"),
               env.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":report_thread_leaks=0"));
    p.setProcessEnvironment(env);
    // Started without waiting for its end, unlike the other tests, since the signal has to reach
    // it while it works.
    p.start(QStringLiteral(QUORVEL_BATCH_PATH), args << corpus);
    QVERIFY(p.waitForStarted(30000));
    // Interrupted once the working store exists.
    const QString storeFolder = keepWorkDir ? work : tmpForRuns_;
    // Waits for the store of the working data: h5_db.h5 in the named folder, or a folder
    // quorvel-batch-* in TMPDIR. The second condition ends the wait at once if the program has
    // already stopped, and the check below then shows its messages.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(storeFolder).entryList({"h5_db.h5", "quorvel-batch-*"}).isEmpty() ||
                                 p.state() == QProcess::NotRunning,
                             60000);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData()); // still working
    p.terminate();                                                                  // SIGTERM, as Ctrl-C's SIGINT
    QVERIFY(p.waitForFinished(60000));
    // 128 plus the signal's number, 143, as a shell reports it. The program has to catch the
    // signal and exit by itself: killed by it, it could neither clean up nor print the lines
    // checked next.
    QCOMPARE(p.exitCode(), 128 + 15);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QByteArray err = p.readAllStandardError();
    // The message tells the user whether anything was removed. With --work-dir the store is still
    // there and nothing may be claimed about a temporary folder.
    if (keepWorkDir) {
        QCOMPARE(err, QByteArray("quorvel-batch: interrupted\n"));
        QVERIFY(QFile::exists(work + QStringLiteral("/h5_db.h5")));
    } else {
        QCOMPARE(err, QByteArray("quorvel-batch: interrupted; the temporary folder was removed\n"));
        QCOMPARE(QDir(tmpForRuns_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
    // No empty output file is left from the check made before the work.
    QVERIFY(!QFile::exists(output));
}

// Runs the same corpus with and without --work-dir. The results must be the same bytes, and the
// only difference is which files are left afterwards.
void TestBatchRun::workingFiles()
{
    // With --work-dir both working files stay for inspection; without, the temporary folder goes.
    const QString work = dir_->filePath(QStringLiteral("kept/work"));
    const Outcome kept = run({"--work-dir", work, kData + QStringLiteral("/tiny")});
    QVERIFY2(kept.status == 0, kept.err.constData());
    QVERIFY(QFile::exists(work + QStringLiteral("/h5_db.h5")));
    QVERIFY(QFile::exists(work + QStringLiteral("/sqlite_db.db")));
    // The table went to standard output, so no text file of the results should have been made in
    // the work folder on the way.
    QVERIFY(!QFile::exists(work + QStringLiteral("/quorvel_gram_all_results.txt")));
    // Nothing reads the run's database while it writes: a rollback journal, no write-ahead log as
    // large as the tables beside it.
    QVERIFY(!QFile::exists(work + QStringLiteral("/sqlite_db.db-wal")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kept"));
        db.setDatabaseName(work + QStringLiteral("/sqlite_db.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // A write-ahead log is a property stored in the database file and would show up in a new
        // connection too. Reading "delete" here means that the file was left in rollback mode,
        // which the missing -wal file alone would not prove, as SQLite removes that file on a
        // clean close.
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kept"));

    const Outcome temporary = run({kData + QStringLiteral("/tiny")});
    QVERIFY2(temporary.status == 0, temporary.err.constData());
    QCOMPARE(temporary.out, kept.out);
    QCOMPARE(QDir(tmpForRuns_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The rows differ in where the results go and how many tables they come from, since each of these
// ways could need an intermediate file of its own.
void TestBatchRun::workFolderKeepsOtherFiles_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("results to standard output") << QStringList{"--max-length", "3"};
    QTest::newRow("some results to standard output") << QStringList{"--max-length", "3", "--limit", "5"};
    QTest::newRow("break-down to standard output")
        << QStringList{"--max-length", "4", "--open-slots", "2", "--breakdown", "* the * of"};
    QTest::newRow("break-down to a file")
        << QStringList{"--max-length", "4", "--open-slots", "2", "--breakdown", "* the * of", "--output", "%T/out.tsv"};
}

void TestBatchRun::workFolderKeepsOtherFiles()
{
    // Files of the user in the work folder, named as the window's saves name theirs, stay as they
    // were; the run leaves nothing there but its two working files.
    QFETCH(QStringList, args);
    const QString work = dir_->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QStringList mine{"quorvel_gram_all_results.txt",       "quorvel_gram_display_results.txt",
                           "quorvel_slot_1_all_results.txt",     "quorvel_slot_2_all_results.txt",
                           "quorvel_slot_1_display_results.txt", "quorvel_slot_2_display_results.txt"};
    // Each file holds its own name, so a file that was overwritten, emptied or exchanged with
    // another is noticed.
    for (const QString &name : mine)
        QVERIFY(TestFiles::write(work + QLatin1Char('/') + name, "mine: " + name.toUtf8()));
    for (QString &arg : args)
        arg.replace(QStringLiteral("%T"), dir_->path());
    const Outcome o = run(QStringList{"--quiet", "--work-dir", work} << args << kData + QStringLiteral("/corpus"));
    QVERIFY2(o.status == 0, o.err.constData());
    // One row writes to out.tsv and leaves standard output empty, the others do the reverse. A
    // missing file has size 0, so one condition serves both.
    QVERIFY(!o.out.isEmpty() || QFileInfo(dir_->filePath(QStringLiteral("out.tsv"))).size() > 0);
    for (const QString &name : mine)
        QCOMPARE(TestFiles::read(work + QLatin1Char('/') + name), "mine: " + name.toUtf8());
    QStringList expected = mine;
    expected << "h5_db.h5"
             << "sqlite_db.db";
    expected.sort();
    // The list must match exactly, and hidden files are included, so a forgotten journal or
    // scratch file fails the test. Both lists are sorted by name.
    QCOMPARE(QDir(work).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void TestBatchRun::specialFiles_data()
{
    // In %T: c/a.txt, the named pipe c/p.txt, the link c/l.txt to it, and zero.txt linked to /dev/zero.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // what standard error holds
    // Found while reading a folder, such entries are noted and skipped, and the status stays 0.
    // Named directly in the next rows, they end the run with status 1. The link is listed before
    // the pipe because the entries come in the order of their names.
    QTest::newRow("named pipe and its link in a folder")
        << QStringList{"%T/c"} << 0
        << "quorvel-batch: skipped \"%T/c/l.txt\": not a regular file\nquorvel-batch: skipped \"%T/c/p.txt\": not a "
           "regular file\n";
    QTest::newRow("named pipe by name") << QStringList{"%T/c/a.txt", "%T/c/p.txt"} << 1
                                        << "quorvel-batch: cannot read \"%T/c/p.txt\": not a regular file\n";
    QTest::newRow("link to a device by name") << QStringList{"%T/zero.txt", "%T/c/a.txt"} << 1
                                              << "quorvel-batch: cannot read \"%T/zero.txt\": not a regular file\n";
}

// Reading either of these files would hang the run: a pipe without a writer blocks when it is
// opened, and /dev/zero has no end. They must be recognised by their kind before they are opened.
void TestBatchRun::specialFiles()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, err);
    const QString tmp = dir_->path();
    QVERIFY(QDir().mkpath(tmp + "/c"));
    QVERIFY(TestFiles::write(tmp + "/c/a.txt", "one two three one two\n"));
    QVERIFY(::mkfifo(QFile::encodeName(tmp + "/c/p.txt").constData(), 0600) == 0);
    // A relative target is resolved from the folder of the link, so this leads to c/p.txt. The
    // name ends in .txt, and only following the link shows that it is no regular file.
    QVERIFY(QFile::link("p.txt", tmp + "/c/l.txt"));
    QVERIFY(QFile::link("/dev/zero", tmp + "/zero.txt"));
    for (QString &arg : args)
        arg.replace(QStringLiteral("%T"), tmp);
    err.replace(QStringLiteral("%T"), tmp);
    // Never blocked in opening the pipe, never reading the device without end.
    const Outcome o =
        runProgram(QStringLiteral(QUORVEL_BATCH_PATH), QStringList{"--min-length", "2", "--max-length", "2"} << args,
                   runEnvironment(), 60000);
    // Without its time limit of 60000 milliseconds the run above could hold up the whole test when
    // a pipe is opened after all.
    QCOMPARE(o.status, status);
    // The notes come before the counts; a run that ends early writes nothing to standard output.
    QVERIFY2(QString::fromUtf8(o.err).startsWith(err), o.err.constData());
    if (status != 0) {
        QCOMPARE(o.out, QByteArray());
        return;
    }
    // The same run on the good file alone gives the expected table, so the skipped entries may
    // change neither the counts nor the number of files.
    const Outcome alone = run({"--min-length", "2", "--max-length", "2", tmp + "/c/a.txt"});
    QCOMPARE(o.out, alone.out);
    QVERIFY(o.out.contains("one two"));
}

void TestBatchRun::unreadableFolders_data()
{
    // In %T/c: a.txt, and the folder that cannot be read with b.txt in it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own texts for the error, except for the link, where the program
    // explains first and adds the system's text in brackets.
    QTest::newRow("no permission to list") << "locked"
                                           << "Permission denied";
    QTest::newRow("past the path-length limit") << "deep"
                                                << "File name too long";
    QTest::newRow("a link that leads to no file") << "dangling"
                                                  << "the link leads to no file (No such file or directory)";
}

namespace {

// Makes below folder a chain of folders whose whole path is longer than the system allows, with
// b.txt at its end; gives the first folder of the chain that cannot be reached by its path.
QString makeDeepFolder(const QString &folder)
{
    // Twenty-five levels of 200 letters and a slash make 25 * 201 = 5025 bytes, above the 4096 of
    // PATH_MAX on Linux, while one name stays within the usual limit of 255.
    const QByteArray level(200, 'd');
    // The chain is built from one open folder to the next. mkdirat and openat get a single name
    // relative to it, so the limit on a path's length does not apply, as it would with the full
    // path.
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    QString path = folder;
    QString first;
    for (int i = 0; i < 25 && fd >= 0; ++i) {
        if (::mkdirat(fd, level.constData(), 0700) != 0)
            return QString();
        // The new folder is opened through the old descriptor, so that one may be closed only
        // afterwards.
        const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        path += QLatin1Char('/') + QString::fromLatin1(level);
        // PATH_MAX includes the terminating zero byte, so a path of exactly that many bytes is
        // already too long, hence >=. Only the first such folder is kept: the program meets it on
        // its way down and names it.
        if (first.isEmpty() && QFile::encodeName(path).size() >= PATH_MAX)
            first = path;
    }
    const int file = fd < 0 ? -1 : ::openat(fd, "b.txt", O_WRONLY | O_CREAT, 0600);
    const bool written = file >= 0 && ::write(file, "four five\n", 10) == 10;
    if (file >= 0)
        ::close(file);
    if (fd >= 0)
        ::close(fd);
    // An empty string stands for a chain that could not be completed, or that stayed within the
    // limit. The caller takes it as a failed setup.
    return written ? first : QString();
}

} // namespace

void TestBatchRun::unreadableFolders()
{
    // The folder is named with the reason, the results of the other files are written, and the run
    // says that they lack the folder's files and exits 1.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString c = dir_->filePath("c");
    QVERIFY(QDir().mkpath(c));
    QVERIFY(TestFiles::write(c + "/a.txt", "one two three one two\n"));
    QString unread;
    if (kind == "locked") {
        // The superuser may read a folder whatever its permissions, so the expected refusal would
        // not come.
        if (::geteuid() == 0)
            QSKIP("a folder without permissions can be read by the superuser");
        unread = c + "/locked";
        QVERIFY(QDir().mkpath(unread));
        // The file has to be written before the permissions are taken away, as nothing can be
        // created in the folder afterwards.
        QVERIFY(TestFiles::write(unread + "/b.txt", "four five\n"));
        QVERIFY(::chmod(QFile::encodeName(unread).constData(), 0) == 0);
    } else if (kind == "dangling") {
        // The link has the ending of a corpus file, so the run considers it and finds that there
        // is nothing behind it. With another ending it would not be looked at as a text.
        unread = c + "/dangling.txt";
        QVERIFY(QFile::link("nowhere.txt", unread));
    } else {
        unread = makeDeepFolder(c);
        QVERIFY(!unread.isEmpty());
    }
    // The test folder cannot remove what is beyond the path-length limit: rm works through it.
    const auto removeFolder = qScopeGuard([&c, &unread] {
        ::chmod(QFile::encodeName(unread).constData(), 0700);
        // The permissions come back first, or rm could not empty the locked folder. The guard also
        // runs when a check below returns early.
        QProcess::execute("rm", {"-rf", c});
    });
    const Outcome o = run({"--min-length", "2", "--max-length", "2", c});
    // Status 1 although a table was written: a script can tell from it that the results are
    // incomplete, and standard output is still usable.
    QCOMPARE(o.status, 1);
    const QString err = QString::fromUtf8(o.err);
    // The folder is named at the start, with the reason, and the count comes as the last line, so
    // the loss stays visible after the counts of the run.
    QVERIFY2(err.startsWith("quorvel-batch: cannot read \"" + unread + "\": " + reason + "; left out\n"),
             o.err.constData());
    QVERIFY2(err.endsWith("quorvel-batch: 1 folder(s) or file(s) could not be read; the results were written "
                          "without them\n"),
             o.err.constData());
    const Outcome alone = run({"--min-length", "2", "--max-length", "2", c + "/a.txt"});
    QCOMPARE(o.out, alone.out);
    QVERIFY(o.out.contains("one two"));
}

// The same text is reached by several spellings. A file counted twice would double the
// frequencies, and a path simplified as text would open the wrong file.
void TestBatchRun::pathsThroughLinks_data()
{
    // In %T/dd: f.txt, real/f.txt, real/sub/, the link link -> real/sub and the link lf.txt ->
    // real/f.txt. Each run must give what a run on real/f.txt alone gives.
    QTest::addColumn<QStringList>("args");
    // The link leads to real/sub, so its parent folder is real and the path means real/f.txt.
    // Dropping "link/.." from the text would give dd/f.txt, which holds "wrong file".
    QTest::newRow(".. after a linked folder") << QStringList{"%T/dd/link/../f.txt"};
    QTest::newRow("a file and a link to it") << QStringList{"%T/dd/real/f.txt", "%T/dd/lf.txt"};
    QTest::newRow("a folder and a link into it") << QStringList{"%T/dd/lf.txt", "%T/dd/real"};
    QTest::newRow("a file twice by two spellings") << QStringList{"%T/dd/real/f.txt", "%T/dd/real/sub/../f.txt"};
}

void TestBatchRun::pathsThroughLinks()
{
    QFETCH(QStringList, args);
    const QString dd = dir_->filePath("dd");
    QVERIFY(QDir().mkpath(dd + "/real/sub"));
    QVERIFY(TestFiles::write(dd + "/f.txt", "wrong file\n"));
    QVERIFY(TestFiles::write(dd + "/real/f.txt", "right file right file\n"));
    // Both targets are relative to dd, the folder in which the links stand.
    QVERIFY(QFile::link("real/sub", dd + "/link"));
    QVERIFY(QFile::link("real/f.txt", dd + "/lf.txt"));
    for (QString &arg : args)
        arg.replace(QStringLiteral("%T"), dir_->path());
    const QStringList options{"--quiet", "--min-length", "2", "--max-length", "2"};
    const Outcome o = run(QStringList(options) << args);
    QVERIFY2(o.status == 0, o.err.constData());
    const Outcome alone = run(QStringList(options) << dd + "/real/f.txt");
    QCOMPARE(o.out, alone.out);
    // "right file right file" has this bigram twice in one file. Counted through two spellings it
    // would show 4 and 2. The check also guards against two empty tables that agree.
    QVERIFY(o.out.contains("right file\t2\t1"));
}

// Results and break-down are written from different tables, so both are tried against a closed
// pipe.
void TestBatchRun::closedStandardOutput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("results") << QStringList{"--quiet", "--max-length", "4"};
    QTest::newRow("break-down") << QStringList{"--quiet", "--max-length", "4",         "--open-slots",
                                               "2",       "--breakdown",  "* the * of"};
}

void TestBatchRun::closedStandardOutput()
{
    // The reader of standard output goes away before the results come (as "| head -1" does once
    // it has its line): the run ends with the status of a closed pipe, says so, and leaves no
    // temporary folder behind.
    QFETCH(QStringList, args);
    // The run's standard output is a pipe whose reader has already ended (a co-process of bash
    // that was waited for), so every write meets a closed pipe, whenever it comes.
    const QString script = QStringLiteral("coproc R { true; }; exec 7>&\"${R[1]}\"; wait \"$R_PID\"; \"$@\" >&7");
    // With bash -c, the word after the script becomes $0, and the program and its arguments follow
    // as "$@". The program thus keeps its arguments as they are, without another round of quoting.
    const Outcome o = runProgram(QStringLiteral("bash"),
                                 QStringList{"-c", script, "bash", QStringLiteral(QUORVEL_BATCH_PATH)}
                                     << args << kData + QStringLiteral("/corpus"),
                                 runEnvironment(), 120000);
    // 128 plus 13, the number of SIGPIPE: 141, the status a shell shows for a program ended by a
    // closed pipe.
    QCOMPARE(o.status, 128 + 13);
    QCOMPARE(o.err, QByteArray("quorvel-batch: the standard output was closed before all results were written\n"));
    QCOMPARE(QDir(tmpForRuns_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The first two names lead to whatever standard output is at that moment, the third to the file by
// its path. Each time --output and standard output are the same open file.
void TestBatchRun::outputIsStandardOutput_data()
{
    // Standard output goes to the file %T/sent.tsv; --output names that same file another way.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("/dev/fd/1") << "/dev/fd/1" << QStringList{"--max-length", "4"};
    QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1" << QStringList{"--max-length", "4"};
    QTest::newRow("the file itself") << "%T/sent.tsv" << QStringList{"--max-length", "4"};
    QTest::newRow("break-down to /dev/fd/1")
        << "/dev/fd/1" << QStringList{"--max-length", "4", "--open-slots", "2", "--breakdown", "* the * of"};
}

void TestBatchRun::outputIsStandardOutput()
{
    QFETCH(QString, output);
    QFETCH(QStringList, args);
    const QString sent = dir_->filePath("sent.tsv");
    output.replace(QStringLiteral("%T"), dir_->path());
    // Appended once and used for both runs, so the plain run differs from the first only in having
    // no --output.
    args << "--quiet" << kData + QStringLiteral("/corpus");
    // Standard output appends to what the file holds, as ">>" makes it; the run must neither start
    // the file anew nor write around standard output.
    QVERIFY(TestFiles::write(sent, "earlier line\n"));
    // The file name is taken off the arguments before the rest is run, so the program does not see
    // it as a path of the corpus.
    const QString script = QStringLiteral("out=$1; shift; \"$@\" >> \"$out\"");
    const Outcome o = runProgram(
        QStringLiteral("bash"),
        QStringList{"-c", script, "bash", sent, QStringLiteral(QUORVEL_BATCH_PATH), "--output", output} << args,
        runEnvironment());
    QVERIFY2(o.status == 0, o.err.constData());
    QCOMPARE(o.err, QByteArray());
    const Outcome plain = run(args);
    QVERIFY(plain.out.size() > 100);
    // The earlier line must still stand first, and the table follow once. Opening the file anew
    // would lose that line, and writing at a position of its own could overwrite it.
    QCOMPARE(TestFiles::read(sent), "earlier line\n" + plain.out);
}

void TestBatchRun::undecodableNames_data()
{
    // In %T/c: a.txt, the file latin\xe9.txt and the folder sub\xe9dir with b.txt (Latin-1 names,
    // not UTF-8). The bytes of an argument are written by printf.
    QTest::addColumn<QString>("arg");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    // The program shows bytes it cannot decode as \xe9, so that the name can be recognised and
    // typed again. Inside a folder such entries are left out and the rest is written, with status
    // 1.
    QTest::newRow("in a folder") << "%T/c" << 1
                                 << "quorvel-batch: cannot read \"%T/c/latin\\xe9.txt\": the name is not valid in this "
                                    "system's encoding; left out\n"
                                    "quorvel-batch: cannot read \"%T/c/sub\\xe9dir\": the name is not valid in this "
                                    "system's encoding; left out\n";
    // Named directly, the file is an argument that cannot be turned into a path, so the run is
    // refused as a usage error before it starts.
    QTest::newRow("given by name") << "%T/c/latin\\xe9.txt" << 2
                                   << "quorvel-batch: the argument \"%T/c/latin\\xe9.txt\" is not valid in this "
                                      "system's encoding; a file of such a name cannot be read\n";
}

void TestBatchRun::undecodableNames()
{
    QFETCH(QString, arg);
    QFETCH(int, status);
    QFETCH(QString, err);
    const QString c = dir_->filePath("c");
    QVERIFY(QDir().mkpath(c));
    QVERIFY(TestFiles::write(c + "/a.txt", "one two three one two\n"));
    // These names are put together from bytes and created with system calls. As a QString, the
    // Latin-1 byte could not be carried through to the file system unchanged.
    const QByteArray raw = QFile::encodeName(c);
    // A failed open gives -1, and closing that gives -1 as well, so one comparison covers both
    // calls.
    QVERIFY(::close(::open(QByteArray(raw + "/latin\xe9.txt").constData(), O_WRONLY | O_CREAT, 0600)) == 0);
    // The literal is split after the byte because d is a hexadecimal digit, and \xe9d would be
    // read as one larger number.
    QVERIFY(::mkdir(QByteArray(raw + "/sub\xe9"
                                     "dir")
                        .constData(),
                    0700) == 0);
    QVERIFY(::close(::open(QByteArray(raw + "/sub\xe9"
                                            "dir/b.txt")
                               .constData(),
                           O_WRONLY | O_CREAT, 0600)) == 0);
    // The test folder cannot remove names that are not text in the system's encoding; rm can.
    const auto removeFolder = qScopeGuard([&c] { QProcess::execute("rm", {"-rf", c}); });
    arg.replace(QStringLiteral("%T"), dir_->path());
    err.replace(QStringLiteral("%T"), dir_->path());
    // The program is $0 and the argument $1. printf turns the four characters \xe9 into the byte,
    // which a list of QString arguments could not hold.
    const Outcome o = runProgram(
        QStringLiteral("bash"),
        {"-c", "\"$0\" --min-length 2 --max-length 2 \"$(printf \"$1\")\"", QStringLiteral(QUORVEL_BATCH_PATH), arg},
        runEnvironment());
    QCOMPARE(o.status, status);
    QVERIFY2(QString::fromUtf8(o.err).startsWith(err), o.err.constData());
    // The row with the name as argument expects status 2 and wrote no table, so there is nothing
    // more to compare.
    if (status != 1)
        return;
    // The results of the other files are written.
    QCOMPARE(o.out, run({"--min-length", "2", "--max-length", "2", c + "/a.txt"}).out);
}

void TestBatchRun::resultsStartOnTheirOwnLine_data()
{
    // A single string and not a list, because it becomes part of a shell command. The frame is in
    // single quotes to keep the shell from replacing its asterisks with file names.
    QTest::addColumn<QString>("args");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("results") << "--max-length 4" << QByteArray("gram\tfreq\tdoc_freq");
    QTest::newRow("break-down") << "--max-length 4 --open-slots 2 --breakdown '* the * of'"
                                << QByteArray("slot\tgram\tfreq\tdoc_freq");
}

void TestBatchRun::resultsStartOnTheirOwnLine()
{
    // Standard output and standard error on one terminal (through script's pseudo-terminal): the
    // progress bar is taken away before the header line comes, which then starts its own line.
    QFETCH(QString, args);
    QFETCH(QByteArray, header);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("needs the program script for a pseudo-terminal");
    // All three values are filled in by one call, so a percent sign in one of them is not taken
    // for a place of the next. The quotes keep paths with blanks together.
    const QString command =
        QStringLiteral("'%1' %2 '%3'").arg(QStringLiteral(QUORVEL_BATCH_PATH), args, kData + QStringLiteral("/corpus"));
    // -q leaves out script's own lines, -e passes on the exit status of the command, -c names the
    // command, and the recording goes to /dev/null. What the terminal shows arrives as standard
    // output.
    const Outcome o = runProgram(script, {"-qec", command, "/dev/null"}, runEnvironment());
    // On a terminal the messages of the program are part of o.out, so that is shown on a failure
    // and not o.err.
    QVERIFY2(o.status == 0, o.out.constData());
    QVERIFY2(o.out.contains("100%"), o.out.constData()); // the bar was shown
    const int at = o.out.indexOf(header);
    QVERIFY2(at > 0, o.out.constData());
    // A carriage return takes the cursor back to the start of a line, so it counts like a newline
    // here. The check above that the header is not at position 0 makes it possible to look one
    // byte back.
    QVERIFY2(o.out.at(at - 1) == '\r' || o.out.at(at - 1) == '\n', o.out.mid(at - 20, 40).constData());
}

void TestBatchRun::fullOrReadOnlyFileSystem_data()
{
    // %S: a file system of 64 KiB, full after the first run's failure; %R: a read-only one.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // the one line on standard error
    // The options and the text for the rows that must overrun 64 KiB. Lengths from 1 to 3 over
    // thousands of different words make a store larger than that.
    const QStringList big{"--min-length", "1", "--max-length", "3", "%T/big.txt"};
    QTest::newRow("work folder on a full disk")
        << QStringList{"--work-dir", "%S/w"} + big
        << "quorvel-batch: cannot write in the work folder \"%S/w\": No space left on device\n";
    // The same arguments as the row before. The name ends in "again", which makes the test fill
    // the disk with an extra run first, so this row begins without free space.
    QTest::newRow("work folder on a full disk again")
        << QStringList{"--work-dir", "%S/w"} + big
        << "quorvel-batch: cannot write in the work folder \"%S/w\": No space left on device\n";
    QTest::newRow("work folder on a read-only disk")
        << QStringList{"--work-dir", "%R/w"} + big
        << "quorvel-batch: cannot create the work folder \"%R/w\": Read-only file system\n";
    QTest::newRow("output on a read-only disk")
        << QStringList{"--output", "%R/out.tsv"} + big
        << "quorvel-batch: cannot write \"%R/out.tsv\": Read-only file system\n";
    // /dev/full can be opened, but each write fails with the error of a full disk. The check for a
    // writable output passes, and the failure comes with the data.
    QTest::newRow("concordance to a full disk")
        << QStringList{"--concordance", "a b",       "--min-length", "2", "--max-length", "2",
                       "--output",      "/dev/full", "%T/big.txt"}
        << "quorvel-batch: cannot write \"/dev/full\": No space left on device\n";
    QTest::newRow("workbook to a full disk")
        << QStringList{"--format", "xlsx", "--output", "/dev/full", "%T/big.txt"}
        << "quorvel-batch: The results could not be saved to \"/dev/full\". No space left on device\n";
}

void TestBatchRun::fullOrReadOnlyFileSystem()
{
    // The system's reason, once, in the program's words: no report lines of the parts that failed,
    // no library's own lines, and nothing written to standard output.
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString tmp = dir_->path();
    const QString full = tmp + "/small";
    const QString readOnly = tmp + "/ro";
    QVERIFY(QDir().mkpath(full) && QDir().mkpath(readOnly));
    // A small tmpfs gives a real full disk without touching the machine's own. Mounting usually
    // needs the superuser, so a failure here is kept as a value and leads to a skip further down.
    const bool mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", full}) == 0;
    // Set up before the mounts are checked, so the first one is also undone when the second fails.
    // The row's folder could not be removed while something is mounted in it.
    const auto unmount = qScopeGuard([&] {
        QProcess::execute("umount", {full});
        QProcess::execute("umount", {readOnly});
    });
    // The second mount is tried only if the first one worked. It is read-only from the start and
    // stays empty.
    if (!mounted || QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k,ro", "tmpfs", readOnly}) != 0)
        QSKIP("small file systems cannot be mounted here (mounting needs the superuser)");
    // Each line starts with a word of its own, w0 to w3999, so the number of different frames
    // grows with the text, while "a b" recurs on each line and gives the concordance row its hits.
    QByteArray text;
    for (int i = 0; i < 4000; ++i)
        text += "w" + QByteArray::number(i) + " a b " + QByteArray::number(i % 97) + "\n";
    QVERIFY(TestFiles::write(tmp + "/big.txt", text));
    for (QString &arg : args)
        arg.replace("%T", tmp).replace("%S", full).replace("%R", readOnly);
    message.replace("%S", full).replace("%R", readOnly);
    // Each row mounts new file systems, so nothing is left of the row before and the disk has to
    // be filled inside this one. The outcome of that first run is not looked at.
    if (QByteArray(QTest::currentDataTag()).endsWith("again"))
        run(args); // the first run fills the disk; the second finds it full from the start
    const Outcome o = run(args);
    QCOMPARE(o.status, 1);
    // Compared as a whole: one line with the system's reason, and nothing from the database layer
    // or the libraries below it.
    QCOMPARE(QString::fromUtf8(o.err), message);
    QCOMPARE(o.out, QByteArray());
    QVERIFY(!QFile::exists(readOnly + "/out.tsv"));
}

// Both texts are what the user asked for, so they belong on standard output with status 0, and
// --help leaves standard error empty. Neither call needs a path.
void TestBatchRun::helpAndVersion()
{
    const Outcome help = run({"--help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("Usage: quorvel-batch [options] PATH..."));
    QVERIFY(help.err.isEmpty());
    const Outcome version = run({"--version"});
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QByteArray("quorvel-batch " QUORVEL_VERSION "\n"));
}

void TestBatchRun::dispersionPlot_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("SVG") << "plot.svg";
    QTest::newRow("PNG, capital extension") << "plot.PNG";
}

// Checks the picture as a file of its kind, and not its look: the SVG must parse, be titled and be
// drawable, and the PNG must load with a plausible size. The name plot.PNG shows that capitals in
// the ending are accepted.
void TestBatchRun::dispersionPlot()
{
    QFETCH(QString, name);
    const QString plot = dir_->filePath(name);
    const Outcome o = run({"--min-length", "4", "--max-length", "4", "--open-slots", "1", "--dispersion", "in the * of",
                           "--plot", plot, kData + "/frames"});
    QVERIFY2(o.status == 0, o.err.constData());
    // The table is written as without a plot.
    QVERIFY2(o.out.startsWith("file\ttokens\thits\tfreq_pm" + kLineEnd) && o.out.count(kLineEnd) == 3,
             o.out.constData());
    // The ending of the row's name selects the check. The capital ending does not match here and
    // goes to the branch for images.
    if (name.endsWith(QLatin1String(".svg"))) {
        QFile file(plot);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList titles;
        bool root = false;
        // Reads to the end even after the root was seen, because an error in the XML shows only
        // when the parser gets there. readElementText moves on to the end of the title, so its
        // text is not visited twice.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement) {
                root = root || xml.name() == QLatin1String("svg");
                if (xml.name() == QLatin1String("title"))
                    titles << xml.readElementText();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(root);
        // value(0) gives an empty string when there is no title, so a picture without one fails
        // the comparison and does not stop the test program.
        QCOMPARE(titles.value(0), QStringLiteral("Dispersion of \"in the * of\""));
        QVERIFY(QSvgRenderer(plot).isValid());
    } else {
        // The format is given outright, so the file has to hold PNG data, whatever its name says.
        const QImage image(plot, "PNG");
        QVERIFY(!image.isNull());
        // A row per file below the title.
        QVERIFY(image.width() > 500 && image.height() > 2 * 22);
    }
}

// The first two rows are errors of the options, with status 2, and the last two are places that
// cannot be written, with status 1.
void TestBatchRun::dispersionPlotRefused_data()
{
    QTest::addColumn<QStringList>("args"); // %T: the temporary folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown extension") << QStringList{"--dispersion", "a b a", "--plot", "%T/plot.pdf"} << 2
                                       << "quorvel-batch: --plot \"%T/plot.pdf\" must end in .svg or .png\n";
    QTest::newRow("no dispersion")
        << QStringList{"--plot", "%T/plot.svg"} << 2
        << "quorvel-batch: --plot draws the plot of --dispersion QUERY; it needs --dispersion\n";
    // The message is cut before the system's reason, so this row leaves its wording open.
    QTest::newRow("missing folder") << QStringList{"--dispersion", "a b a", "--plot", "%T/no/plot.svg"} << 1
                                    << "quorvel-batch: cannot write \"%T/no/plot.svg\": ";
    QTest::newRow("a folder") << QStringList{"--dispersion", "a b a", "--plot", "%T/dir.svg"} << 1
                              << "quorvel-batch: cannot write \"%T/dir.svg\": it is a folder\n";
}

void TestBatchRun::dispersionPlotRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString tmp = dir_->path();
    // Made for all rows, though only the last one needs a folder that carries the name of a
    // picture.
    QVERIFY(QDir().mkpath(tmp + QStringLiteral("/dir.svg")));
    for (QString &arg : args)
        arg.replace(QStringLiteral("%T"), tmp);
    message.replace(QStringLiteral("%T"), QDir::toNativeSeparators(tmp));
    const QString output = tmp + QStringLiteral("/out.tsv");
    const Outcome o = run(args + QStringList{"--output", output, kData + "/tiny"});
    QCOMPARE(o.status, status);
    QVERIFY2(QString::fromUtf8(o.err).contains(message), o.err.constData());
    // Refused before the run: no table and no plot written.
    QVERIFY(!QFile::exists(output));
    // Looks for files alone, so the folder dir.svg does not count. Together with the missing
    // out.tsv it shows that a bad plot name is found before hours of counting could be lost to it.
    QCOMPARE(QDir(tmp).entryList({QStringLiteral("plot*")}, QDir::Files), QStringList());
}

// Runs once with and once without a reference and reads the manifest of each as JSON. The
// reference has one readable and one unreadable file, which shows what is recorded for both.
void TestBatchRun::referenceInManifest()
{
    // A reference file that is not UTF-8 is named as a corpus file would be, and the run goes on.
    const QString bad = dir_->filePath(QStringLiteral("bad.txt"));
    // The byte 0xff does not occur in UTF-8, so the file cannot be decoded, although the rest of
    // it is plain text.
    QVERIFY(TestFiles::write(bad, "b a \xff c\n"));
    const QString reference = kData + QStringLiteral("/keyness/reference/r3.txt");
    const QString manifest = dir_->filePath(QStringLiteral("run.json"));
    const Outcome o =
        run({"--quiet", "--min-length", "2", "--max-length", "2", "--min-ll", "1", "--reference", bad, "--reference",
             reference, "--manifest", manifest, kData + QStringLiteral("/keyness/corpus")});
    QVERIFY2(o.status == 0, o.err.constData());
    QVERIFY2(o.err.contains(QFile::encodeName(QDir::toNativeSeparators(bad))), o.err.constData());
    const QJsonObject m = QJsonDocument::fromJson(TestFiles::read(manifest)).object();
    const QJsonArray files = m.value(QStringLiteral("reference_files")).toArray();
    // The unreadable file is listed too, so the manifest records what was given and not just what
    // was counted.
    QCOMPARE(files.size(), 2);
    // The list is in path order, so where the temporary folder sorts decides which comes first.
    const int at = files.at(0).toObject().value(QStringLiteral("path")).toString() == reference ? 0 : 1;
    const QJsonObject entry = files.at(at).toObject();
    QCOMPARE(entry.value(QStringLiteral("path")).toString(), reference);
    // The file holds "b a b c" and a line end: 4 tokens and 7 + 1 = 8 bytes. A SHA-256 sum is 32
    // bytes, written as 64 hexadecimal digits, and only its length is checked.
    QCOMPARE(entry.value(QStringLiteral("tokens")).toInt(), 4);
    QCOMPARE(entry.value(QStringLiteral("size")).toInt(), 8);
    QCOMPARE(entry.value(QStringLiteral("sha256")).toString().size(), 64);
    // The total equals the tokens of the good file, so the other one added none. This number is
    // the N2 by which the reference frequencies are divided.
    QCOMPARE(m.value(QStringLiteral("reference_tokens")).toInt(), 4);
    QCOMPARE(m.value(QStringLiteral("options")).toObject().value(QStringLiteral("min_ll")).toDouble(), 1.0);
    const QJsonArray formulas = m.value(QStringLiteral("keyness_formulas")).toArray();
    QVERIFY(formulas.size() == 2 && formulas.at(0).toString().startsWith(QStringLiteral("ll: ")) &&
            formulas.at(1).toString().startsWith(QStringLiteral("log_ratio: ")));

    // A run without a reference says nothing of one.
    QCOMPARE(run({"--quiet", "--manifest", manifest, kData + QStringLiteral("/tiny")}).status, 0);
    // The second run wrote to the same path, so its manifest has to replace the first one. If it
    // were appended, the text would no longer be one JSON object and the result would be empty.
    const QJsonObject plain = QJsonDocument::fromJson(TestFiles::read(manifest)).object();
    // The keys are absent, not present with empty values, so a reader can tell from them whether a
    // reference was used.
    for (const char *key : {"reference_files", "reference_tokens", "keyness_formulas"})
        QVERIFY(!plain.contains(QLatin1String(key)));
    QVERIFY(!plain.value(QStringLiteral("options")).toObject().contains(QStringLiteral("min_ll")));
}

// A core application without a display is enough, as the pictures are read back from files and
// nothing is shown on a screen.
QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
