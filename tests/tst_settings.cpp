// The settings store's defaults, its access by key name across threads, and the path rules of
// every system.
#include "Settings.h"
#include "SettingsKeys.h"
#include "helpers/RunInputs.h"
#include "helpers/helper_GetBaseNames.h"

#include <QThread>
#include <QtTest>

#include <atomic>

// Exercises the process-wide settings store and the path rules that feed it. A GetBaseNames
// describes where a program lives on a given platform, Settings::load turns it into defaults, and
// the tests read these back by key from the General, Controllers and Files groups. Other tests
// write to the store from two threads, or check which key each field of the option structures is
// read from. Since the store is shared, tests that rely on defaults load it again first. The
// declaration below lets Platform travel in a QVariant, as test data columns require.
Q_DECLARE_METATYPE(Platform)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void twoLoadsGiveTheSameDefaults();
    void flagsAreExactlyBooleanTrue();
    void pathRules_data();
    void pathRules();
    void joinAndUpPath_data();
    void joinAndUpPath();
    void wholeReadsAcrossThreads();
    void inputsReadTheirKeys_data();
    void inputsReadTheirKeys();
};

// Describes an unpackaged Linux source tree under the given root, with the program in its build
// folder and the resources in to_include. The defaults and input tests use it so that their
// expected paths do not depend on the machine running them.
static GetBaseNames devTree(const QString &root)
{
    return GetBaseNames(root, QStringLiteral("to_include"), Platform::Linux, root + QStringLiteral("/build"), false);
}

void TestSettings::defaults()
{
    // Loading comes first because everything below is read from the shared store, which another
    // test may have changed.
    Settings::load(devTree(QStringLiteral("/home/u/src")));
    SettingsGroup &g = Settings::General();
    QCOMPARE(g.text("sqlite_db"), QStringLiteral("/home/u/src/to_include/sqlite_db.db"));
    QCOMPARE(g.text("h5_db"), QStringLiteral("/home/u/src/to_include/h5_db.h5"));
    QCOMPARE(g.text("help_file"), QStringLiteral("/home/u/src/to_include/help.pdf"));
    // Entries that name a folder end with a separator, so a file name can be appended directly;
    // entries that name a file do not.
    QCOMPARE(g.text("index_temp_path"), QStringLiteral("/home/u/src/to_include/"));
    QCOMPARE(g.text("application_path"), QStringLiteral("/home/u/src/"));
    QCOMPARE(g.text("working_path"), QStringLiteral("/home/u/src/"));
    QCOMPARE(g.text("gram_joining_character"), QStringLiteral(" "));
    QCOMPARE(g.text("empty_slot_character"), QStringLiteral("*"));
    QCOMPARE(g.text("number_replacement_character"), QStringLiteral("#"));
    QVERIFY(g.list("corpusFiles").isEmpty());

    SettingsGroup &c = Settings::Controllers();
    // The gram sizes are kept as text, like the entries of the lists further down, and integer
    // converts them when they are read.
    QCOMPARE(c.text("comboBoxMinGramSize"), QStringLiteral("3"));
    QCOMPARE(c.integer("comboBoxMaxGramSize"), 3);
    QCOMPARE(c.text("comboBoxSlotSize"), QStringLiteral("0"));
    QCOMPARE(c.value("checkBoxInnerSlots"), QVariant(false));
    QCOMPARE(c.text("lineEditTokenDefinition"), QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    QCOMPARE(c.text("comboBoxResultSize"), QStringLiteral("100"));
    QCOMPARE(c.value("spinBoxMinRange"), QVariant(1));
    QCOMPARE(c.value("spinBoxMinFreq"), QVariant(1));
    QCOMPARE(c.text("comboBoxSortFilter"), QStringLiteral("freq"));
    // The two case settings exclude each other, and so do the three for numbers, so exactly one of
    // each set may be true by default.
    QCOMPARE(c.value("radioButtonCaseInsens"), QVariant(true));
    QCOMPARE(c.value("radioButtonCaseSens"), QVariant(false));
    QCOMPARE(c.value("radioButtonNumRepNum"), QVariant(false));
    QCOMPARE(c.value("radioButtonNumRepEachDigit"), QVariant(false));
    QCOMPARE(c.value("radioButtonNumLeaveAsIs"), QVariant(true));
    QCOMPARE(c.value("checkBoxNoLineBreakCrossing"), QVariant(false));
    QCOMPARE(c.list("resultSizeItems"), (QStringList{"10", "50", "100", "500", "1000", "all"}));
    const QStringList gramItems = c.list("gramItems");
    QCOMPARE(gramItems.size(), 10);
    QCOMPARE(gramItems.first(), QStringLiteral("1"));
    QCOMPARE(gramItems.last(), QStringLiteral("10"));
    // The list starts at 0 because a search without open slots is allowed, which makes eleven
    // entries up to 10, against ten for the gram sizes.
    const QStringList slotItems = c.list("openSlotItems");
    QCOMPARE(slotItems.size(), 11);
    QCOMPARE(slotItems.first(), QStringLiteral("0"));
    QCOMPARE(slotItems.last(), QStringLiteral("10"));
    // Only keys that exist for every run are offered by default; those for single slots, such as
    // ttr_s1, are not among them.
    QCOMPARE(c.list("sortFilterItems"), (QStringList{"alphabetical", "freq", "doc_freq"}));

    QCOMPARE(Settings::Files().value("showFullPath"), QVariant(false));
    QCOMPARE(Settings::Files().list("validExtensions"), (QStringList{".txt", ".pdf", ".docx"}));
}

void TestSettings::twoLoadsGiveTheSameDefaults()
{
    Settings::load(devTree(QStringLiteral("/x")));
    // Changes a text, a number and a list across two groups. The keys are given once as a plain
    // literal and once as a QString, so both forms of setValue are used.
    Settings::Controllers().setValue("comboBoxSortFilter", QStringLiteral("doc_freq"));
    Settings::Controllers().setValue(QStringLiteral("spinBoxMinFreq"), 7);
    Settings::General().setValue("corpusFiles", QStringList{QStringLiteral("/x/a.txt")});
    // The second load has to discard all three changes, not just fill in missing keys: the sort
    // key goes back to freq, the minimum from 7 to 1 and the file list to empty.
    Settings::load(devTree(QStringLiteral("/x")));
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), QStringLiteral("freq"));
    QCOMPARE(Settings::Controllers().integer("spinBoxMinFreq"), 1);
    QVERIFY(Settings::General().list("corpusFiles").isEmpty());
}

void TestSettings::flagsAreExactlyBooleanTrue()
{
    SettingsGroup &c = Settings::Controllers();
    c.setValue("checkBoxInnerSlots", true);
    QVERIFY(c.flag("checkBoxInnerSlots"));
    // QVariant's own toBool would accept both the number 1 and the text "true", so flag has to
    // check the stored type as well. Each wrong value overwrites a real true or another wrong
    // value, so the result cannot be a leftover.
    c.setValue("checkBoxInnerSlots", 1);
    QVERIFY(!c.flag("checkBoxInnerSlots"));
    c.setValue("checkBoxInnerSlots", QStringLiteral("true"));
    QVERIFY(!c.flag("checkBoxInnerSlots"));
    // key given as text at run time, as the panel's binder does
    const QString key = QStringLiteral("checkBoxNoLineBreakCrossing");
    c.setValue(key, true);
    // Stored under a QString and read with a literal: both forms must lead to the same entry.
    QVERIFY(c.flag("checkBoxNoLineBreakCrossing"));
}

void TestSettings::pathRules_data()
{
    // The first four columns are the input and the last three the expected paths. The platform is
    // passed as a value, so the rules of all three systems are checked on whichever one runs the
    // test.
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("resourceBase");
    QTest::addColumn<QString>("workingPath");
    QTest::addColumn<QString>("sqliteDb");

    // In a source tree the working path is the source root, not the build folder in which the
    // program lies, and resources come from its to_include folder.
    QTest::newRow("linux source tree") << Platform::Linux << false << "/home/u/src"
                                       << "/home/u/src/build"
                                       << "/home/u/src/to_include"
                                       << "/home/u/src/"
                                       << "/home/u/src/to_include/sqlite_db.db";
    QTest::newRow("macOS source tree") << Platform::MacOS << false << "/Users/u/src"
                                       << "/Users/u/src/build"
                                       << "/Users/u/src/to_include"
                                       << "/Users/u/src/"
                                       << "/Users/u/src/to_include/sqlite_db.db";
    // The input has forward slashes, as Qt and CMake write them, and every resulting path has to
    // come out with backslashes.
    QTest::newRow("windows source tree") << Platform::Windows << false << "C:/dev/quorvel"
                                         << "C:/dev/quorvel/build"
                                         << "C:\\dev\\quorvel\\to_include"
                                         << "C:\\dev\\quorvel\\"
                                         << "C:\\dev\\quorvel\\to_include\\sqlite_db.db";
    // The working path is the folder that contains the bundle. Going up three levels from the
    // program's folder removes MacOS, Contents and Quorvel.app, which leaves /Applications. The
    // resources stay inside the bundle.
    QTest::newRow("macOS packaged") << Platform::MacOS << true << "/Applications/Quorvel.app/Contents/Resources"
                                    << "/Applications/Quorvel.app/Contents/MacOS"
                                    << "/Applications/Quorvel.app/Contents/Resources"
                                    << "/Applications/"
                                    << "/Applications/Quorvel.app/Contents/Resources/sqlite_db.db";
    // Here the three steps up leave nothing at all, and the working path still has to be a single
    // separator, the root folder.
    QTest::newRow("macOS packaged in root") << Platform::MacOS << true << "/Quorvel.app/Contents/Resources"
                                            << "/Quorvel.app/Contents/MacOS"
                                            << "/Quorvel.app/Contents/Resources"
                                            << "/"
                                            << "/Quorvel.app/Contents/Resources/sqlite_db.db";
    // Packaged on Windows or Linux, the resources lie right beside the program, so to_include does
    // not appear in any path.
    QTest::newRow("windows packaged") << Platform::Windows << true << "D:\\Tools\\Quorvel"
                                      << "D:\\Tools\\Quorvel"
                                      << "D:\\Tools\\Quorvel"
                                      << "D:\\Tools\\Quorvel\\"
                                      << "D:\\Tools\\Quorvel\\sqlite_db.db";
    QTest::newRow("linux packaged") << Platform::Linux << true << "/opt/quorvel"
                                    << "/opt/quorvel"
                                    << "/opt/quorvel"
                                    << "/opt/quorvel/"
                                    << "/opt/quorvel/sqlite_db.db";
}

void TestSettings::pathRules()
{
    QFETCH(Platform, platform);
    QFETCH(bool, packaged);
    QFETCH(QString, source);
    QFETCH(QString, exe);
    QFETCH(QString, resourceBase);
    QFETCH(QString, workingPath);
    QFETCH(QString, sqliteDb);

    // The path rules are checked first on the object alone and then once more through the store,
    // so a failure shows whether the rule or the loading is at fault.
    const GetBaseNames bases(source, QStringLiteral("to_include"), platform, exe, packaged);
    QCOMPARE(bases.resource_base_path, resourceBase);
    QCOMPARE(bases.application_path(), workingPath);
    QCOMPARE(bases.resource_path(QStringLiteral("sqlite_db.db")), sqliteDb);

    Settings::load(bases);
    QCOMPARE(Settings::General().text("working_path"), workingPath);
    QCOMPARE(Settings::General().text("sqlite_db"), sqliteDb);
    // Takes the separator of the platform under test rather than that of the system running the
    // test.
    const QChar sep = pathSeparator(platform);
    // The temporary path must end in exactly one separator, also where the folder it was built
    // from already had one.
    QVERIFY(Settings::General().text("index_temp_path").endsWith(sep));
    QVERIFY(!Settings::General().text("index_temp_path").endsWith(QString(sep) + sep));
}

void TestSettings::joinAndUpPath_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("relative");
    // The separator is a string column to keep the rows readable; the test passes on its first
    // character.
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain") << "/a/b"
                           << "c.txt"
                           << "/"
                           << "/a/b/c.txt";
    QTest::newRow("base ends with separator") << "/a/b/"
                                              << "c.txt"
                                              << "/"
                                              << "/a/b/c.txt";
    // An empty relative part is how a folder path gets its final separator: "/a/b" becomes
    // "/a/b/". The next row shows that a separator already present is not doubled.
    QTest::newRow("empty relative") << "/a/b"
                                    << ""
                                    << "/"
                                    << "/a/b/";
    QTest::newRow("empty relative, trailing separator") << "/a/b/"
                                                        << ""
                                                        << "/"
                                                        << "/a/b/";
    QTest::newRow("windows") << "D:\\Tools\\Quorvel"
                             << ""
                             << "\\"
                             << "D:\\Tools\\Quorvel\\";
}

void TestSettings::joinAndUpPath()
{
    QFETCH(QString, base);
    QFETCH(QString, relative);
    QFETCH(QString, sep);
    QFETCH(QString, joined);
    QCOMPARE(joinPath(base, relative, sep.at(0)), joined);

    // The two checks of getUpPath use fixed values, so they simply repeat for each row. Three
    // levels up from MacOS is /Applications, without a final separator.
    QCOMPARE(getUpPath(QStringLiteral("/Applications/Quorvel.app/Contents/MacOS"), 3, QLatin1Char('/')),
             QStringLiteral("/Applications"));
    // Asking for more levels than the path has gives an empty string: "a/b" has two parts and five
    // are to be removed.
    QCOMPARE(getUpPath(QStringLiteral("a/b"), 5, QLatin1Char('/')), QString());
}

void TestSettings::wholeReadsAcrossThreads()
{
    // One thread replaces a list while another reads it: every read is one whole value.
    const QStringList a{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    // The two lists share no entry and differ in length, so a mixture of them could not equal
    // either one.
    const QStringList b{QStringLiteral("c.txt"), QStringLiteral("d.txt"), QStringLiteral("e.txt")};
    // The list has to hold one of the two values before the reader starts, otherwise its first
    // read could count as an error.
    Settings::General().setValue("corpusFiles", a);
    // Both variables are used by two threads at once, so they are atomic. The reader only counts,
    // and the comparison is left to the main thread after the reader has ended.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const QStringList v = Settings::General().list("corpusFiles");
            if (v != a && v != b)
                ++bad;
            if (Settings::Controllers().text(QStringLiteral("comboBoxSortFilter")).isNull())
                ++bad;
        }
    });
    reader->start();
    // Even rounds write b and odd rounds write a, so the value changes in every round. The sort
    // key changes alongside it, which brings the second group under the same load.
    for (int i = 0; i < 20000; ++i) {
        Settings::General().setValue("corpusFiles", (i % 2) ? a : b);
        Settings::Controllers().setValue(QStringLiteral("comboBoxSortFilter"),
                                         (i % 2) ? QStringLiteral("freq") : QStringLiteral("doc_freq"));
    }
    // The reader loops until it sees this flag, so it must be set before wait, which would
    // otherwise never return. The thread object may be deleted only once the thread has finished.
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(bad.load(), 0);
}

namespace {

// One field of the inputs read from the two groups, by a short name.
QVariant inputField(const QString &field, const SettingsGroup &controllers, const SettingsGroup &general)
{
    // All four structures are read on each call, even though one field is returned. Filters and
    // ViewOptions depend on the Controllers group alone, the other two on both groups.
    const IndexingOptions i = IndexingOptions::read(controllers, general);
    const RunOptions r = RunOptions::read(controllers, general);
    const Filters f = Filters::read(controllers);
    const ViewOptions v = ViewOptions::read(controllers);
    // Puts fields of different types under text names, so that a data row can name the field it
    // expects to change. The names must match those in the table of rows exactly.
    const QHash<QString, QVariant> fields{
        {"indexing.lowerCase", i.lowerCase},
        {"indexing.lineFeedTokens", i.lineFeedTokens},
        {"indexing.eachDigit", i.eachDigit},
        {"indexing.numberRuns", i.numberRuns},
        {"indexing.replacement", i.replacement},
        {"indexing.pattern", i.pattern},
        {"indexing.slotMark", i.slotMark},
        {"indexing.files", i.files},
        {"indexing.storePath", i.storePath},
        {"run.minSize", r.minSize},
        {"run.maxSize", r.maxSize},
        {"run.openSlots", r.openSlots},
        {"run.innerSlots", r.innerSlots},
        {"run.noLineBreakCrossing", r.noLineBreakCrossing},
        {"run.joiningCharacter", r.joiningCharacter},
        {"run.tempPath", r.tempPath},
        {"run.storePath", r.storePath},
        {"run.databasePath", r.databasePath},
        {"filters.minFreq", f.minFreq},
        {"filters.minRange", f.minRange},
        {"view.sortKey", v.sortKey},
        {"view.resultSize", v.resultSize},
    };
    // A name that is not in the table gives an invalid QVariant, so a misspelt row does not pass
    // as a real value.
    return fields.value(field);
}

} // namespace

void TestSettings::inputsReadTheirKeys_data()
{
    QTest::addColumn<bool>("general"); // the key is in General, else in Controllers
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    // Tells whether the reader accepts the value. If so, the expected result must differ from the
    // default; if not, it must equal the default.
    QTest::addColumn<bool>("taken");
    using namespace SettingsKeys;
    const QStringList files{"/c/a.txt", "/c/b.txt"};
    // Each row links a key to one field. A key that feeds two structures has two rows:
    // kNoLineBreakCrossing sets both indexing.lineFeedTokens and run.noLineBreakCrossing, and
    // kH5Db sets both store paths. Value and expectation may differ in type, as with the gram size
    // stored as "2" and read as the number 2.
    const struct
    {
        bool general;
        const char *key;
        QVariant value;
        const char *field;
        QVariant expected;
        bool taken;
    } rows[] = {
        {false, kCaseInsensitive, false, "indexing.lowerCase", false, true},
        {false, kNoLineBreakCrossing, true, "indexing.lineFeedTokens", true, true},
        {false, kNumbersEachDigit, true, "indexing.eachDigit", true, true},
        {false, kNumbersAsRuns, true, "indexing.numberRuns", true, true},
        {true, kNumberReplacementCharacter, "0", "indexing.replacement", "0", true},
        {false, kTokenDefinition, "\\S+", "indexing.pattern", "\\S+", true},
        {true, kEmptySlotCharacter, "_", "indexing.slotMark", "_", true},
        {true, kCorpusFiles, files, "indexing.files", files, true},
        {true, kH5Db, "/w/store.h5", "indexing.storePath", "/w/store.h5", true},
        {false, kMinGramSize, "2", "run.minSize", 2, true},
        {false, kMaxGramSize, "5", "run.maxSize", 5, true},
        {false, kSlotSize, "2", "run.openSlots", 2, true},
        {false, kInnerSlots, true, "run.innerSlots", true, true},
        {false, kNoLineBreakCrossing, true, "run.noLineBreakCrossing", true, true},
        {true, kGramJoiningCharacter, "_", "run.joiningCharacter", "_", true},
        {true, kIndexTempPath, "/w/", "run.tempPath", "/w/", true},
        {true, kH5Db, "/w/store.h5", "run.storePath", "/w/store.h5", true},
        {true, kSqliteDb, "/w/results.db", "run.databasePath", "/w/results.db", true},
        {false, kMinFreq, 3, "filters.minFreq", 3, true},
        {false, kMinRange, 2, "filters.minRange", 2, true},
        // A minimum that is no whole number counts as 1.
        {false, kMinFreq, "", "filters.minFreq", 1, false},
        {false, kMinRange, "two", "filters.minRange", 1, false},
        {false, kSortFilter, "doc_freq", "view.sortKey", "doc_freq", true},
        {false, kResultSize, "all", "view.resultSize", "all", true},
        // A flag is set only by the boolean true, as the panel stores it.
        {false, kInnerSlots, "true", "run.innerSlots", false, false},
    };
    for (const auto &row : rows) {
        // Builds the row's name from field, key and value, because several rows share a field and
        // differ only in the value. The plain C strings are converted, since the type put into a
        // row has to match the type of its column.
        QTest::addRow("%s <- %s = %s", row.field, row.key, qPrintable(row.value.toString()))
            << row.general << QString::fromLatin1(row.key) << row.value << QString::fromLatin1(row.field)
            << row.expected << row.taken;
    }
}

void TestSettings::inputsReadTheirKeys()
{
    QFETCH(bool, general);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    QFETCH(bool, taken);
    // Groups of their own, as the batch runner builds them: the process store is not read.
    Settings::load(devTree(QStringLiteral("/home/u/src")));
    SettingsGroup controllers;
    SettingsGroup generalGroup;
    controllers.replaceAll(Settings::controllerDefaults());
    // The General group is copied key by key from the store just loaded, so the load above has to
    // come first. After that the two local groups are independent of the store.
    QHash<QString, QVariant> generalValues;
    for (const QString &k : Settings::General().keys())
        generalValues.insert(k, Settings::General().value(k));
    generalGroup.replaceAll(generalValues);
    // Read before the value is set, this is the field's default. Comparing it with the expectation
    // guards against a row that would pass even if the key were never read. For instance, a
    // minimum frequency of 3 differs from the default 1.
    const QVariant before = inputField(field, controllers, generalGroup);
    // A value the reader takes changes the field; one it does not take leaves the default's.
    QCOMPARE(before != expected, taken);
    (general ? generalGroup : controllers).setValue(key, value);
    // Only the local groups have been changed so far, so a reader that went to the process store
    // instead would still return the default and fail here for every accepted value.
    QCOMPARE(inputField(field, controllers, generalGroup), expected);
    // The process store's readers read the process store.
    (general ? Settings::General() : Settings::Controllers()).setValue(key, value);
    // The load at the start of each row has cleared the previous row's change, so the result
    // depends on this row's key alone.
    QCOMPARE(inputField(field, Settings::Controllers(), Settings::General()), expected);
}

// No widget is created here, although many keys are named after one, so an application object
// without a GUI is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
