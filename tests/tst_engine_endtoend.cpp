// A whole run from corpus files to the results database: indexing, generation, statistics, the
// copy into the table results, Apply Filters and a break-down, compared with a plain reference
// count made here from the same files.
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "support/TableRows.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <map>
#include <set>

namespace {

// Each text has to end with a line feed, because tokenise() throws away the piece after the last
// one; without it the last line would be lost. Many words recur in different places, so that slots
// get several different fillers.
const QStringList kFiles = {
    QStringLiteral("In the beginning God created the heaven and the earth.\n"
                   "And the earth was without form, and void; and darkness was upon the face of the deep.\n"
                   "And the Spirit of God moved upon the face of the waters.\n"),
    QStringLiteral("And God said, Let there be light: and there was light.\n"
                   "And God saw the light, that it was good: and God divided the light from the darkness.\n"),
    QStringLiteral("And God called the light Day, and the darkness he called Night.\n"
                   "And the evening and the morning were the first day.\n\n"
                   "In the middle of the night, in the end of the day.\n"),
};

// What the reference gathers for one frame.
struct Frame
{
    int freq = 0;
    // A set, so a frame met several times in one file counts that file once; its size is compared
    // with the third column of the results.
    std::set<int> files;
    // Per slot: fillers in the order first met, with counts.
    std::vector<std::vector<std::pair<QByteArray, int>>> slotFillers;
};

struct Reference
{
    std::map<QByteArray, Frame> frames; // ordered by bytes, as the results are
};

// The tokens of each file as the indexer makes them with its default options: lower-cased runs of
// letters and digits, and the line-feed token at each line end when asked for.
QList<QByteArrayList> tokenise(bool lineFeeds)
{
    QList<QByteArrayList> files;
    // Applied after lower-casing, so capitals are not taken for separators. The pattern knows
    // ASCII letters only, which is enough for these texts.
    const QRegularExpression separator(QStringLiteral("[^a-z0-9]+"));
    for (const QString &text : kFiles) {
        QByteArrayList tokens;
        QStringList lines = text.split(QLatin1Char('\n'));
        lines.removeLast(); // after the last line end
        // The blank line in the third text gives no words, but it still adds a line-feed token
        // when those are asked for.
        for (const QString &line : lines) {
            for (const QString &token : line.toLower().split(separator, Qt::SkipEmptyParts))
                tokens << token.toUtf8();
            if (lineFeeds)
                tokens << QByteArray("\n");
        }
        files << tokens;
    }
    return files;
}

// Counts by brute force: each window of n tokens is taken once per permitted slot set, the slot
// positions are replaced by "*", and the joined text is the key of the frame. It shares no code
// with the engine, so an error there is not repeated here.
Reference referenceCount(int minSize, int maxSize, int k, bool inner, bool lineFeeds)
{
    const QList<QByteArrayList> files = tokenise(lineFeeds);
    Reference ref;
    // Generation order: length, then position in the whole corpus, then slot set.
    for (int n = minSize; n <= maxSize; ++n) {
        std::vector<std::vector<int>> sets;
        if (k == 0) {
            // Without slots one empty set is needed, so that the loop over the sets runs once per
            // window and counts the plain n-gram.
            sets.emplace_back();
        } else {
            // Each bit of the mask stands for a position: for n = 3 and k = 1 the masks 1, 2 and 4
            // give the sets {0}, {1} and {2}, and inner slots leave just {1}. At length 2 inner
            // slots leave no set, so nothing is counted.
            for (int mask = 0; mask < (1 << n); ++mask) {
                std::vector<int> set;
                for (int i = 0; i < n; ++i) {
                    if (mask & (1 << i))
                        set.push_back(i);
                }
                // The size is tested first. As k is above 0 here, front() and back() are not
                // reached for the empty set of mask 0.
                if (int(set.size()) == k && (!inner || (set.front() != 0 && set.back() != n - 1)))
                    sets.push_back(set);
            }
            std::sort(sets.begin(), sets.end());
        }
        for (int f = 0; f < files.size(); ++f) {
            const QByteArrayList &tokens = files.at(f);
            // Windows are taken within one file, so no frame runs from one file into the next, and
            // a file shorter than n gives none.
            for (int s = 0; s + n <= tokens.size(); ++s) {
                const QByteArrayList span = tokens.mid(s, n);
                // Dropping windows that hold a line feed is what keeps frames from crossing a line
                // end.
                if (lineFeeds && span.contains(QByteArray("\n")))
                    continue;
                for (const std::vector<int> &set : sets) {
                    QByteArrayList shown = span;
                    QByteArrayList fillers;
                    for (int position : set) {
                        fillers << span.at(position);
                        shown[position] = "*";
                    }
                    Frame &frame = ref.frames[shown.join(' ')];
                    ++frame.freq;
                    frame.files.insert(f);
                    frame.slotFillers.resize(std::size_t(k));
                    for (int i = 0; i < k; ++i) {
                        auto &slot = frame.slotFillers[std::size_t(i)];
                        // A linear search through a vector keeps the fillers in the order first
                        // met, which a sorted map would lose; the break-down is compared in that
                        // order.
                        auto found = std::find_if(slot.begin(), slot.end(),
                                                  [&](const auto &e) { return e.first == fillers.at(i); });
                        if (found == slot.end())
                            slot.emplace_back(fillers.at(i), 1);
                        else
                            ++found->second;
                    }
                }
            }
        }
    }
    return ref;
}

// The value the results database holds for a slot: the ratio or entropy rounded, or -1.
QPair<QVariant, QVariant> slotValues(const std::vector<std::pair<QByteArray, int>> &slot)
{
    // With a single filler the logarithm of the number of types is 0 and the division below would
    // fail, so such a slot gets -1 twice.
    if (slot.size() < 2)
        return {QVariant(-1), QVariant(-1)};
    double tokens = 0;
    for (const auto &e : slot)
        tokens += e.second;
    const double lnTypes = std::log(double(slot.size()));
    double sum = 0;
    for (const auto &e : slot) {
        const double p = e.second / tokens;
        // Dividing by the logarithm of the number of types keeps the entropy between 0 and 1.
        // Counts of 3 and 1 give a ratio of 2 / 4 = 0.5 and an entropy of about 0.811 before
        // rounding.
        sum += (p * std::log(p)) / lnTypes;
    }
    return {SqliteActions::round_two_decimals(double(slot.size()) / tokens), SqliteActions::round_two_decimals(-sum)};
}

} // namespace

class TestEngineEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeRun_data();
    void wholeRun();

private:
    QScopedPointer<TestFolder> dir_;
};

void TestEngineEndToEnd::init()
{
    dir_.reset(new TestFolder);
    QVERIFY(dir_->isValid());
    dir_->placeWorkingFiles();
    QStringList paths;
    for (int i = 0; i < kFiles.size(); ++i) {
        const QString path = dir_->filePath(QStringLiteral("book%1.txt").arg(i + 1));
        QVERIFY(TestFiles::write(path, kFiles.at(i).toUtf8()));
        paths << path;
    }
    // The order of this list must be that of kFiles, because the reference uses the index there as
    // the file number.
    Settings::General().setValue("corpusFiles", paths);
}

void TestEngineEndToEnd::cleanup()
{
    dir_.reset();
}

void TestEngineEndToEnd::wholeRun_data()
{
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<bool>("lineFeeds");

    // At length 1 the single slot covers the whole window, so the frame is a bare "*" with the
    // words of the corpus as its fillers.
    QTest::newRow("lengths 1 to 3, one slot") << 1 << 3 << 1 << false << false;
    QTest::newRow("lengths 2 to 5, one inner slot, no line crossing") << 2 << 5 << 1 << true << true;
    QTest::newRow("lengths 2 to 5, two slots") << 2 << 5 << 2 << false << false;
    QTest::newRow("length 3, no slots, no line crossing") << 3 << 3 << 0 << false << true;
}

void TestEngineEndToEnd::wholeRun()
{
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, k);
    QFETCH(bool, inner);
    QFETCH(bool, lineFeeds);
    SettingsGroup &controllers = Settings::Controllers();
    controllers.setValue("checkBoxNoLineBreakCrossing", lineFeeds);
    controllers.setValue("comboBoxMinGramSize", QString::number(minSize));
    controllers.setValue("comboBoxMaxGramSize", QString::number(maxSize));
    controllers.setValue("comboBoxSlotSize", QString::number(k));
    controllers.setValue("checkBoxInnerSlots", inner);
    controllers.setValue("spinBoxMinFreq", 1);
    controllers.setValue("spinBoxMinRange", 1);

    // The order of the next steps matters: the settings are written first, then the corpus is
    // indexed, and the n-grams are generated from that index before they are copied into the
    // results.
    CorpusCreator().create_corpus_table();
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    engine.create_ngrams_table();
    engine.store_ngram_results();
    engine.store_ngram_results_in_sqlite(database);

    const Reference ref = referenceCount(minSize, maxSize, k, inner, lineFeeds);
    QStringList expected;
    qint64 types = 0;
    qint64 tokens = 0;
    QByteArray busiest;
    int busiestFreq = 0;
    // The map runs in byte order, which is the order expected of the result rows, so the two lists
    // can be compared without sorting.
    for (const auto &entry : ref.frames) {
        const Frame &frame = entry.second;
        QStringList values{QString::fromUtf8(entry.first), QString::number(frame.freq),
                           QString::number(frame.files.size())};
        // A frame with slots is kept only if at least one slot has two or more fillers. One that
        // occurs once has a single filler in each slot and is left out, also from the totals.
        // Plain n-grams are all kept.
        bool varies = k == 0;
        for (const auto &slot : frame.slotFillers) {
            const auto pair = slotValues(slot);
            values << pair.first.toString() << pair.second.toString();
            varies = varies || slot.size() >= 2;
        }
        if (!varies)
            continue;
        ++types;
        tokens += frame.freq;
        expected << values.join(QLatin1Char('|'));
        // The strict comparison keeps the first frame in byte order when several share the highest
        // frequency.
        if (k > 0 && frame.freq > busiestFreq) {
            busiest = entry.first;
            busiestFreq = frame.freq;
        }
    }
    // Guards against a run in which both sides are nearly empty and agree without proving
    // anything.
    QVERIFY(expected.size() > 5);
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT * FROM results ORDER BY rowid")), expected);
    QCOMPARE(engine.ngram_types, types);
    QCOMPARE(engine.ngram_tokens, tokens);

    // Apply Filters: the same results copied again under a higher minimum frequency.
    controllers.setValue("spinBoxMinFreq", 2);
    // Nothing is generated again: the stored results are copied once more, and the rows of the
    // first copy must be replaced, not added to.
    engine.store_ngram_results_in_sqlite(database);
    QStringList frequent;
    for (const QString &row : expected) {
        // Field 1 is the frequency. Splitting at '|' works because the frames consist of letters,
        // digits, spaces and "*".
        if (row.section(QLatin1Char('|'), 1, 1).toInt() >= 2)
            frequent << row;
    }
    QCOMPARE(TableRows::rows(QStringLiteral("SELECT * FROM results ORDER BY rowid")), frequent);
    controllers.setValue("spinBoxMinFreq", 1);

    if (k == 0)
        return;
    // The break-down of the most frequent frame: one table per slot, fillers in the order met.
    engine.store_slot_results(QString::fromUtf8(busiest));
    engine.store_slot_results_in_sqlite(database);
    const Frame &frame = ref.frames.at(busiest);
    // The tables count from 0 and the slot column from 1: the first slot is in results0 with slot
    // 1.
    for (int i = 0; i < k; ++i) {
        QStringList fillers;
        for (const auto &e : frame.slotFillers[std::size_t(i)])
            fillers << QString::number(i + 1) + QLatin1Char('|') + QString::fromUtf8(e.first) + QLatin1Char('|') +
                           QString::number(e.second);
        QCOMPARE(TableRows::rows(QStringLiteral("SELECT slot, gram, freq FROM results%1 ORDER BY rowid").arg(i)),
                 fillers);
        QCOMPARE(engine.ngram_slot_types[std::size_t(i)], qint64(frame.slotFillers[std::size_t(i)].size()));
        // Each occurrence of the frame fills each slot once, so the fillers of every slot add up
        // to the frequency of the frame.
        QCOMPARE(engine.ngram_slot_tokens[std::size_t(i)], qint64(frame.freq));
    }
}

// The run uses no widgets, so an application object without a GUI is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestEngineEndToEnd)
#include "tst_engine_endtoend.moc"
