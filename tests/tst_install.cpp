// The installed program: an install into a temporary folder (DESTDIR) holds every file a desktop
// expects; the installed quorvel-batch runs; the installed window keeps its working files in the user's
// home and writes nothing into the installation; the desktop entry and the AppStream data pass their
// validators; the man pages render and name every option of --help. Files and folders named on the
// window's command line are added to the corpus and indexed. HDF5's h5dump reads every table of a
// working store with the zstd filter plugin, as built and as installed.
#include "store/Lz4Filter.h"
#include "store/ZstdFilter.h"
#include "support/ProgramRun.h"

#include <QtTest>

#include <hdf5.h>

namespace {
// Runs the build's install step once into a temporary folder and then checks what landed there, by
// looking at files and by starting the installed programs. initTestCase fills dest_, and the test
// slots reach it through installed(); if it fails, Qt Test runs none of them. A slot with a _data
// partner runs once per row. Child processes get a copy of the system environment, changed by
// userEnvironment where the user's own folders must not matter. The last test builds a store and
// compares HDF5's own list of tables with what h5dump prints.
const QString kData = QStringLiteral(QUORVEL_TEST_DATA "/batch");
const QString kPrefix = QStringLiteral("/usr");

// Every file below folder, as paths relative to it, with its size.
QStringList listing(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The size is part of the entry, so a file that grew or shrank makes two listings differ
        // just as a new file does.
        files << QDir(folder).relativeFilePath(it.filePath()) + ' ' + QString::number(it.fileInfo().size());
    }
    // QDirIterator promises no order; sorting lets two listings be compared as lists.
    files.sort();
    return files;
}

// The environment of an installed run: the given home, no folders named by the desktop's variables.
QProcessEnvironment userEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the tester's session, the XDG variables would win over HOME. commandLinePaths puts
    // QUORVEL_RESOURCE_DIR back afterwards with a folder of its own.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "QUORVEL_RESOURCE_DIR"})
        env.remove(name);
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// One dataset as storeReadByHdf5Tools needs it: the name to pass to h5dump, the number of rows the
// dump must show, and the filter id that tells which plugin is needed to read it.
struct StoreTable
{
    QString name;
    hssize_t rows = 0;
    int filter = -1; // the first filter of its chunks; -1: none
};

herr_t collectName(hid_t, const char *name, const H5L_info_t *, void *data)
{
    static_cast<QStringList *>(data)->append(QString::fromUtf8(name));
    // Zero tells H5Literate to go on with the next link; a positive value would end the walk
    // early.
    return 0;
}

// The tables of an HDF5 file as HDF5 itself lists them (names, rows and filters need no filter).
QVector<StoreTable> storeTables(const QString &path)
{
    QVector<StoreTable> tables;
    const hid_t file = H5Fopen(path.toLocal8Bit().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return tables;
    QStringList names;
    H5Literate(file, H5_INDEX_NAME, H5_ITER_INC, nullptr, collectName, &names);
    for (const QString &name : names) {
        const hid_t set = H5Dopen2(file, name.toUtf8().constData(), H5P_DEFAULT);
        if (set < 0)
            continue;
        StoreTable table{name};
        const hid_t space = H5Dget_space(set);
        // The number of elements in the dataspace, which equals the rows when the table has one
        // dimension.
        table.rows = H5Sget_simple_extent_npoints(space);
        H5Sclose(space);
        const hid_t dcpl = H5Dget_create_plist(set);
        if (H5Pget_nfilters(dcpl) > 0) {
            unsigned flags = 0;
            size_t count = 0;
            // Index 0 is the first filter applied on writing. With count 0 and null buffers HDF5
            // returns the id alone, without the filter's parameters or name.
            table.filter = int(H5Pget_filter2(dcpl, 0, &flags, &count, nullptr, 0, nullptr, nullptr));
        }
        H5Pclose(dcpl);
        // Dataset ids left open would keep the file open in the library even after H5Fclose.
        H5Dclose(set);
        tables << table;
    }
    H5Fclose(file);
    return tables;
}
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void installedBatchRuns_data();
    void installedBatchRuns();
    void installedWindowWritesOnlyIntoHome();
    void validators_data();
    void validators();
    void manPages_data();
    void manPages();
    void commandLinePaths_data();
    void commandLinePaths();
    void storeReadByHdf5Tools_data();
    void storeReadByHdf5Tools();

private:
    QString installed(const QString &relative) const { return dest_.path() + kPrefix + '/' + relative; }
    QTemporaryDir dest_;
};

void TestInstall::initTestCase()
{
    QVERIFY(dest_.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESTDIR", dest_.path());
    // cmake puts DESTDIR in front of the prefix, so a file meant for /usr/bin lands in
    // dest_/usr/bin. The build folder has to be built already, since --install copies and does not
    // compile.
    const ProgramRun install = runProgram(QUORVEL_CMAKE, {"--install", QUORVEL_BUILD_DIR, "--prefix", kPrefix}, env);
    QVERIFY2(install.status == 0, QByteArray(install.out + install.err).constData());
    // The window as a packaged build makes it: the same entry point, built to run as installed.
    QVERIFY(QFile::remove(installed("bin/quorvel")));
    // QFile::copy refuses to overwrite, so the installed program had to be removed first; that
    // removal also fails if the install left it out.
    QVERIFY(QFile::copy(QUORVEL_PACKAGED_PATH, installed("bin/quorvel")));
}

void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path :
         {"bin/quorvel", "bin/quorvel-batch", "bin/quorvel-dask", "share/quorvel/help.pdf",
          "share/applications/org.talvern.Quorvel.desktop", "share/metainfo/org.talvern.Quorvel.metainfo.xml",
          "share/man/man1/quorvel.1.gz", "share/man/man1/quorvel-batch.1.gz", "share/man/man1/quorvel-dask.1.gz",
          "share/doc/quorvel/copyright", "share/doc/quorvel/changelog.gz"})
        QTest::newRow(path) << QString(path);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = QString("share/icons/hicolor/%1x%1/apps/org.talvern.Quorvel.png").arg(size);
        QTest::newRow(qPrintable(path)) << path;
    }
}

void TestInstall::installedFiles()
{
    QFETCH(QString, path);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(path));
    if (path.startsWith("bin/"))
        QVERIFY(info.isExecutable());
    // The back reference asks for the same number twice: "/64x64/" matches with 64 captured,
    // "/64x32/" would not, and paths without such a folder skip the image checks.
    const QRegularExpression iconSize("/(\\d+)x\\1/");
    const QRegularExpressionMatch icon = iconSize.match(path);
    if (icon.hasMatch()) {
        const QImage picture(info.filePath());
        QCOMPARE(picture.size(), QSize(icon.captured(1).toInt(), icon.captured(1).toInt()));
        QVERIFY(picture.hasAlphaChannel());
    }
}

void TestInstall::installedBatchRuns_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("frames of a folder") << QStringList{"--max-length", "4", "--open-slots", "1", kData + "/corpus"};
    QTest::newRow("break-down of a file")
        << QStringList{"--open-slots", "1", "--breakdown", "a * a", kData + "/tiny/abab.txt"};
}

void TestInstall::installedBatchRuns()
{
    QFETCH(QStringList, args);
    // The program in the build folder sets the expected output, so no text is fixed here; the
    // installed one must give the same bytes from an empty home.
    const ProgramRun built = runProgram(QUORVEL_BATCH_PATH, args);
    QTemporaryDir home;
    const ProgramRun run = runProgram(installed("bin/quorvel-batch"), args, userEnvironment(home.path()));
    QVERIFY2(run.status == 0, run.err);
    // Two outputs that are both empty would compare equal, so more than one line is demanded
    // first.
    QVERIFY(run.out.count('\n') > 1);
    QCOMPARE(run.out, built.out);
}

void TestInstall::installedWindowWritesOnlyIntoHome()
{
    QTemporaryDir home;
    // Kept apart from home and installation so that a file written relative to the working folder
    // is noticed.
    QTemporaryDir start;
    const QStringList before = listing(dest_.path());
    QProcess window;
    window.setProcessEnvironment(userEnvironment(home.path()));
    window.setWorkingDirectory(start.path());
    window.start(installed("bin/quorvel"), {kData + "/tiny/abab.txt"});
    QVERIFY(window.waitForStarted());
    const QString data = home.filePath(".local/share/Talvern/Quorvel/");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data + "sqlite_db.db").isFile() && QFileInfo(data + "h5_db.h5").isFile(), 60000);
    QVERIFY(QFileInfo(home.filePath(".cache/Talvern/Quorvel")).isDir());
    window.terminate();
    // The listings are compared once the process has ended, so that files written on the way out
    // count too. How it ended does not matter here.
    QVERIFY(window.waitForFinished(30000));
    QCOMPARE(listing(dest_.path()), before);
    QCOMPARE(listing(start.path()), QStringList());
}

void TestInstall::validators_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("desktop entry") << QStringList{"desktop-file-validate",
                                                  installed("share/applications/org.talvern.Quorvel.desktop")};
    // With --no-net the result does not depend on a network, as web addresses in the data are not
    // looked up.
    QTest::newRow("AppStream data") << QStringList{"appstreamcli", "validate", "--no-net",
                                                   installed("share/metainfo/org.talvern.Quorvel.metainfo.xml")};
}

void TestInstall::validators()
{
    QFETCH(QStringList, command);
    const QString tool = QStandardPaths::findExecutable(command.first());
    QVERIFY2(!tool.isEmpty(), qPrintable(command.first() + " is missing: bash tools/dev.sh test installs it"));
    const ProgramRun run = runProgram(tool, command.mid(1));
    QVERIFY2(run.status == 0, QByteArray(run.out + run.err).constData());
}

void TestInstall::manPages_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("phrases"); // what the page must say besides the options
    const QStringList notRead{"not a regular file", "cannot be read", "\\xe9"};
    QTest::newRow("quorvel-batch") << QString(QUORVEL_BATCH_PATH) << "quorvel-batch.1.gz"
                                   << (notRead + QStringList{"EXIT STATUS", "141"});
    QTest::newRow("quorvel") << QString(QUORVEL_PATH) << "quorvel.1.gz"
                             << QStringList{"named pipe", "cannot be listed", "\\xe9", ".local/share/Talvern/Quorvel"};
    QTest::newRow("quorvel-dask") << installed("bin/quorvel-dask") << "quorvel-dask.1.gz"
                                  << QStringList{"dask-worker", "--measures", "EXIT STATUS"};
}

void TestInstall::manPages()
{
    QFETCH(QString, program);
    QFETCH(QString, page);
    QFETCH(QStringList, phrases);
    const ProgramRun help = runProgram(program, {"--help"});
    QCOMPARE(help.status, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Phrases are searched for in one piece, and a line break inside one would hide it; wide lines
    // make such breaks rarer.
    env.insert("MANWIDTH", "200");
    env.insert("MAN_DISABLE_SECCOMP", "1");
    // -l formats the given file instead of looking a page up by name. --warnings sends the
    // formatter's complaints to standard error, which must stay empty.
    const ProgramRun man = runProgram("man", {"--warnings", "-l", installed("share/man/man1/" + page)}, env);
    QVERIFY2(man.status == 0 && man.err.isEmpty(), man.err);
    // The formatter may set a hyphen or a minus sign where the page has "-".
    QString text = QString::fromUtf8(man.out);
    text.replace(QChar(0x2010), '-').replace(QChar(0x2212), '-');

    QStringList missing;
    // An option must end in a letter or digit, so "--max-length," yields "--max-length" and the
    // punctuation after it is dropped.
    QRegularExpressionMatchIterator options =
        QRegularExpression("--[a-z][a-z0-9-]*[a-z0-9]").globalMatch(QString::fromLocal8Bit(help.out));
    while (options.hasNext()) {
        const QString option = options.next().captured();
        if (!text.contains(option) && !missing.contains(option))
            missing << option;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(page + " lacks the options of --help: " + missing.join(", ")));
    for (const QString &phrase : phrases)
        QVERIFY2(text.contains(phrase), qPrintable(page + " does not say \"" + phrase + "\""));
}

void TestInstall::commandLinePaths_data()
{
    QTest::addColumn<QStringList>("args");    // run in the test data folder
    QTest::addColumn<QStringList>("corpus");  // below the test data folder
    QTest::addColumn<QString>("unknownNote"); // on standard error; empty: none
    // The file is named before the folder, yet the folder's files are expected first, with
    // chapter2 ahead of chapter10, which a plain text sort would reverse.
    QTest::newRow("a folder and a file, relative")
        << QStringList{"tiny/abab.txt", "corpus"}
        << QStringList{"corpus/chapter1.txt", "corpus/chapter2.txt", "corpus/chapter10.txt", "tiny/abab.txt"} << "";
    QTest::newRow("the toolkit's options are the toolkit's")
        << QStringList{"-style", "Fusion", "-reverse", "tiny/abab.txt"} << QStringList{"tiny/abab.txt"} << "";
    QTest::newRow("an unknown option is named and ignored")
        << QStringList{"--frobnicate", "tiny/abab.txt"} << QStringList{"tiny/abab.txt"}
        << "quorvel: unknown option \"--frobnicate\" ignored";
}

void TestInstall::commandLinePaths()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, corpus);
    QFETCH(QString, unknownNote);
    QTemporaryDir res;
    QProcess p;
    QProcessEnvironment env = userEnvironment(res.path());
    env.insert("QUORVEL_RESOURCE_DIR", res.path());
    env.insert("QUORVEL_PROBE", "indexed");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(kData);
    p.start(QUORVEL_PROBE_PATH, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QStringList expected;
    for (const QString &file : corpus)
        expected << "corpus: " + kData + '/' + file;
    expected << "status: Indexed corpus files";
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // the status line ends with the time taken
    QVERIFY(!lines.isEmpty());
    // Cuts the last line to the 28 characters of the fixed text; a different or shorter line stays
    // different and fails the comparison.
    lines.last() = lines.last().left(QString("status: Indexed corpus files").size());
    QCOMPARE(lines, expected);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    if (unknownNote.isEmpty())
        QVERIFY2(!err.contains("unknown option"), qPrintable(err));
    else
        QVERIFY2(err.contains(unknownNote), qPrintable(err));
}

void TestInstall::storeReadByHdf5Tools_data()
{
    QTest::addColumn<QString>("pluginFolder");
    QTest::newRow("the build's plugin") << QString(QUORVEL_HDF5_PLUGIN_FOLDER);
    // Searches the whole installation instead of fixing the plugin's folder. Without a hit the row
    // has an empty folder, and the test fails at its first check.
    QDirIterator it(dest_.path(), {"libquorvel_h5zstd.so"}, QDir::Files, QDirIterator::Subdirectories);
    QTest::newRow("the installed plugin") << (it.hasNext() ? QFileInfo(it.next()).path() : QString());
}

void TestInstall::storeReadByHdf5Tools()
{
    QFETCH(QString, pluginFolder);
    QVERIFY2(QFileInfo::exists(pluginFolder + "/libquorvel_h5zstd.so"), qPrintable("no plugin in " + pluginFolder));
    const QString h5dump = QStandardPaths::findExecutable("h5dump");
    QVERIFY2(!h5dump.isEmpty(), "h5dump is missing (Debian package hdf5-tools): bash tools/dev.sh test installs it");

    // A store with every table a run writes, the break-down's occurrences too.
    QTemporaryDir work;
    const ProgramRun made =
        runProgram(QUORVEL_BATCH_PATH, {"--work-dir", work.path(), "--max-length", "4", "--open-slots", "1",
                                        "--breakdown", "in the * of", kData + "/corpus"});
    QVERIFY2(made.status == 0, made.err);
    const QString store = work.filePath("h5_db.h5");
    const QVector<StoreTable> tables = storeTables(store);
    QSet<int> filters;
    for (const StoreTable &table : tables)
        filters << table.filter;
    // Both of the store's filters are read: zstd by our plugin, LZ4 by Debian's.
    QVERIFY2(filters.contains(int(ZstdFilter::kId)) && filters.contains(int(Lz4Filter::kId)),
             qPrintable(QString::number(tables.size())));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Setting HDF5_PLUGIN_PATH replaces the built-in search folder, so that one is appended after
    // the colon; without it the LZ4 plugin there would not be found.
    env.insert("HDF5_PLUGIN_PATH", pluginFolder + ':' + QString(H5_DEFAULT_PLUGINDIR));
    for (const StoreTable &table : tables) {
        // -w 1 makes h5dump break the line after each element, which the row count below depends
        // on, and --enable-error-stack makes it print the library's errors.
        const ProgramRun dump =
            runProgram(h5dump, {"--enable-error-stack", "-w", "1", "-d", '/' + table.name, store}, env);
        const QByteArray where = (table.name + ": ").toUtf8();
        QVERIFY2(dump.status == 0, QByteArray(where + dump.err).constData());
        QVERIFY2(dump.err.isEmpty(), QByteArray(where + dump.err).constData());
        QVERIFY2(!dump.out.contains("error"), QByteArray(where + dump.out.right(500)).constData());
        // Every row is there: at width 1 each starts a line with its index.
        QList<qint64> indices;
        // Takes the index from lines such as "   (12): {", the start of a compound element;
        // MultilineOption lets ^ and $ match at each line.
        QRegularExpressionMatchIterator rows =
            QRegularExpression("^ *\\((\\d+)\\): \\{$", QRegularExpression::MultilineOption)
                .globalMatch(QString::fromUtf8(dump.out));
        while (rows.hasNext())
            indices << rows.next().captured(1).toLongLong();
        QList<qint64> expected;
        for (qint64 row = 0; row < table.rows; ++row)
            expected << row;
        // For 3 rows the indices must be 0, 1, 2, so a gap, a repeat or a changed order fails. An
        // empty table fails too, since it would prove nothing.
        QVERIFY2(table.rows > 0 && indices == expected,
                 qPrintable(table.name + QString(": %1 of %2 rows").arg(indices.size()).arg(table.rows)));
        // h5dump shows a stored zero byte as a backslash and three zeros; the word must be
        // followed by one, as in a padded fixed-length string.
        if (table.name == "corpus")
            QVERIFY2(dump.out.contains("\"middle\\000"), dump.out.left(2000).constData());
    }
}

// No GUI application is needed here: the window runs in processes of its own, and QImage works
// without one.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
