// The concordance search: its lines are the occurrences the results count (for every frame of a
// run, and for a filler of a break-down), with the original text of the files, rebuilt from the
// stored tokens for a file changed or deleted since indexing, and sorted by the words around.
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "engine/Concordance.h"
#include "session/RunSession.h"
#include "store/WorkingStore.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QtTest>

namespace {

const QStringList kFiles = {
    QStringLiteral("In the beginning God created the heaven and the earth.\n"
                   "And the earth was without form, and void; and darkness was upon the face of the deep.\n"
                   "And the Spirit of God moved upon the face of the waters.\n"),
    QStringLiteral("And God said, Let there be light: and there was light.\r\n"
                   "And God saw the light, that it was good: and God divided\tthe light from the darkness.\r\n"),
    QStringLiteral("And God called the light Day, and the darkness he called Night.\n"
                   "And the evening and the morning were the first day.\n\n"
                   "In the Middle of the night, in the end of the day. \u0130stanbul, in the middle of it\n"),
};

// One setting of the engine for a data row, which process writes to the settings. The rows fill it
// by position, as in Run{4, 4, 1, false, true}, so the order of the fields must stay: the two
// bools at the end would swap without a compile error.
struct Run
{
    // The shortest and the longest frame in words, both included. An open slot counts as a word,
    // so "in the * of" has length 4.
    int minSize;
    int maxSize;
    int openSlots;
    // True keeps a frame within one line. False lets it run on into the next, as "light and god"
    // does in the second file.
    bool noCrossing;
    bool caseSensitive;
};

} // namespace
// QTest keeps the values of a data row as meta types, so addColumn<Run> and QFETCH need this. It
// stands after the unnamed namespace because the macro must be used at global scope.
Q_DECLARE_METATYPE(Run)

class TestConcordance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void countsEqualFreq_data();
    void countsEqualFreq();
    void fillerCountsEqualSlotFreq();
    void dispersionOfAFrame_data();
    void dispersionOfAFrame();
    void originalText_data();
    void originalText();
    void changedFileFromTokens_data();
    void changedFileFromTokens();
    void cutFrameText();
    void longLineGivesContextsOfTheWidth();
    void sorting_data();
    void sorting();
    void queryProblems_data();
    void queryProblems();
    void normalisedQuery_data();
    void normalisedQuery();
    void normalisedQueryFindsTheLines();
    void tsvRowsAreWellFormed_data();
    void tsvRowsAreWellFormed();

private:
    void writeCorpus(const QStringList &texts);
    // Indexes the corpus and counts the frames under run; the run options of the engine.
    RunOptions process(const Run &run);
    QVector<ConcordanceLine> linesOf(const RunOptions &options, const QString &query, int context = 60);
    // The place of a path in this list is its file id: linesOf hands the list to the search, and
    // the tests look up line.fileId in it.
    QStringList paths_;
    // Held by pointer so that init can give each test a new folder.
    QScopedPointer<TestFolder> dir_;
};

// QTest calls this before every test function and before every data row, so each starts from a new
// folder with the standard texts. A test that needs another text calls writeCorpus again, before
// process.
void TestConcordance::init()
{
    dir_.reset(new TestFolder);
    QVERIFY(dir_->isValid());
    dir_->placeWorkingFiles();
    writeCorpus(kFiles);
}

void TestConcordance::cleanup()
{
    dir_.reset();
}

// Writes the texts as book1.txt, book2.txt and so on, and makes them the corpus. A second call in
// one test starts the list anew: with a single text, book1.txt is overwritten, while book2.txt and
// book3.txt stay in the folder but are no longer in the list.
void TestConcordance::writeCorpus(const QStringList &texts)
{
    paths_.clear();
    for (int i = 0; i < texts.size(); ++i) {
        const QString path = dir_->filePath(QStringLiteral("book%1.txt").arg(i + 1));
        QVERIFY(TestFiles::write(path, texts.at(i).toUtf8()));
        paths_ << path;
    }
    // The indexing call in process takes no arguments, so the list goes by way of the settings and
    // must be stored before it.
    Settings::General().setValue("corpusFiles", paths_);
}

// Writes all options first, then indexes, then counts, since the frames are counted from the
// indexed tokens. The returned options name the store of this run, which the tests open and search
// afterwards.
RunOptions TestConcordance::process(const Run &run)
{
    SettingsGroup &controllers = Settings::Controllers();
    controllers.setValue("checkBoxNoLineBreakCrossing", run.noCrossing);
    controllers.setValue("comboBoxMinGramSize", QString::number(run.minSize));
    controllers.setValue("comboBoxMaxGramSize", QString::number(run.maxSize));
    controllers.setValue("comboBoxSlotSize", QString::number(run.openSlots));
    // Two settings hold the one choice, so both are written, each the opposite of the other.
    // Otherwise a value left by an earlier row could stand beside the new one.
    controllers.setValue(SettingsKeys::kCaseInsensitive, !run.caseSensitive);
    controllers.setValue(SettingsKeys::kCaseSensitive, run.caseSensitive);
    CorpusCreator().create_corpus_table();
    NGramProcessor engine(nullptr);
    // A failure is only logged here: QVERIFY leaves its function with a plain return, which does
    // not compile in one that returns a value. The second step runs only if the first succeeded.
    if (!engine.create_ngrams_table() || !engine.store_ngram_results())
        qWarning() << engine.errorString();
    return engine.runOptions();
}

// Gathers all lines of one query into a single list, in the order in which the search hands them
// over. Each call makes its own Concordance, so no state passes from one query to the next.
QVector<ConcordanceLine> TestConcordance::linesOf(const RunOptions &options, const QString &query, int context)
{
    Concordance concordance(options, paths_);
    QVector<ConcordanceLine> lines;
    // The lines come in batches, each moved onto the end of the list. After a failed search the
    // list holds what came before the failure, and the caller's comparison of counts has to show
    // it.
    const bool found =
        concordance.find(query, context, [&lines](QVector<ConcordanceLine> &&batch) { lines += std::move(batch); });
    if (!found)
        qWarning() << concordance.lastError().message;
    return lines;
}

void TestConcordance::countsEqualFreq_data()
{
    QTest::addColumn<Run>("run");
    QTest::newRow("no slots, lengths 2 to 3") << Run{2, 3, 0, false, false};
    QTest::newRow("one slot, length 3, no line crossing") << Run{3, 3, 1, true, false};
    QTest::newRow("one slot, lengths 3 to 4, case-sensitive") << Run{3, 4, 1, false, true};
    QTest::newRow("two slots, length 4, no line crossing, case-sensitive") << Run{4, 4, 2, true, true};
}

// Goes through the stored results and checks each frame in two ways: the number of lines against
// freq, and the hits per file of the dispersion against the lines per file. For "and the", hits of
// 3, 0 and 3 belong to a freq of 6 and a doc_freq of 2.
void TestConcordance::countsEqualFreq()
{
    // Every frame of the run: as many lines as its freq.
    QFETCH(Run, run);
    const RunOptions options = process(run);
    WorkingStore store(options.storePath);
    store.open(WorkingStore::Mode::ReadOnly);
    ResultRowSource rows = store.resultRows();
    RunSession session;
    // Differences are gathered rather than compared at once, so that one run reports every frame
    // that is off and not only the first.
    QStringList mismatches;
    int frames = 0;
    for (ResultRow row; rows(row); ++frames) {
        const QString frame = QString::fromUtf8(row.gram);
        const QVector<ConcordanceLine> found = linesOf(options, frame);
        const int lines = found.size();
        if (lines != row.freq)
            mismatches << QStringLiteral("%1: %2 lines, freq %3").arg(frame).arg(lines).arg(row.freq);
        // The dispersion counts the same lines per file: they sum to freq over doc_freq files.
        std::vector<qint64> perFile(std::size_t(paths_.size()), 0);
        // The file id is the index, so a file without a line keeps its 0 and can be compared with
        // the dispersion's row for it.
        for (const ConcordanceLine &line : found)
            ++perFile[std::size_t(line.fileId)];
        std::vector<DispersionRow> dispersion;
        QVERIFY(session.dispersion(options, paths_, frame, dispersion));
        // The dispersion has a row for every file, also for one without a hit. The loop below
        // relies on this when it uses one index for both lists.
        QCOMPARE(int(dispersion.size()), paths_.size());
        qint64 filesWithHits = 0;
        for (std::size_t i = 0; i < dispersion.size(); ++i) {
            filesWithHits += dispersion[i].hits > 0 ? 1 : 0;
            if (dispersion[i].hits != perFile[i])
                mismatches << QStringLiteral("%1: %2 hits in file %3, %4 lines")
                                  .arg(frame)
                                  .arg(dispersion[i].hits)
                                  .arg(i)
                                  .arg(perFile[i]);
        }
        if (filesWithHits != row.doc_freq)
            mismatches
                << QStringLiteral("%1: hits in %2 files, doc_freq %3").arg(frame).arg(filesWithHits).arg(row.doc_freq);
    }
    store.close();
    // An empty result table would leave no mismatches and pass, so the run must have given more
    // than ten frames.
    QVERIFY(frames > 10);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
}

void TestConcordance::dispersionOfAFrame_data()
{
    QTest::addColumn<Run>("run");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<qint64>>("hits");
    QTest::addColumn<QByteArray>("lastRow");
    QTest::addColumn<QList<qint64>>("positions"); // of the last file's hits
    // The files hold 39, 28 and 40 words; line ends are no tokens, whether frames cross them or not.
    // Lower-cased, the dotted capital I gains a combining dot that parts its word in two (41).
    QTest::newRow("one slot, only the last file")
        << Run{4, 4, 1, false, false} << "in the * of" << QList<qint64>{0, 0, 3} << QByteArray("\t41\t3\t73170.73\n")
        << QList<qint64>{22, 28, 36};
    // "In the Middle of" begins with a capital and drops out, which leaves two hits. The share per
    // million words is 2 / 40 * 1000000 = 50000.0.
    QTest::newRow("one slot, case-sensitive, no line crossing")
        << Run{4, 4, 1, true, true} << "in the * of" << QList<qint64>{0, 0, 2} << QByteArray("\t40\t2\t50000.0\n")
        << QList<qint64>{28, 35};
    // In the third file the hits are "and the darkness" after 6 words, "And the evening" after the
    // 12 of the first line, and "and the morning" after 15.
    QTest::newRow("no slot, no line crossing") << Run{2, 2, 0, true, false} << "and the" << QList<qint64>{3, 0, 3}
                                               << QByteArray("\t41\t3\t73170.73\n") << QList<qint64>{6, 12, 15};
    QTest::newRow("two slots") << Run{4, 4, 2, false, false} << "the * of *" << QList<qint64>{3, 0, 3}
                               << QByteArray("\t41\t3\t73170.73\n") << QList<qint64>{23, 29, 37};
    // A frame that occurs nowhere is no error: the call succeeds, with a row of zeros for each
    // file and no positions.
    QTest::newRow("nowhere") << Run{2, 2, 0, false, false} << "god god" << QList<qint64>{0, 0, 0}
                             << QByteArray("\t41\t0\t0.0\n") << QList<qint64>();
}

void TestConcordance::dispersionOfAFrame()
{
    QFETCH(Run, run);
    QFETCH(QString, query);
    QFETCH(QList<qint64>, hits);
    QFETCH(QByteArray, lastRow);
    QFETCH(QList<qint64>, positions);
    const RunOptions options = process(run);
    RunSession session;
    std::vector<DispersionRow> rows;
    QVERIFY2(session.dispersion(options, paths_, query, rows), qPrintable(session.errorString()));
    QList<qint64> found;
    QList<qint64> tokens;
    for (const DispersionRow &row : rows) {
        found << row.hits;
        tokens << row.tokens;
    }
    QCOMPARE(found, hits);
    // Only the first two counts are fixed. The third is 40 or 41 depending on case, and the row of
    // text compared next contains it.
    QCOMPARE(tokens.mid(0, 2), QList<qint64>({39, 28}));
    // The row is the whole path, then the words, the hits and the hits per million, parted by
    // tabs: 3 hits in 41 words give 73170.73.
    QCOMPARE(Dispersion::tsvRow(paths_.last(), rows.back()), paths_.last().toUtf8() + lastRow);
    // A hit's position is its file's word tokens before it, line ends left out.
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(qint64(rows[i].positions.size()), rows[i].hits);
    QCOMPARE(QList<qint64>(rows.back().positions.begin(), rows.back().positions.end()), positions);
}

// Takes the most frequent frame of the run, breaks it down, and searches once for each filler with
// that filler written into the frame.
void TestConcordance::fillerCountsEqualSlotFreq()
{
    // A break-down's filler put in its slot, the other slot open: as many lines as the filler's freq.
    const RunOptions options = process(Run{4, 4, 2, false, false});
    QString frame;
    qint32 most = 0;
    {
        WorkingStore store(options.storePath);
        store.open(WorkingStore::Mode::ReadOnly);
        ResultRowSource rows = store.resultRows();
        for (ResultRow row; rows(row);) {
            // The comparison is strict, so among frames of equal freq the first one read is kept.
            if (row.freq > most)
                frame = QString::fromUtf8(row.gram), most = row.freq;
        }
    }
    NGramProcessor engine(options, nullptr);
    QVERIFY(engine.store_slot_results(frame));
    // The places of the open slots among the frame's words. A filler's slot_id counts the slots
    // from 0 and so is an index into this list: in "the * of *" the places are 1 and 3, and slot 1
    // is the fourth word.
    QList<int> stars;
    const QStringList frameWords = frame.split(QLatin1Char(' '));
    for (int j = 0; j < frameWords.size(); ++j) {
        if (frameWords.at(j) == QLatin1String("*"))
            stars << j;
    }
    QCOMPARE(stars.size(), 2);
    WorkingStore store(options.storePath);
    store.open(WorkingStore::Mode::ReadOnly);
    SlotResultRowSource rows = store.slotResultRows();
    int fillers = 0;
    for (SlotResultRow row; rows(row); ++fillers) {
        // A fresh copy for each filler, so that only one slot is filled and the other stays open.
        // With "it" in slot 1, "the * of *" becomes "the * of it".
        QStringList words = frameWords;
        words[stars.at(row.slot_id)] = QString::fromUtf8(row.gram);
        const QString query = words.join(QLatin1Char(' '));
        QCOMPARE(linesOf(options, query).size(), row.freq);
    }
    store.close();
    // These two keep the test from passing on next to nothing: there must be at least five
    // fillers, and the frame must occur at least three times.
    QVERIFY(fillers > 4);
    QVERIFY(most > 2);
}

void TestConcordance::originalText_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("context");
    QTest::addColumn<QStringList>("expected"); // file|line|left|match|right of each line

    // The query is in lower case, but the match comes back as written in the file. The left
    // context is shorter than 12 because the file begins there.
    QTest::newRow("case and punctuation kept")
        << "god said let" << 12 << QStringList{"book2.txt|1|And |God said, Let| there be li"};
    QTest::newRow("line end and tab as one blank")
        << "divided the light" << 10 << QStringList{"book2.txt|2|: and God |divided the light| from the "};
    QTest::newRow("across a CR LF line end")
        << "light and god" << 6 << QStringList{"book2.txt|1|e was |light. And God| saw t"};
    // The first left context ends in two blanks, one for each of the two line ends before "In".
    // The last right context has 7 characters instead of 8: " of it" and the blank for the final
    // line end, where the file stops.
    QTest::newRow("a dotted capital I before the match")
        << "in the middle" << 8
        << QStringList{"book3.txt|4|t day.  |In the Middle| of the ", "book3.txt|4|tanbul, |in the middle| of it "};
}

void TestConcordance::originalText()
{
    QFETCH(QString, query);
    QFETCH(int, context);
    QFETCH(QStringList, expected);
    // The queries are three words without a slot, so the run has frames of exactly that kind.
    const RunOptions options = process(Run{3, 3, 0, false, false});
    QStringList got;
    for (const ConcordanceLine &line : linesOf(options, query, context)) {
        got << QStringList{QFileInfo(paths_.value(line.fileId)).fileName(), QString::number(line.line), line.left,
                           line.match, line.right}
                   .join(QLatin1Char('|'));
    }
    QCOMPARE(got, expected);
}

void TestConcordance::changedFileFromTokens_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed") << false;
    QTest::newRow("deleted") << true;
}

// Replaces or removes the third file after the run and expects its lines to come from the tokens.
// They are then in lower case, without punctuation and with one blank between words, but they
// still have their line number.
void TestConcordance::changedFileFromTokens()
{
    QFETCH(bool, deleted);
    // The run must come before the file is touched, or the new text would be indexed and there
    // would be nothing to rebuild.
    const RunOptions options = process(Run{3, 3, 1, false, false});
    const QString changed = paths_.at(2);
    if (deleted)
        QVERIFY(QFile::remove(changed));
    else
        QVERIFY(TestFiles::write(changed, "Something else entirely.\n"));
    Concordance concordance(options, paths_);
    QVector<ConcordanceLine> lines;
    QVERIFY(concordance.find(QStringLiteral("the * of"), 12,
                             [&lines](QVector<ConcordanceLine> &&batch) { lines += std::move(batch); }));
    QStringList got;
    for (const ConcordanceLine &line : lines) {
        // The first file has lines for this query too. It is unchanged, so only the lines of the
        // third are compared.
        if (line.fileId == 2)
            got << QStringList{QString::number(line.line), line.left, line.match, line.right}.join(QLatin1Char('|'));
    }
    // The rebuilt text shows the split of the lower-cased dotted I: the word became the tokens "i"
    // and "stanbul", so a context reads "the day i s". The width of 12 is kept, and at the end of
    // the file only " it" is left.
    QCOMPARE(got, QStringList({"4|irst day in |the middle of| the night i", "4|he night in |the end of| the day i s",
                               "4| stanbul in |the middle of| it"}));
    QCOMPARE(concordance.rebuiltFiles(), QStringList{changed});
    QVERIFY(concordance.rebuiltNote().contains(changed));
}

void TestConcordance::cutFrameText()
{
    // Tokens of 60 letters make frame texts of more than 128 bytes, which the results cut: the spans
    // of the first two lines differ only after the cut and are one frame with freq 2.
    const QString head = QString(60, QLatin1Char('a')) + QLatin1Char(' ') + QString(60, QLatin1Char('b'));
    writeCorpus({head + QStringLiteral(" cccccccccc.\n") + head + QStringLiteral(" ccccccdddd.\n") + head +
                 QStringLiteral(" cccccxxxxx.\n")});
    const RunOptions options = process(Run{3, 3, 0, false, false});
    const QString stored = head + QStringLiteral(" cccccc");
    QCOMPARE(stored.toUtf8().size(), 128);
    QStringList got;
    for (const ConcordanceLine &line : linesOf(options, stored, 5))
        got << line.match.right(10);
    // Each match is the full text of its own line and not the stored text, so the letters after
    // the cut appear again.
    QCOMPARE(got, QStringList({"cccccccccc", "ccccccdddd"}));
}

void TestConcordance::longLineGivesContextsOfTheWidth()
{
    // One line of some megabytes: the contexts keep the width asked for, not the whole line.
    QString words;
    // The words run from w0 to w96 and then repeat, so none of them is a word of the phrase and it
    // can match only once.
    for (int i = 0; i < 200000; ++i)
        words += QStringLiteral("w%1 ").arg(i % 97);
    writeCorpus({words + QStringLiteral("in the middle of ") + words + QLatin1Char('\n')});
    const RunOptions options = process(Run{4, 4, 1, false, false});
    const QVector<ConcordanceLine> lines = linesOf(options, QStringLiteral("in the * of"), 30);
    QCOMPARE(lines.size(), 1);
    // The filler text ends in a blank, so the left context is simply its last 30 characters. The
    // right one is the blank after "of" and the first 29 characters of the repeated text.
    QCOMPARE(lines.at(0).left, words.right(30));
    QCOMPARE(lines.at(0).right, QStringLiteral(" ") + words.left(29));
    QCOMPARE(lines.at(0).match, QStringLiteral("in the middle of"));
}

void TestConcordance::sorting_data()
{
    // The key is a place in the list of sort choices: 0 keeps the file order, 1 to 3 are the words
    // to the left, nearest first, and 4 is the first word to the right.
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected"); // the left context's end and the match's right word

    QTest::newRow("file order") << 0 << QStringList{"b x", "a y", "c x", "a x"};
    QTest::newRow("L1") << 1 << QStringList{"a y", "a x", "b x", "c x"};
    QTest::newRow("R1, ties in file order") << 4 << QStringList{"b x", "c x", "a x", "a y"};
    // The second word to the left is missing for the first line, then x, y and x for the others.
    // The missing one sorts first, and the two lines with x keep their file order before the one
    // with y.
    QTest::newRow("L2, the file's edge first") << 2 << QStringList{"b x", "a y", "a x", "c x"};
}

void TestConcordance::sorting()
{
    QFETCH(int, key);
    QFETCH(QStringList, expected);
    writeCorpus({QStringLiteral("b m x. a m y. c m x. a m x.\n")});
    const RunOptions options = process(Run{1, 1, 0, false, false});
    const QVector<ConcordanceLine> lines = linesOf(options, QStringLiteral("m"));
    QStringList got;
    // sortOrder gives indexes into the lines and leaves the lines where they are. In a line's
    // words, place 0 is the nearest on the left and place 3 the nearest on the right.
    for (int i : Concordance::sortOrder(lines, key))
        got << lines.at(i).words.value(0) + QLatin1Char(' ') + lines.at(i).words.value(3);
    QCOMPARE(got, expected);
}

void TestConcordance::queryProblems_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("problem");
    QTest::newRow("usable") << "in the * of"
                            << "";
    QTest::newRow("too long") << "in the * of it"
                              << "\"in the * of it\" has 5 words, more than the longest frame 4";
    QTest::newRow("too short") << "in"
                               << "\"in\" has 1 words, fewer than the shortest frame 3";
    QTest::newRow("more open slots than the run") << "in * * of"
                                                  << "\"in * * of\" has 2 open slots (*), more than the 1 that the "
                                                     "run opens";
    QTest::newRow("fillers in every slot") << "in the middle of"
                                           << "";
    QTest::newRow("open first word, inner slots")
        << "* the middle of"
        << "\"* the middle of\" has an open slot (*) at its first or last word, which the run's inner slots never open";
    // Only a part of the message is given here, which is why the check looks for the text within
    // the message.
    QTest::newRow("open last word, inner slots") << "in the *"
                                                 << "at its first or last word";
    QTest::newRow("open inner word, inner slots") << "in * of"
                                                  << "";
}

// The check needs only the options of a run, so they are set by hand and the file list is empty:
// nothing is indexed or searched.
void TestConcordance::queryProblems()
{
    QFETCH(QString, query);
    QFETCH(QString, problem);
    RunOptions options;
    options.minSize = 3;
    options.maxSize = 4;
    options.openSlots = 1;
    // The name of the data row sets this option. A row whose name contains "inner slots" turns it
    // on, so renaming a row can change what it tests.
    options.innerSlots = QByteArray(QTest::currentDataTag()).contains("inner slots");
    options.joiningCharacter = QStringLiteral(" ");
    const QString got = Concordance(options, {}).queryProblem(query);
    // Every string contains the empty one, so the comparison below would pass for a usable query
    // that is refused. This line compares whether there is a message at all.
    QCOMPARE(got.isEmpty(), problem.isEmpty());
    QVERIFY2(got.contains(problem), qPrintable(got));
}

void TestConcordance::normalisedQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<QString>("numbers"); // leave, runs or digits
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks between words") << "in  the   *\tof" << true << "leave"
                                          << "in the * of";
    QTest::newRow("blanks around") << "   in the * of  " << true << "leave"
                                   << "in the * of";
    QTest::newRow("blanks alone") << "   " << true << "leave"
                                  << "";
    QTest::newRow("line separator and no-break space") << QString::fromUtf8("in\u2028the\u00a0*") << true << "leave"
                                                       << "in the *";
    QTest::newRow("upper case, case-insensitive") << "IN THE * OF" << true << "leave"
                                                  << "in the * of";
    QTest::newRow("upper case, case-sensitive") << "IN THE * OF" << false << "leave"
                                                << "IN THE * OF";
    // Lower-casing makes two characters of this one, an i and a combining dot, so the query must
    // get both to equal the indexed word.
    QTest::newRow("dotted capital I as ICU lowers it")
        << QString::fromUtf8("\u0130zmir") << true << "leave" << QString::fromUtf8("i\u0307zmir");
    // A run of digits becomes one sign, so 1999 and 12 look alike. In the next row every digit is
    // replaced, and 1999 keeps its length as ####.
    QTest::newRow("number runs") << "in 1999 and 12 *" << true << "runs"
                                 << "in # and # *";
    QTest::newRow("each digit") << "in 1999 *" << true << "digits"
                                << "in #### *";
    QTest::newRow("numbers left") << "in 1999 *" << true << "leave"
                                  << "in 1999 *";
}

void TestConcordance::normalisedQuery()
{
    QFETCH(QString, query);
    QFETCH(bool, lowerCase);
    QFETCH(QString, numbers);
    QFETCH(QString, expected);
    IndexingOptions indexing;
    indexing.lowerCase = lowerCase;
    // The column's three words set two flags: "leave" sets neither of them.
    indexing.numberRuns = numbers == "runs";
    indexing.eachDigit = numbers == "digits";
    indexing.replacement = QStringLiteral("#");
    QCOMPARE(Concordance::normalisedQuery(query, indexing, QStringLiteral(" ")), expected);
}

void TestConcordance::normalisedQueryFindsTheLines()
{
    // A query typed with capitals and stray blanks finds what the frame's own text finds.
    const RunOptions options = process(Run{3, 3, 1, false, false});
    IndexingOptions indexing;
    indexing.lowerCase = true;
    const QString typed = Concordance::normalisedQuery(QStringLiteral("  AND  the *  "), indexing, QStringLiteral(" "));
    const QVector<ConcordanceLine> lines = linesOf(options, typed);
    // Two empty lists would have equal sizes, so the first must hold something before the sizes
    // are compared.
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.size(), linesOf(options, QStringLiteral("and the *")).size());
}

void TestConcordance::tsvRowsAreWellFormed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text"); // put in left, match and right alike
    QTest::newRow("plain") << "/c/a.txt"
                           << "in the end";
    QTest::newRow("tab and line end in the file name") << "/c/a\tb\nc\r.txt"
                                                       << "x";
    // The blank after \x0c also ends the escape: without it the e of "end" would be read as a
    // further hex digit.
    QTest::newRow("vertical tab and form feed") << "/c/a.txt"
                                                << "in\x0bthe\x0c end";
    QTest::newRow("NEL, line and paragraph separators")
        << "/c/a\u2028.txt" << QString::fromUtf8("in\u0085the\u2028end\u2029");
    QTest::newRow("CR LF") << "/c/a.txt"
                           << "in\r\nthe\rend\n";
}

void TestConcordance::tsvRowsAreWellFormed()
{
    // Every row is one line of five fields, whatever the file name and the text hold; a field's
    // breaks become one blank each.
    QFETCH(QString, file);
    QFETCH(QString, text);
    ConcordanceLine line;
    line.line = 7;
    line.left = line.match = line.right = text;
    const QByteArray row = Concordance::tsvRow(line, file);
    QVERIFY(row.endsWith('\n'));
    // The line feed that ends the row is taken off first, so that any break still found lies
    // inside a field.
    const QString body = QString::fromUtf8(row.left(row.size() - 1));
    // The tab is not in this list because it parts the fields. A stray one would show in the count
    // of five below.
    for (const QChar c :
         {QChar(0x0A), QChar(0x0B), QChar(0x0C), QChar(0x0D), QChar(0x85), QChar(0x2028), QChar(0x2029)})
        QVERIFY2(!body.contains(c), qPrintable(QString::number(c.unicode(), 16)));
    const QStringList fields = body.split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields.at(1), QStringLiteral("7"));
    // Each break in the name becomes one blank, so the length stays the same. Only a CR LF pair,
    // which counts as one break, would make it shorter by one.
    QCOMPARE(fields.at(0).size(), QString(file).replace(QLatin1String("\r\n"), QLatin1String(" ")).size());
    QCOMPARE(fields.at(3), Concordance::flattened(text));
    QVERIFY(!fields.at(3).contains(QLatin1Char('\t')));
    QCOMPARE(Concordance::fields(line, file), fields);
    // Ordinary text is written as it is.
    if (QByteArray(QTest::currentDataTag()) == "plain")
        QCOMPARE(row, QByteArray("/c/a.txt\t7\tin the end\tin the end\tin the end\n"));
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestConcordance)
#include "tst_concordance.moc"
