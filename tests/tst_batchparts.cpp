// Runs of the built quorvel-batch split by frame share: the parts of every share, merged, give the
// bytes of the whole run, also against a reference corpus; a merge refuses parts that are missing,
// repeated, damaged, of another run or of another format, and writes nothing; the split options'
// usage errors.
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

const QString kData = QStringLiteral(QUORVEL_TEST_DATA "/batch");
const QString kBatch = QStringLiteral(QUORVEL_BATCH_PATH);

// Works on a copy of each string, so the lists of a data row stay as they are, and a string
// without a placeholder passes through unchanged. A single string is expanded as a list of one,
// taken back with first().
QStringList expand(const QStringList &args, const QString &folder)
{
    QStringList out;
    for (const QString &arg : args)
        out << QString(arg).replace(QLatin1String("%T"), folder).replace(QLatin1String("%D"), kData);
    return out;
}

} // namespace

// Qt Test runs the private slots. A slot ending in _data fills a table first, then the slot of the
// same name without that ending runs once for each row, so a new test needs both declarations side
// by side.
class TestBatchParts : public QObject
{
    Q_OBJECT

private slots:
    void partsMergeToTheWholeRun_data();
    void partsMergeToTheWholeRun();
    void badParts_data();
    void badParts();
    void usageErrors_data();
    void usageErrors();

private:
    // Writes the parts of shares 1..count of options over corpus to prefix1 .. prefix<count>; false
    // on a failure.
    bool writeParts(const QStringList &options, const QString &corpus, int count, const QString &prefix);
};

// Runs the program once for each share, in order, and stops at the first failure, so after false
// some of the part files may be there and the later ones are not. With a count of 3 and the prefix
// "/tmp/p" the runs get 1/3, 2/3 and 3/3 and write /tmp/p1, /tmp/p2 and /tmp/p3.
bool TestBatchParts::writeParts(const QStringList &options, const QString &corpus, int count, const QString &prefix)
{
    for (int i = 1; i <= count; ++i) {
        const ProgramRun run =
            runProgram(kBatch, options + QStringList{"--share", QStringLiteral("%1/%2").arg(i).arg(count),
                                                     "--part-output", prefix + QString::number(i), corpus});
        if (run.status != 0) {
            // The caller sees only false, so the program's own message has to be shown here to
            // explain a failed QVERIFY.
            qWarning() << run.err;
            return false;
        }
    }
    return true;
}

void TestBatchParts::partsMergeToTheWholeRun_data()
{
    QTest::addColumn<QStringList>("options"); // %D: the test data
    QTest::addColumn<QString>("corpus");      // %T: the test's folder, %D: the test data
    QTest::addColumn<int>("shares");
    QTest::newRow("trigrams, 3 shares") << QStringList() << "%D/corpus" << 3;
    // Whole run and merge must also pick the same rows where equal doc_freq values straddle the
    // limit of 9, so the order among equal values may not depend on which share a frame came from.
    QTest::newRow("two slots, 5 shares, ties cut by the limit")
        << QStringList{"--max-length", "4", "--open-slots", "2", "--sort", "doc_freq", "--limit", "9"} << "%D/corpus"
        << 5;
    QTest::newRow("filters, 2 shares") << QStringList{"--open-slots", "1", "--min-freq", "2", "--min-range", "2"}
                                       << "%D/corpus" << 2;
    QTest::newRow("break-down, 4 shares")
        << QStringList{"--open-slots", "1", "--breakdown", "* of the"} << "%D/corpus" << 4;
    QTest::newRow("break-down as CSV, 3 shares")
        << QStringList{"--open-slots", "1", "--breakdown", "* of the", "--format", "csv"} << "%D/corpus" << 3;
    // Frame texts longer than a stored field are cut: frames that differ only after the cut are
    // one frame, so they must fall into one share.
    QTest::newRow("cut frame texts, 4 shares")
        << QStringList{"--open-slots", "1", "--sort", "alphabetical"} << "%T/long" << 4;
    // The keyness of a frame needs the tokens of the whole corpus and reference, not the share's.
    const QStringList bigrams{"--min-length", "2", "--max-length", "2"};
    QTest::newRow("reference, 3 shares") << bigrams + QStringList{"--reference", "%D/keyness/reference"}
                                         << "%D/keyness/corpus" << 3;
    QTest::newRow("reference, minimum |ll|, sorted by ll, 4 shares")
        << QStringList{"--max-length", "4", "--open-slots", "1", "--min-ll", "2", "--sort", "ll"} +
               QStringList{"--reference", "%D/frames"}
        << "%D/corpus" << 4;
    QTest::newRow("reference, break-down, 3 shares")
        << QStringList{"--max-length", "4", "--open-slots", "1", "--breakdown", "in the *", "--reference", "%D/frames"}
        << "%D/corpus" << 3;
    QTest::newRow("reference, measures as CSV, 2 shares")
        << QStringList{"--open-slots", "1", "--measures", "--format", "csv", "--reference", "%D/frames"} << "%D/corpus"
        << 2;
}

void TestBatchParts::partsMergeToTheWholeRun()
{
    // QFETCH makes local copies. The placeholders in options and corpus can be replaced further
    // down without changing the row.
    QFETCH(QStringList, options);
    QFETCH(QString, corpus);
    QFETCH(int, shares);
    TestFolder folder;
    const QString t = folder.path();
    // Three such words with two blanks and one more letter make a trigram of 183 characters, and
    // two of these trigrams differ in the last character alone. The fourth word ends in one of
    // five letters: 'a' gives 97 * 7 % 5 = 4, an e, and 'b' gives 98 * 7 % 5 = 1, a b, so open
    // slots find different fillers.
    const QByteArray word(60, 'w');
    QDir(t).mkdir(QStringLiteral("long"));
    QByteArray text;
    for (char last = 'a'; last <= 'z'; ++last)
        text += word + ' ' + word + ' ' + word + last + ' ' + word + char('a' + (last * 7) % 5) + '\n';
    QVERIFY(TestFiles::write(t + QStringLiteral("/long/a.txt"), text));
    QVERIFY(TestFiles::write(t + QStringLiteral("/long/b.txt"), text.left(text.size() / 2)));
    corpus = expand({corpus}, t).first();
    options = expand(options, t);

    // This run without shares sets the expected bytes. The merge below is held to its standard
    // output and its standard error alike.
    const ProgramRun whole = runProgram(kBatch, options + QStringList{corpus});
    QCOMPARE(whole.status, 0);
    // Three line ends or more mean a header and at least two rows. Without this, two empty results
    // would compare as equal and the row would prove nothing.
    QVERIFY2(whole.out.count('\n') > 2, whole.out.constData());
    QVERIFY(writeParts(options, corpus, shares, t + QStringLiteral("/p")));
    QStringList parts;
    for (int i = shares; i >= 1; --i) // in any order
        parts << t + QStringLiteral("/p%1").arg(i);
    // The part files take the place of the corpus path, and the options are given again: the merge
    // checks some of them against the parts, and sorting, limit and format shape what it writes.
    const ProgramRun merged = runProgram(kBatch, options + QStringList{"--merge-parts"} + parts);
    QCOMPARE(merged.status, 0);
    QCOMPARE(merged.out, whole.out);
    QCOMPARE(merged.err, whole.err); // the counts of the whole run
}

void TestBatchParts::badParts_data()
{
    // Parts p1 and p2 of a two-share run with one open slot are in the folder, q1 and q2 of one
    // without open slots, r1 and r2 of p's run against a reference, u2 of one against another
    // reference, and the corpus file c.txt; "cut" is p2 without its last bytes, "later" a part of
    // a format to come.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The share count comes from the part itself: p2 alone tells the merge that there are two
    // shares and that number 1 is not among them.
    QTest::newRow("a share missing") << QStringList{"--open-slots", "1", "%T/p2"}
                                     << "the part of share 1 of 2 is missing: give the shares 1 to P of one run, "
                                        "each once";
    QTest::newRow("a share twice") << QStringList{"--open-slots", "1", "%T/p1", "%T/p1", "%T/p2"}
                                   << "the part \"%T/p1\" (share 1 of 2) does not belong with the parts before it: "
                                      "give the shares 1 to P of one run, each once";
    QTest::newRow("parts of two runs") << QStringList{"--open-slots", "1", "%T/p1", "%T/q2"}
                                       << "the part \"%T/q2\" was written with --open-slots 0; this merge has "
                                          "--open-slots 1";
    QTest::newRow("not a part") << QStringList{"--open-slots", "1", "%T/p1", "%T/c.txt"}
                                << "\"%T/c.txt\" is not a part written by quorvel-batch --part-output";
    QTest::newRow("a part cut short") << QStringList{"--open-slots", "1", "%T/p1", "%T/cut"}
                                      << "cannot read the part \"%T/cut\": it is cut short or damaged";
    QTest::newRow("a part that is not there") << QStringList{"--open-slots", "1", "%T/p1", "%T/none"}
                                              << "cannot read the part \"%T/none\": No such file or directory";
    // The refusal names the first part that differs from the merge's own options. The next row is
    // the same mismatch the other way round.
    QTest::newRow("parts against a reference, a merge without") << QStringList{"--open-slots", "1", "%T/r1", "%T/r2"}
                                                                << "the part \"%T/r1\" was written with --open-slots 1 "
                                                                   "and --reference; this merge has --open-slots 1";
    QTest::newRow("a merge against a reference, parts without")
        << QStringList{"--open-slots", "1", "--reference", "%D/keyness/reference", "%T/p1", "%T/p2"}
        << "the part \"%T/p1\" was written with --open-slots 1; this merge has --open-slots 1 and --reference";
    // Both parts were written with the options of this merge, so comparing options cannot tell
    // them apart. The token totals can: the references hold 8 and 2 tokens, while the corpus has
    // 188 in both runs.
    QTest::newRow("parts against two references")
        << QStringList{"--open-slots", "1", "--reference", "%D/keyness/reference", "%T/r1", "%T/u2"}
        << "the part \"%T/u2\" was counted over a corpus of 188 tokens against a reference of 2, the parts before "
           "it over 188 against 8: give the shares 1 to P of one run";
    QTest::newRow("a part of a later format")
        << QStringList{"--open-slots", "1", "%T/p1", "%T/later"}
        << "the part \"%T/later\" was written by another version of quorvel-batch (part format 9): write the parts "
           "and merge them with one version";
}

// Each row builds the full set of parts in a folder of its own, though it uses only a few of them.
// The merge is then refused with status 1, against status 2 for the option errors further down.
void TestBatchParts::badParts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TestFolder folder;
    const QString t = folder.path();
    QVERIFY(TestFiles::write(t + QStringLiteral("/c.txt"), "one two three four five six\n"));
    QVERIFY(writeParts({"--open-slots", "1"}, kData + QStringLiteral("/corpus"), 2, t + QStringLiteral("/p")));
    QVERIFY(writeParts({}, kData + QStringLiteral("/corpus"), 2, t + QStringLiteral("/q")));
    // Only the copy loses its last three bytes. The part p2 stays whole for the rows that need it.
    QVERIFY(TestFiles::write(t + QStringLiteral("/cut"), TestFiles::read(t + QStringLiteral("/p2")).chopped(3)));
    const QStringList reference{"--open-slots", "1", "--reference", kData + QStringLiteral("/keyness/reference")};
    QVERIFY(writeParts(reference, kData + QStringLiteral("/corpus"), 2, t + QStringLiteral("/r")));
    // Written without writeParts, which would start at share 1: this row needs share 2 alone,
    // counted against another reference.
    const ProgramRun other =
        runProgram(kBatch, {"--open-slots", "1", "--reference", kData + QStringLiteral("/keyness/upper"), "--share",
                            "2/2", "--part-output", t + QStringLiteral("/u2"), kData + QStringLiteral("/corpus")});
    QCOMPARE(other.status, 0);
    // A copy of a good part with one byte changed, so the format number is the one reason left to
    // refuse it. The expected message reads that number back as 9.
    QByteArray later = TestFiles::read(t + QStringLiteral("/p1"));
    later[7] = 9; // the format, after the four bytes of the mark
    QVERIFY(TestFiles::write(t + QStringLiteral("/later"), later));

    const QString out = t + QStringLiteral("/out.txt");
    const ProgramRun run = runProgram(kBatch, QStringList{"--output", out, "--merge-parts"} + expand(args, t));
    QCOMPARE(run.status, 1);
    // Trimming takes off the line end, and what remains must equal the message, so a second line
    // on standard error fails the test too. The message is expanded like the arguments because it
    // quotes their paths.
    QCOMPARE(QString::fromUtf8(run.err).trimmed(), QStringLiteral("quorvel-batch: ") + expand({message}, t).first());
    QVERIFY(!QFile::exists(out)); // nothing written
}

void TestBatchParts::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The common start of three messages. Each row adds the value as it was typed, in quotes: 0/2
    // lies below the range, 3/2 above its own count, and 2 lacks the count.
    const QString shareRule = "--share must be I/P, share I from 1 to P of P from 1 to 65535 shares, not ";
    QTest::newRow("share 0") << QStringList{"--share", "0/2", "%D/tiny"} << shareRule + "\"0/2\"";
    QTest::newRow("share past the count") << QStringList{"--share", "3/2", "%D/tiny"} << shareRule + "\"3/2\"";
    QTest::newRow("share without a count") << QStringList{"--share", "2", "%D/tiny"} << shareRule + "\"2\"";
    // Written with an equals sign, the empty value belongs to the option itself. As two arguments
    // the path would be taken for the file name.
    QTest::newRow("empty part output") << QStringList{"--part-output=", "%D/tiny"} << "--part-output needs a file name";
    // The folder holds no p1, so this message also shows that the options are checked before a
    // part is opened.
    QTest::newRow("merge of a share") << QStringList{"--merge-parts", "--share", "1/2", "%T/p1"}
                                      << "--merge-parts takes the parts of every share; it cannot be given with "
                                         "--share or --part-output";
    QTest::newRow("merge without parts") << QStringList{"--merge-parts"}
                                         << "--merge-parts needs the part files, written by --part-output";
}

void TestBatchParts::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TestFolder folder;
    const ProgramRun run = runProgram(kBatch, expand(args, folder.path()));
    QCOMPARE(run.status, 2);
    // Only the first line is compared, as a usage error can be followed by a hint to --help. The
    // messages of these rows hold no placeholder and are used as they stand.
    QCOMPARE(QString::fromUtf8(run.err).section(QLatin1Char('\n'), 0, 0), QStringLiteral("quorvel-batch: ") + message);
}

// Makes a main with a core application and no window system. The class is declared in this source
// file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestBatchParts)
#include "tst_batchparts.moc"
