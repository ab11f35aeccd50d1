// File helpers and dialogs: the natural order, the folder walk, the text files that Open Dir takes,
// and what the dialogs are asked and give back (answered through the chooser, without a dialog).
#include "helpers/helper_FileIO.h"
#include "helpers/helper_FileIOGUI.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks file ordering, folder walks, same-file lookup, extension filtering, shortened path names
// and the dialog wrapper, using real temporary folders and canned dialog answers. Each slot ending
// in _data fills a table, and Qt Test runs the slot of the matching name once per row. The walk
// tests build a tree with links or odd entries, drain the FileWalk and only then read what it
// skipped. The dialog tests install a lambda with FileIOGUI::setChooser that stands in for the
// user, and in most of them records the request. That chooser outlives the FileIOGUI objects, so
// it is reset between tests.
class TestFileIO : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void naturalSort_data();
    void naturalSort();
    void walkTopDown();
    void walkPassesOverSpecialFiles();
    void walkNamesUndecodableNames();
    void sameFileAmong_data();
    void sameFileAmong();
    void wantedExtension_data();
    void wantedExtension();
    void openDirExample();
    void openDirCancelledOrMissing();
    void openFilesSortsTheChoice();
    void saveFileAsksWithProposedName();
    void filtersOfTextType();
    void distinctPathTails_data();
    void distinctPathTails();
};

// Qt Test calls this after each test function and each data row. The installed choosers capture
// local variables of the test by reference, so one left in place would refer to variables that no
// longer exist.
void TestFileIO::cleanup()
{
    FileIOGUI::setChooser({});
}

void TestFileIO::naturalSort_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("sorted");
    // By value 2 comes before 10, whereas plain text order would put file10 before file2, because
    // the character 1 sorts before 2.
    QTest::newRow("numbers by value, case ignored")
        << QStringList{"file10.txt", "file2.txt", "File1.txt"} << QStringList{"File1.txt", "file2.txt", "file10.txt"};
    // Numbers count in every part of the path: the folders 2, 3 and 10 decide here, not the file
    // names x, b and a.
    QTest::newRow("folders in paths") << QStringList{"/c/dir10/a.txt", "/c/Dir3/b.txt", "/c/dir2/x.txt"}
                                      << QStringList{"/c/dir2/x.txt", "/c/Dir3/b.txt", "/c/dir10/a.txt"};
    // Leading zeros and case are both ignored, so all four names have the same key and only a
    // stable sort returns them in input order.
    QTest::newRow("equal keys keep their order") << QStringList{"a01.txt", "A1.txt", "a1.txt", "a001.txt"}
                                                 << QStringList{"a01.txt", "A1.txt", "a1.txt", "a001.txt"};
    // The 30-digit number does not fit a 64-bit integer, so digit runs cannot simply be converted
    // to one. The name x0100 counts as 100 and therefore follows x99.
    QTest::newRow("digit runs beyond 64 bits") << QStringList{"x123456789012345678901234567890", "x99", "x0100"}
                                               << QStringList{"x99", "x0100", "x123456789012345678901234567890"};
    // The empty text comes first, numbers come before letters, and 9b stays between 9 and 10
    // because its leading number is compared before the rest.
    QTest::newRow("empty text and leading digits")
        << QStringList{"a", "10", "", "9", "9b"} << QStringList{"", "9", "9b", "10", "a"};
    QTest::newRow("a beginning sorts first") << QStringList{"ab1", "ab", "ab1c"} << QStringList{"ab", "ab1", "ab1c"};
    // U+0130 lower-cases fully to i and a combining dot, which sorts after i alone.
    QTest::newRow("full lower-case mapping")
        << QStringList{QString::fromUtf8("\xc4\xb0"), "i"} << QStringList{"i", QString::fromUtf8("\xc4\xb0")};
    // Both names begin with the same letter once case is ignored, so the second letter decides.
    // The literals are split because a and b are hex digits and would otherwise be read as part of
    // the escape before them.
    QTest::newRow("non-ASCII case ignored") << QStringList{QString::fromUtf8("\xc3\x84"
                                                                             "b"),
                                                           QString::fromUtf8("\xc3\xa4"
                                                                             "a")}
                                            << QStringList{QString::fromUtf8("\xc3\xa4"
                                                                             "a"),
                                                           QString::fromUtf8("\xc3\x84"
                                                                             "b")};
    // Code points, not UTF-16 units: U+FF41 (fullwidth a) comes before U+1F600.
    QTest::newRow("code point order") << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80"),
                                                     QString::fromUtf8("\xef\xbc\xa1")}
                                      << QStringList{QString::fromUtf8("\xef\xbc\xa1"),
                                                     QString::fromUtf8("\xf0\x9f\x98\x80")};
    // The other two names end in the Arabic-Indic digits two and one. Taken as numbers they would
    // come before 3; taken as text they follow it, ordered by code point.
    QTest::newRow("only ASCII digits count as numbers")
        << QStringList{QString::fromUtf8("a\xd9\xa2"), "a3", QString::fromUtf8("a\xd9\xa1")}
        << QStringList{"a3", QString::fromUtf8("a\xd9\xa1"), QString::fromUtf8("a\xd9\xa2")};
}

void TestFileIO::naturalSort()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, sorted);
    QCOMPARE(FileIO().natural_sort(input), sorted);
}

void TestFileIO::walkTopDown()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path();
    QDir d(root);
    QVERIFY(d.mkpath("top/sub/deeper") && d.mkpath("top/other") && d.mkpath("elsewhere"));
    for (const char *f : {"top/a.txt", "top/.hidden", "top/sub/e.txt", "top/sub/deeper/f.txt", "top/other/g.txt",
                          "elsewhere/outside.txt"})
        QVERIFY(TestFiles::write(d.filePath(f), QByteArray()));
    // Both links point outside the walked folder. The linked file is expected under the link's own
    // name, while following the linked folder would add a second path to outside.txt.
    QVERIFY(QFile::link(d.filePath("elsewhere"), d.filePath("top/linkdir")));
    QVERIFY(QFile::link(d.filePath("elsewhere/outside.txt"), d.filePath("top/linkfile.txt")));

    FileIO::FileWalk walk = FileIO().walkFilePaths(d.filePath("top"));
    QStringList paths;
    QString path;
    while (walk.next(path))
        paths << path;
    // Asking again after the end must give false again, not restart the walk.
    QVERIFY(!walk.next(path));

    const QString top = d.filePath("top");
    // Compared as a set, because the order of entries within one folder is not fixed here. A set
    // hides duplicates, which the size check after it would reveal.
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()),
             QSet<QString>({top + "/a.txt", top + "/.hidden", top + "/linkfile.txt", top + "/sub/e.txt",
                            top + "/sub/deeper/f.txt", top + "/other/g.txt"}));
    QCOMPARE(paths.size(), 6); // the linked folder is neither walked nor listed
    QCOMPARE(walk.skipped().size(), std::size_t(0));
    // A folder's files come before those of its sub-folders; a sub-folder is done before the next.
    const auto at = [&](const char *p) { return paths.indexOf(top + QLatin1Char('/') + QLatin1String(p)); };
    for (const char *file : {"a.txt", ".hidden", "linkfile.txt"})
        QVERIFY(at(file) < at("sub/e.txt") && at(file) < at("other/g.txt"));
    QVERIFY(at("sub/e.txt") < at("sub/deeper/f.txt"));
    // Being neighbours in the list shows that nothing from top/other came between the files of sub
    // and those of its sub-folder.
    QVERIFY(std::abs(at("sub/e.txt") - at("sub/deeper/f.txt")) == 1);

    // A trailing separator is not doubled; a missing folder gives nothing.
    QCOMPARE(FileIO().walkFilePaths(top + "/sub/deeper/").remaining(), QStringList({top + "/sub/deeper/f.txt"}));
    QCOMPARE(FileIO().walkFilePaths(root + "/nowhere").remaining(), QStringList());
}

void TestFileIO::walkPassesOverSpecialFiles()
{
    // A named pipe, a link to it and a link to a device are no files of the walk; each is named
    // with its reason. A broken link is listed, so that reading it says what is wrong.
    QTemporaryDir tmp;
    const QString top = tmp.filePath("top");
    QVERIFY(QDir().mkpath(top + "/sub"));
    QVERIFY(TestFiles::write(top + "/a.txt", "a"));
    // The pipe matters because opening one for reading normally blocks until something opens it
    // for writing, so a walk that listed it could hang its caller.
    QVERIFY(::mkfifo(QFile::encodeName(top + "/sub/p.txt").constData(), 0600) == 0);
    // A relative link target is resolved from the link's own folder, so this one leads to
    // top/sub/p.txt.
    QVERIFY(QFile::link("p.txt", top + "/sub/l.txt"));
    // Reading /dev/zero never reaches an end, so the link must be judged by what it points to, not
    // by its .txt name.
    QVERIFY(QFile::link("/dev/zero", top + "/zero.txt"));
    QVERIFY(QFile::link("gone.txt", top + "/broken.txt"));
    FileIO::FileWalk walk = FileIO().walkFilePaths(top);
    // The walk is drained first, since entries are added to the skipped list as it meets them.
    // Both lists are sorted before comparing because folder order is not fixed.
    QStringList files = walk.remaining();
    files.sort();
    QCOMPARE(files, (QStringList{top + "/a.txt", top + "/broken.txt"}));
    QStringList skipped;
    for (const FileIO::FileWalk::Skipped &entry : walk.skipped())
        skipped << entry.path + ": " + entry.reason;
    skipped.sort();
    QCOMPARE(skipped, (QStringList{top + "/sub/l.txt: not a regular file", top + "/sub/p.txt: not a regular file",
                                   top + "/zero.txt: not a regular file"}));
}

void TestFileIO::walkNamesUndecodableNames()
{
    // A file and a folder whose names are Latin-1, not UTF-8 (the system's encoding in the tests):
    // named by their bytes, never dropped without a word; the other files are walked.
    QTemporaryDir tmp;
    // Kept as bytes, because the Latin-1 names below cannot be written as a QString and encoded
    // back to the same bytes.
    const QByteArray top = QFile::encodeName(tmp.filePath("top"));
    QVERIFY(QDir().mkpath(tmp.filePath("top/sub")));
    QVERIFY(TestFiles::write(tmp.filePath("top/good.txt"), "g"));
    // A control case: this name is not ASCII either, but it is valid UTF-8 and must be walked like
    // the others.
    QVERIFY(TestFiles::write(tmp.filePath(QString::fromUtf8("top/sub/caf\xc3\xa9.txt")), "c"));
    // One check covers both calls: if open fails it returns -1, and close then fails on that
    // descriptor too.
    QVERIFY(::close(::open(QByteArray(top + "/latin\xe9.txt").constData(), O_WRONLY | O_CREAT, 0600)) == 0);
    // The literal is split after the escape because the d that follows is a hex digit and would be
    // taken into it.
    QVERIFY(::mkdir(QByteArray(top + "/sub\xe9"
                                     "dir")
                        .constData(),
                    0700) == 0);
    QVERIFY(::close(::open(QByteArray(top + "/sub\xe9"
                                            "dir/inside.txt")
                               .constData(),
                           O_WRONLY | O_CREAT, 0600)) == 0);
    // The temporary folder cannot remove names that are not text in the system's encoding; rm can.
    const auto removeFolder = qScopeGuard([&tmp] { QProcess::execute("rm", {"-rf", tmp.filePath("top")}); });
    FileIO::FileWalk walk = FileIO().walkFilePaths(tmp.filePath("top"));
    QStringList files = walk.remaining();
    files.sort();
    QCOMPARE(files,
             (QStringList{tmp.filePath("top/good.txt"), tmp.filePath(QString::fromUtf8("top/sub/caf\xc3\xa9.txt"))}));
    QStringList skipped;
    for (const FileIO::FileWalk::Skipped &entry : walk.skipped()) {
        QVERIFY(entry.unread);
        skipped << entry.path + ": " + entry.reason;
    }
    skipped.sort();
    const QString reason = ": the name is not valid in this system's encoding";
    // The byte E9 appears as the four characters \xe9. The folder is reported once as a whole, so
    // inside.txt gets no entry of its own.
    QCOMPARE(skipped,
             (QStringList{tmp.filePath("top/latin\\xe9.txt") + reason, tmp.filePath("top/sub\\xe9dir") + reason}));
}

void TestFileIO::sameFileAmong_data()
{
    // In a folder with a/in.txt, a/other.txt, a/real/sub/f.txt, the link a/link -> real/sub, the
    // link a/l.txt -> in.txt and the hard link a/hard.txt of in.txt; the corpus is in.txt and f.txt.
    QTest::addColumn<QString>("path");  // relative to the folder
    QTest::addColumn<QString>("found"); // relative to the folder, or empty
    QTest::newRow("the file itself") << "a/in.txt"
                                     << "a/in.txt";
    // Here a/real is an ordinary folder, so its parent is a and the path does reach a/in.txt.
    QTest::newRow("through ..") << "a/real/../in.txt"
                                << "a/in.txt";
    // The answer is the path as the corpus lists it, not the link that was asked about.
    QTest::newRow("a link to it") << "a/l.txt"
                                  << "a/in.txt";
    // A hard link is a second name for the same inode. Resolving links in the path cannot connect
    // the two names, so the files' identity has to be compared.
    QTest::newRow("a hard link") << "a/hard.txt"
                                 << "a/in.txt";
    QTest::newRow("through a linked folder") << "a/link/f.txt"
                                             << "a/real/sub/f.txt";
    // The link leads to a/real/sub, so its parent is a/real, which holds no in.txt. Shortening the
    // path as text would give a/in.txt and a false match.
    QTest::newRow(".. after a linked folder is not the folder's parent") << "a/link/../in.txt" << QString();
    QTest::newRow("another file") << "a/other.txt" << QString();
    QTest::newRow("a missing file") << "a/new.txt" << QString();
    // A folder that contains corpus files is not itself one of them.
    QTest::newRow("the folder") << "a" << QString();
}

void TestFileIO::sameFileAmong()
{
    QFETCH(QString, path);
    QFETCH(QString, found);
    QTemporaryDir d;
    const QString a = d.filePath("a");
    QVERIFY(QDir().mkpath(a + "/real/sub"));
    QVERIFY(TestFiles::write(a + "/in.txt", "corpus\n"));
    QVERIFY(TestFiles::write(a + "/other.txt", "other\n"));
    QVERIFY(TestFiles::write(a + "/real/sub/f.txt", "f\n"));
    QVERIFY(QFile::link("real/sub", a + "/link"));
    QVERIFY(QFile::link("in.txt", a + "/l.txt"));
    // QFile::link makes symbolic links on this platform, so the hard link needs the POSIX call.
    QVERIFY(::link(QFile::encodeName(a + "/in.txt").constData(), QFile::encodeName(a + "/hard.txt").constData()) == 0);
    const QStringList corpus{a + "/in.txt", a + "/real/sub/f.txt"};
    QCOMPARE(FileIO::sameFileAmong(d.filePath(path), corpus), found.isEmpty() ? QString() : d.filePath(found));
    // Whatever the answer, the files are as they were.
    QCOMPARE(TestFiles::read(a + "/in.txt"), QByteArray("corpus\n"));
}

void TestFileIO::wantedExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("kept");
    QTest::newRow("lower case") << "/x/a.txt" << true;
    QTest::newRow("upper case") << "/x/b.TXT" << true;
    // Only the all-lower and all-upper spellings are accepted, so this is not a case-insensitive
    // comparison.
    QTest::newRow("mixed case") << "/x/c.Txt" << false;
    QTest::newRow("other type") << "/x/d.pdf" << false;
    QTest::newRow("last dot counts") << "/x/e.txt.bak" << false;
    QTest::newRow("two extensions") << "/x/f.tar.txt" << true;
    // The leading dot makes this a hidden file named .txt with no extension. In .notes.txt below,
    // the second dot starts a real one.
    QTest::newRow("dot file alone") << "/x/.txt" << false;
    QTest::newRow("dot file with extension") << "/x/.notes.txt" << true;
    // Only the file name is searched for a dot; the .txt here belongs to the folder.
    QTest::newRow("dotted folder") << "/x.txt/readme" << false;
    QTest::newRow("no extension") << "/x/txt" << false;
}

void TestFileIO::wantedExtension()
{
    QFETCH(QString, path);
    QFETCH(bool, kept);
    // No type is passed, so this also checks that a FileIOGUI built without arguments wants text
    // files.
    QCOMPARE(FileIOGUI().hasWantedExtension(path), kept);
}

void TestFileIO::openDirExample()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QDir d(tmp.path());
    QVERIFY(d.mkpath("corpus/sub") && d.mkpath("empty/inner"));
    for (const char *f :
         {"corpus/a.txt", "corpus/b.TXT", "corpus/c.Txt", "corpus/d.pdf", "corpus/sub/e.txt", "empty/inner/notes.pdf"})
        QVERIFY(TestFiles::write(d.filePath(f), QByteArray()));

    QList<FileIOGUI::DialogRequest> requests;
    // Captured by reference, so assigning a new folder later changes the answer of the chooser
    // already installed.
    QString chosen = d.filePath("corpus");
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        requests << request;
        return FileIOGUI::DialogAnswer{{chosen}, QString()};
    });
    FileIOGUI gui;
    const auto files = gui.openDir(nullptr, "Open Directory", "/work/app/");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].kind, FileIOGUI::DialogRequest::OpenDir);
    QCOMPARE(requests[0].caption, QStringLiteral("Open Directory"));
    // The proposed start is the given folder with import appended, although no such folder is
    // created here.
    QCOMPARE(requests[0].startPath, QStringLiteral("/work/app/import"));
    QVERIFY(files.has_value());
    // c.Txt and d.pdf are filtered out, and the file in the sub-folder follows those of the chosen
    // folder.
    QCOMPARE(*files, QStringList({chosen + "/a.txt", chosen + "/b.TXT", chosen + "/sub/e.txt"}));

    // A folder without text files: present but empty.
    chosen = d.filePath("empty");
    const auto none = gui.openDir(nullptr, "Open Directory", "/work/app/");
    // An empty list means that a folder was chosen and held nothing suitable; a cancelled dialog
    // gives no value at all, so callers can tell the two apart.
    QVERIFY(none.has_value());
    QVERIFY(none->isEmpty());
}

void TestFileIO::openDirCancelledOrMissing()
{
    QString chosen;
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) {
        FileIOGUI::DialogAnswer a;
        // While chosen is empty the answer carries no paths, which is how a cancelled dialog looks
        // to FileIOGUI.
        if (!chosen.isEmpty())
            a.paths << chosen;
        return a;
    });
    FileIOGUI gui;
    QVERIFY(!gui.openDir(nullptr, "Open Directory", "/tmp/").has_value());
    // A chosen folder that does not exist gives the same result as cancelling, not an empty list.
    chosen = QStringLiteral("/no/such/folder/anywhere");
    QVERIFY(!gui.openDir(nullptr, "Open Directory", "/tmp/").has_value());
}

void TestFileIO::openFilesSortsTheChoice()
{
    QList<FileIOGUI::DialogRequest> requests;
    QStringList chosen{"/c/file10.txt", "/c/File1.txt", "/c/file2.TXT"};
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        requests << request;
        return FileIOGUI::DialogAnswer{chosen, QStringLiteral("All Files (*.*)")};
    });
    FileIOGUI gui;
    // The choice comes back in natural order, 1, 2, 10. These files do not exist, so openFiles
    // must not depend on finding them.
    QCOMPARE(gui.openFiles(nullptr, "Open Files", "/work/app/"),
             QStringList({"/c/File1.txt", "/c/file2.TXT", "/c/file10.txt"}));
    QCOMPARE(requests[0].kind, FileIOGUI::DialogRequest::OpenFiles);
    QCOMPARE(requests[0].caption, QStringLiteral("Open Files"));
    QCOMPARE(requests[0].startPath, QStringLiteral("/work/app/"));
    QCOMPARE(requests[0].filter, QStringLiteral("Text Documents (*.txt *.TXT);;All Files (*.*)"));
    chosen.clear();
    // Cancelling gives an empty list here, unlike openDir, which returns no value.
    QCOMPARE(gui.openFiles(nullptr, "Open Files", "/work/app/"), QStringList());
}

void TestFileIO::saveFileAsksWithProposedName()
{
    QList<FileIOGUI::DialogRequest> requests;
    QString chosen = QStringLiteral("/out/mine.txt");
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        requests << request;
        FileIOGUI::DialogAnswer a;
        if (!chosen.isEmpty())
            a.paths << chosen;
        a.selectedFilter = QStringLiteral("Text Documents (*.txt *.TXT)");
        return a;
    });
    FileIOGUI gui;
    // The result pairs the chosen path with the filter that was selected in the dialog.
    const auto result = gui.saveFile(nullptr, "Save as", "/work/app/", "quorvel_gram_all_results.txt");
    QCOMPARE(result.first, chosen);
    QCOMPARE(result.second, QStringLiteral("Text Documents (*.txt *.TXT)"));
    QCOMPARE(requests[0].kind, FileIOGUI::DialogRequest::SaveFile);
    QCOMPARE(requests[0].caption, QStringLiteral("Save as"));
    QCOMPARE(requests[0].startPath, QStringLiteral("/work/app/quorvel_gram_all_results.txt"));
    QCOMPARE(requests[0].filter, QStringLiteral("Text Documents (*.txt *.TXT);;All Files (*.*)"));
    // Without a proposed name the start path ends in export, and the separator missing from the
    // folder is supplied.
    gui.saveFile(nullptr, "Save as", "/work/app");
    QCOMPARE(requests[1].startPath, QStringLiteral("/work/app/export"));
    chosen.clear();
    QCOMPARE(gui.saveFile(nullptr, "Save as", "/work/app/").first, QString());
}

void TestFileIO::filtersOfTextType()
{
    FileIOGUI gui(nullptr, QStringLiteral("txt"));
    QCOMPARE(gui.fileType, QStringLiteral("txt"));
    QCOMPARE(gui.filters, QStringList({"Text Documents (*.txt *.TXT)", "All Files (*.*)"}));
    // These are the same two spellings that the wantedExtension rows expect to be kept.
    QCOMPARE(gui.ext, QStringList({".txt", ".TXT"}));
}

void TestFileIO::distinctPathTails_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("names unique") << QStringList{"/c/a.txt", "/d/b.txt"} << QStringList{"a.txt", "b.txt"};
    // book1.txt occurs twice, so those two paths each gain one folder, while book12.txt is already
    // unique and stays short.
    QTest::newRow("one name in two folders")
        << QStringList{"/w/corp/book1.txt", "/w/x16/book1.txt", "/w/corp/book12.txt"}
        << QStringList{"corp/book1.txt", "x16/book1.txt", "book12.txt"};
    // One folder more still leaves sub/f.txt twice, so those two grow to a/sub and b/sub, while
    // other/f.txt stops at one folder. Each path grows only as far as it needs.
    QTest::newRow("folders of one name too") << QStringList{"/a/sub/f.txt", "/b/sub/f.txt", "/b/other/f.txt"}
                                             << QStringList{"a/sub/f.txt", "b/sub/f.txt", "other/f.txt"};
    // At a/b.txt the two still agree and the second has no folders left, so it is shown whole with
    // its leading slash and the first gains x.
    QTest::newRow("one path the tail of another")
        << QStringList{"/x/a/b.txt", "/a/b.txt"} << QStringList{"x/a/b.txt", "/a/b.txt"};
    // Two spellings of one file are no clash to resolve, so both keep the bare name.
    QTest::newRow("the same file twice") << QStringList{"/c/./a.txt", "/c/a.txt", "/d/e.txt"}
                                         << QStringList{"a.txt", "a.txt", "e.txt"};
    QTest::newRow("relative paths") << QStringList{"c/a.txt", "d/a.txt"} << QStringList{"c/a.txt", "d/a.txt"};
    QTest::newRow("none") << QStringList() << QStringList();
}

void TestFileIO::distinctPathTails()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, shown);
    // The leading :: is needed because inside the class the test slot of the same name hides the
    // free function.
    QCOMPARE(::distinctPathTails(paths), shown);
}

QTEST_GUILESS_MAIN(TestFileIO)
#include "tst_fileio.moc"
