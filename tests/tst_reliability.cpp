// Nothing lost, always starts: saves that fail keep the earlier file and name the system's reason;
// damaged scratch files are replaced at start; a folder of working files serves one process at a
// time; a run killed in any step leaves nothing that stops the next one.
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "helpers/AtomicSave.h"
#include "helpers/WorkFolder.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/mount.h>

namespace {

// Expected failure texts are built from an errno code at run time, so the checks hold whatever
// wording the running system uses for it.
QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Text of many different words, the same for every run.
QByteArray generatedText(int tokens, quint32 seed)
{
    // The seed alone fixes the sequence. Words run from w0 to w799, and counting from 1 puts a
    // line break after each twelfth word: i = 12 ends a line, i = 13 is followed by a space.
    QRandomGenerator random(seed);
    QByteArray text;
    for (int i = 1; i <= tokens; ++i)
        text += 'w' + QByteArray::number(random.bounded(800)) + (i % 12 == 0 ? '\n' : ' ');
    return text;
}

// The names in a folder, sorted.
QStringList namesIn(const QString &folder)
{
    // Hidden files are listed so that a temporary file with a leading dot cannot go unnoticed.
    // Folders are left out, which lets killedAndRestarted keep its work folder beside the output
    // it checks.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Names, sizes and times of change of the files in a folder.
QStringList snapshot(const QString &folder)
{
    // Two equal snapshots mean that no listed file was added, removed, resized or given a new time
    // of change between them. The order by name makes the lists comparable.
    QStringList files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        files << info.fileName() + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                     QString::number(info.lastModified().toMSecsSinceEpoch());
    return files;
}

// The environment of a window whose working files are in folder.
QProcessEnvironment windowIn(const QString &folder, const QString &probeMode)
{
    // The child gets the full environment of the test with two variables set on top, since a
    // process environment built from nothing would lack things like the search path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVEL_RESOURCE_DIR"), folder);
    env.insert(QStringLiteral("QUORVEL_PROBE"), probeMode);
    return env;
}

// The content of a target before a save is tried. It is 21 bytes, small enough for
// SmallFileSystem, and a failed save has to leave it exactly as it is.
const QByteArray kEarlier = "earlier results\tkept\n";

// A file system of one page mounted on a new folder below parent, taken away at the end; its
// folder is empty when it cannot be mounted here.
class SmallFileSystem
{
public:
    // Mounting usually needs privileges the test may not have. On failure the path is cleared,
    // which tells the caller to skip and the destructor that there is nothing to unmount.
    explicit SmallFileSystem(const QString &parent) : folder_(parent + QStringLiteral("/small"))
    {
        if (!QDir().mkpath(folder_) ||
            ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, "size=4k") != 0)
            folder_.clear();
    }
    ~SmallFileSystem()
    {
        // Tests declare this object after their temporary folder, so it is destroyed first and the
        // mount is gone before that folder is removed.
        if (!folder_.isEmpty())
            ::umount(QFile::encodeName(folder_).constData());
    }
    // A copy would unmount the same folder a second time, so copying is ruled out.
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    QString folder() const { return folder_; }

private:
    QString folder_;
};

} // namespace

// Qt Test runs initTestCase first, and what it puts in the members below is then only read by the
// tests. A slot ending in _data supplies the rows for the slot it is named after, which runs once
// per row.
class TestReliability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void atomicSave_data();
    void atomicSave();
    void exportOntoFullDisk();
    void batchOntoFullFileSystem_data();
    void batchOntoFullFileSystem();
    void damagedAtStart_data();
    void damagedAtStart();
    void damagedAtStartOfWindow();
    void damagedDatabaseEmptiedInPlace_data();
    void damagedDatabaseEmptiedInPlace();
    void folderInUse();
    void killedAndRestarted_data();
    void killedAndRestarted();

private:
    ProgramRun runBatch(const QStringList &args) const;
    // quorvel-batch with its working files in work, writing to output; the output must be the
    // undisturbed run's.
    void verifyBatchRun(const QString &work, const QString &output, bool reportsDamage);

    QTemporaryDir corpusDir_;
    // Full paths in a fixed order, passed to each batch run in that same order.
    QStringList corpus_;
    // What the undisturbed run wrote to standard output; later results are compared with it byte
    // for byte.
    QByteArray expected_;
};

void TestReliability::initTestCase()
{
    QVERIFY(corpusDir_.isValid());
    // Files enough for the indexing to show its progress part-way.
    for (quint32 i = 0; i < 12; ++i) {
        // The number is padded to two digits, part00.txt to part11.txt, so that order by name and
        // order by number agree. The seeds 7 to 18 give each file its own text.
        corpus_ << corpusDir_.filePath(QStringLiteral("part%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(TestFiles::write(corpus_.last(), generatedText(20000, 7 + i)));
    }
    // Without --output the results arrive on standard output, where they can be kept as the
    // reference.
    const ProgramRun reference = runBatch(QStringList{"--quiet"} + corpus_);
    QCOMPARE(reference.status, 0);
    expected_ = reference.out;
    // The results must be far larger than the 4 KB of SmallFileSystem, or the full-disk tests
    // would have nothing that fails to fit.
    QVERIFY(expected_.size() > 1024 * 1024);
}

ProgramRun TestReliability::runBatch(const QStringList &args) const
{
    return runProgram(QStringLiteral(QUORVEL_BATCH_PATH), args);
}

// The work folder keeps its files afterwards, so a test can call this, disturb the folder and call
// it again. A failed check returns from this function only; the calling test is marked as failed
// but goes on.
void TestReliability::verifyBatchRun(const QString &work, const QString &output, bool reportsDamage)
{
    const ProgramRun run = runBatch(QStringList{"--quiet", "--work-dir", work, "--output", output} + corpus_);
    QVERIFY2(run.status == 0, run.err.constData());
    // Checked in both directions: damage has to be reported when expected, and a run on sound
    // files must not mention any.
    QCOMPARE(run.err.contains("was damaged"), reportsDamage);
    QVERIFY(TestFiles::read(output) == expected_);
}

void TestReliability::atomicSave_data()
{
    QTest::addColumn<bool>("byPath");      // the writer takes a file name, not a stream
    QTest::addColumn<qint64>("sizeLimit"); // files cannot grow beyond it (0: no limit)
    QTest::addColumn<QString>("folder");   // of the target, below the test's folder
    QTest::addColumn<QString>("reason");   // of the failure; empty when saved
    // Growing past a file size limit fails with EFBIG, whereas a file system that is really full
    // gives ENOSPC, which the SmallFileSystem tests look for.
    const QString tooLarge = systemReason(EFBIG);
    const QString missing = systemReason(ENOENT);
    QTest::newRow("stream, saved") << false << qint64(0) << ""
                                   << "";
    // The text saved has 60000 words of at least 3 bytes with their separator, so at least 180000
    // bytes. A limit of 65536 therefore stops the save part-way, not at its first byte.
    QTest::newRow("stream, full disk") << false << qint64(64 * 1024) << "" << tooLarge;
    QTest::newRow("stream, missing folder") << false << qint64(0) << "missing" << missing;
    QTest::newRow("path, saved") << true << qint64(0) << ""
                                 << "";
    QTest::newRow("path, full disk") << true << qint64(64 * 1024) << "" << tooLarge;
    QTest::newRow("path, missing folder") << true << qint64(0) << "missing" << missing;
}

void TestReliability::atomicSave()
{
    QFETCH(bool, byPath);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // With an empty folder the target lies directly in the temporary folder. The name "missing"
    // gives a subfolder that is never created.
    const QString target = QDir(dir.filePath(folder)).filePath(QStringLiteral("results.txt"));
    const bool exists = folder.isEmpty();
    if (exists) {
        QVERIFY(TestFiles::write(target, kEarlier));
        // Owner read and write plus group read, set explicitly so that the check at the end can
        // tell whether the replaced file kept the permissions of the earlier one.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    const QByteArray content = generatedText(60000, 3);
    bool saved = false;
    QString why;
    {
        // The limit object lives only until the end of this block, so the checks that follow run
        // after it has been destroyed. Rows with 0 create none.
        std::unique_ptr<FileSizeLimit> full(sizeLimit > 0 ? new FileSizeLimit(sizeLimit) : nullptr);
        if (byPath) {
            // As a C library writes: through stdio, with errno as the reason.
            saved = AtomicSave::writeThroughPath(
                target,
                [&](const QString &path) {
                    // The callback reports success as an empty string and failure as the system's
                    // reason.
                    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
                    if (!file)
                        return systemReason(errno);
                    const bool whole = std::fwrite(content.constData(), 1, std::size_t(content.size()), file) ==
                                       std::size_t(content.size());
                    // Taken before fclose, which may overwrite errno with a code of its own.
                    const int code = errno;
                    // fclose comes first in the condition so that it runs even after a short
                    // write. Because stdio buffers, a full disk may show only here although fwrite
                    // took everything; then errno from fclose is the reason, otherwise the code
                    // saved above.
                    if (std::fclose(file) != 0 || !whole)
                        return systemReason(whole ? errno : code);
                    return QString();
                },
                why);
        } else {
            AtomicSave save(target);
            if (save.open()) {
                // A stream that does not look at short writes.
                QTextStream stream(&save.device());
                stream << QString::fromUtf8(content);
                // QTextStream holds text back in its own buffer, so without the flush the last
                // part could be absent from the device when commit runs.
                stream.flush();
                saved = save.commit();
            }
            why = save.errorString();
        }
    }
    QCOMPARE(saved, reason.isEmpty());
    // A string always contains the empty string, so rows that expect a save put no condition on
    // the message.
    QVERIFY2(why.contains(reason), qPrintable(why));
    if (!exists) {
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    // Either the whole new text or the whole earlier one; a mixture or a cut-off file fails.
    QVERIFY(TestFiles::read(target) == (saved ? content : kEarlier));
    QCOMPARE(namesIn(dir.path()), QStringList{"results.txt"});                  // no temporary file left
    // Qt also has bits for the current user (0x0700), which depend on who runs the test, so the
    // mask drops them. The expected value is 0x4000 + 0x2000 + 0x0040 = 0x6040.
    const auto modeBits = [](QFile::Permissions p) { return int(p) & 0x7077; }; // owner, group, others
    QCOMPARE(modeBits(QFileInfo(target).permissions()),
             modeBits(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

void TestReliability::exportOntoFullDisk()
{
    // The window's save: the export of a Start's results onto an earlier file on a full disk.
    TestFolder dir;
    dir.placeWorkingFiles();
    SmallFileSystem small(dir.path());
    if (small.folder().isEmpty())
        QSKIP("no small file system can be mounted here");
    // CorpusCreator gets no argument, so the file list reaches it through the settings and has to
    // be stored before the table is created.
    Settings::General().setValue("corpusFiles", corpus_);
    QVERIFY(CorpusCreator().create_corpus_table());
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    // The steps depend on each other in this order, and the chain stops at the first that fails:
    // build the n-grams, store the results, copy them to the database that save_results is given.
    QVERIFY(engine.create_ngrams_table() && engine.store_ngram_results() &&
            engine.store_ngram_results_in_sqlite(database));
    const QString target = small.folder() + QStringLiteral("/quorvel_gram_all_results.txt");
    // On a file system of one page this small file already takes the space for data, so a new file
    // written beside it has no room.
    QVERIFY(TestFiles::write(target, kEarlier));
    QVERIFY(!engine.save_results(database, target, QStringLiteral("results"), QStringLiteral("all")));
    QVERIFY2(engine.errorString().contains(QStringLiteral("The results could not be saved to")) &&
                 engine.errorString().contains(systemReason(ENOSPC)),
             qPrintable(engine.errorString()));
    QVERIFY(TestFiles::read(target) == kEarlier);
    QCOMPARE(namesIn(small.folder()), QStringList{"quorvel_gram_all_results.txt"});
    // Room again: the same save replaces the file.
    const QString roomy = dir.filePath(QStringLiteral("quorvel_gram_all_results.txt"));
    // The same engine and database are used again, so this also shows that the failed save did not
    // harm the results. They must equal the output of quorvel-batch for the same corpus.
    QVERIFY(TestFiles::write(roomy, kEarlier));
    QVERIFY(engine.save_results(database, roomy, QStringLiteral("results"), QStringLiteral("all")));
    QVERIFY(TestFiles::read(roomy) == expected_);
}

void TestReliability::batchOntoFullFileSystem_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("results") << QStringList();
    // The break-down is a separate result written through --output, so it gets a row of its own.
    QTest::newRow("break-down") << QStringList{"--open-slots", "1", "--breakdown", "w1 * w2"};
}

void TestReliability::batchOntoFullFileSystem()
{
    QFETCH(QStringList, options);
    // quorvel-batch's --output on a full file system, its working files elsewhere.
    QTemporaryDir dir;
    SmallFileSystem small(dir.path());
    if (small.folder().isEmpty())
        QSKIP("no small file system can be mounted here");
    const QString output = small.folder() + QStringLiteral("/out.txt");
    QVERIFY(TestFiles::write(output, kEarlier));
    const ProgramRun run = runBatch(QStringList{"--quiet", "--output", output} + options + corpus_);
    QCOMPARE(run.status, 1);
    // The program's error output is raw bytes in the local encoding, so the reason is converted
    // back before the search.
    QVERIFY2(run.err.contains(systemReason(ENOSPC).toLocal8Bit()), run.err.constData());
    QVERIFY(TestFiles::read(output) == kEarlier);
    QCOMPARE(namesIn(small.folder()), QStringList{"out.txt"});
}

void TestReliability::damagedAtStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("reported");
    // Each of the two working files gets three kinds of damage, six rows in all. Only the
    // zero-length database is expected to pass without a report.
    for (const char *file : {"sqlite_db.db", "h5_db.h5"}) {
        const bool store = QByteArray(file) == "h5_db.h5";
        QTest::addRow("%s, random bytes", file) << file << "random" << true;
        // An empty file is an empty database to SQLite, but no HDF5 file.
        QTest::addRow("%s, zero length", file) << file << "empty" << store;
        QTest::addRow("%s, truncated", file) << file << "truncated" << true;
    }
}

void TestReliability::damagedAtStart()
{
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(bool, reported);
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString output = dir.filePath(QStringLiteral("out.txt"));
    const QString path = work + QLatin1Char('/') + file;
    if (damage == QLatin1String("truncated")) {
        // A truncated file must come from real content, so an undisturbed run fills the folder
        // first and the file is then cut to half its size.
        verifyBatchRun(work, output, false);
        QFile real(path);
        QVERIFY(real.resize(real.size() / 2));
    } else {
        QVERIFY(QDir().mkpath(work));
        QByteArray bytes(damage == QLatin1String("random") ? 8192 : 0, '\0');
        // The buffer is filled as 32-bit numbers: 8192 bytes are 2048 of them, and the empty
        // buffer gets none.
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QVERIFY(TestFiles::write(path, bytes));
    }
    if (reported) {
        // The damage is asked for before the batch run, because that run replaces the file. A
        // non-empty string is the reason found.
        const QString why =
            file.startsWith(QLatin1String("sqlite")) ? WorkFolder::databaseDamage(path) : WorkFolder::storeDamage(path);
        QVERIFY(!why.isEmpty());
    }
    verifyBatchRun(work, output, reported);
}

void TestReliability::damagedAtStartOfWindow()
{
    QTemporaryDir work;
    for (const char *file : {"sqlite_db.db", "h5_db.h5"})
        QVERIFY(TestFiles::write(work.filePath(QLatin1String(file)), QByteArray(4096, 'x')));
    // Both files are damaged at once, so one start has to replace and report both and still end up
    // ready.
    const ProgramRun run = runProgram(QStringLiteral(QUORVEL_PROBE_PATH), {}, windowIn(work.path(), "status"));
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("The results database \"" + QFile::encodeName(work.filePath("sqlite_db.db")) +
                              "\" was damaged (file is not a database); it has been replaced by a new one."),
             run.out.constData());
    QVERIFY2(run.out.contains("The working store \"" + QFile::encodeName(work.filePath("h5_db.h5")) + "\" was damaged"),
             run.out.constData());
    QVERIFY2(run.out.contains("status: Ready\n"), run.out.constData());
}

void TestReliability::damagedDatabaseEmptiedInPlace_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("random bytes") << "random";
    QTest::newRow("truncated") << "truncated";
    // The control row: a database without damage must be left alone, rows included.
    QTest::newRow("sound") << "none";
}

void TestReliability::damagedDatabaseEmptiedInPlace()
{
    // A results database damaged while another connection holds it open: emptied in place, so that
    // the connection goes on with a usable database.
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sqlite_db.db"));
    {
        // A named connection that stays open while the file is changed underneath it. The block
        // ends its life before the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE results (gram TEXT, freq INTEGER)")));
        // The recursive query counts from 1 to 20000 and adds one row for each number, which makes
        // the file much larger than the 8192 bytes overwritten below.
        QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                      "INSERT INTO results SELECT 'gram ' || i, i FROM n")));
        QFile file(path);
        if (damage == QLatin1String("random")) {
            // ReadWrite keeps the existing content, so only the first 8192 bytes change, the
            // SQLite header among them, and the rest of the file stays.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes(8192, '\0');
            QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QVERIFY(file.write(bytes) == bytes.size());
        } else if (damage == QLatin1String("truncated")) {
            QVERIFY(file.resize(file.size() / 2));
        }
        // Closing writes out what QFile still buffers, so that the damage is in the file before it
        // is examined.
        file.close();
        const bool damaged = damage != QLatin1String("none");
        QCOMPARE(WorkFolder::emptyIfDamaged(path), damaged);
        QCOMPARE(WorkFolder::databaseDamage(path), QString());
        QSqlQuery after(db);
        // An emptied database has no tables, so this CREATE succeeds only if the old table is
        // really gone for this connection.
        if (damaged)
            QVERIFY2(after.exec(QStringLiteral("CREATE TABLE results (gram TEXT, freq INTEGER)")),
                     qPrintable(after.lastError().text()));
        QVERIFY(after.exec(QStringLiteral("INSERT INTO results VALUES ('in the', 2)")));
        QVERIFY(after.exec(QStringLiteral("SELECT COUNT(*) FROM results")) && after.next());
        // After emptying, only the row just inserted is there, so 1. The sound database keeps its
        // 20000 rows and gains one, so 20001.
        QCOMPARE(after.value(0).toInt(), damaged ? 1 : 20001);
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection left when it is removed, hence after
    // the block.
    QSqlDatabase::removeDatabase(QStringLiteral("held"));
}

void TestReliability::folderInUse()
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString output = dir.filePath(QStringLiteral("out.txt"));
    // A complete run first, so that the folder holds real working files and there is an output
    // that the refused run could spoil.
    verifyBatchRun(work, output, false);
    // A window holds the folder.
    QProcess first;
    first.setProcessEnvironment(windowIn(work, "shown"));
    first.start(QStringLiteral(QUORVEL_PROBE_PATH), QStringList());
    QVERIFY(first.waitForStarted());
    // A failed check returns early from the test; the guard makes sure the window process does not
    // outlive it.
    const auto stop = qScopeGuard([&] {
        first.kill();
        first.waitForFinished();
    });
    QByteArray shown;
    // The output may arrive in pieces, so each try adds what is new and searches the whole text so
    // far.
    QTRY_VERIFY_WITH_TIMEOUT((shown += first.readAllStandardOutput()).contains("shown\n"), 60000);
    QVERIFY(QFileInfo::exists(work + QStringLiteral("/quorvel.lock")));
    // Taken only once the window is shown, so that changes made during its own start are not put
    // down to the second process.
    const QStringList before = snapshot(work);

    // A second window and a batch run on the same folder touch nothing and say why.
    const ProgramRun window = runProgram(QStringLiteral(QUORVEL_PROBE_PATH), {}, windowIn(work, "boxes"));
    QCOMPARE(window.status, 1);
    QVERIFY2(window.out.contains("box: Quorvel | Quorvel is already running with the working folder \"" +
                                 QFile::encodeName(work) + "\"."),
             window.out.constData());
    const ProgramRun batch = runBatch(QStringList{"--quiet", "--work-dir", work, "--output", output} + corpus_);
    QCOMPARE(batch.status, 1);
    QVERIFY2(batch.err.contains("the work folder \"" + QFile::encodeName(work) + "\" is in use"),
             batch.err.constData());
    QCOMPARE(snapshot(work), before);
    QVERIFY(TestFiles::read(output) == expected_);

    // The holder is killed: its lock is taken over.
    first.kill();
    first.waitForFinished();
    // A killed process cannot clean up, so its lock file is still there. The next run must succeed
    // in spite of the file, not because it is absent.
    QVERIFY(QFileInfo::exists(work + QStringLiteral("/quorvel.lock")));
    verifyBatchRun(work, output, false);
}

void TestReliability::killedAndRestarted_data()
{
    QTest::addColumn<QString>("step");
    // The step serves as row name and as first argument of the program that gets killed.
    for (const char *step : {"indexing", "generation", "copy", "save"})
        QTest::newRow(step) << step;
}

void TestReliability::killedAndRestarted()
{
    QFETCH(QString, step);
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString output = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(TestFiles::write(output, kEarlier));

    const ProgramRun killed =
        runProgram(QStringLiteral(QUORVEL_KILLED_PATH), QStringList{step, work, output} + corpus_);
    // A run that simply ended with status 0 fails here, so the test cannot pass without the
    // interruption having taken place.
    QVERIFY2(killed.status == -2,
             qPrintable(QStringLiteral("status %1: %2").arg(killed.status).arg(killed.err.constData())));
    QVERIFY(TestFiles::read(output) == kEarlier);
    // Checked for the kill during the save above all: no half-written temporary file may lie
    // beside the output.
    QCOMPARE(namesIn(dir.path()), QStringList{"out.txt"});

    // The next start: the window is ready and leaves only its working files behind.
    const ProgramRun window = runProgram(QStringLiteral(QUORVEL_PROBE_PATH), {}, windowIn(work, "status"));
    QCOMPARE(window.status, 0);
    QVERIFY2(window.out.contains("status: Ready\n"), window.out.constData());
    // Comparing only the start of the name admits companion files such as SQLite's journal. A
    // remaining quorvel.lock would fail, so the window must have removed its lock when it ended.
    for (const QString &name : namesIn(work))
        QVERIFY2(name.startsWith(QLatin1String("h5_db.h5")) || name.startsWith(QLatin1String("sqlite_db.db")),
                 qPrintable(name));
    // And a run gives the right results.
    verifyBatchRun(work, output, false);
}

// This process needs no GUI application: windows are started as separate programs and judged by
// their output and exit status.
QTEST_GUILESS_MAIN(TestReliability)
#include "tst_reliability.moc"
