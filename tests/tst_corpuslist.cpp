// The corpus file list: which paths it accepts, its natural order and file ids, removal, copying of
// names, drag and drop, the File menu's corpus commands, and that the pane always mirrors
// Settings.General.corpusFiles.
#include "FileMenuActions.h"
#include "Settings.h"
#include "helpers/helper_FileIOGUI.h"
#include "support/TestFolder.h"
#include "widgetCorpusList.h"

#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the setting anew at each call, so a test compares against what the pane has written by
// then and not against a copy taken earlier.
QStringList stored()
{
    return Settings::General().list("corpusFiles");
}

// Gives the row texts from top to bottom. The order is kept because a row's position must agree
// with the position of its file in the stored list.
QStringList rowsOf(const QListWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// Cuts each path down to its last part. This equals the row texts only where the rows show bare
// names; rows from Open Dir can show a path below the folder, such as "sub/notes.txt".
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QFileInfo(p).fileName();
    return out;
}

// Reaches the drop handler directly, for data that the toolkit would never deliver as a drop.
class ExposedCorpusList : public CorpusList
{
public:
    void callDropEvent(QDropEvent *event) { dropEvent(event); }
};

} // namespace

// Qt Test calls init() before each data row as well, so rows of one function share no folder. The
// tests compare the whole stored list, so an entry left over from an earlier row would make them
// fail.
class TestCorpusList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void openDirShowsPathsBelowTheFolder();
    void formAtStart();
    void extensions_data();
    void extensions();
    void duplicatesRemoved_data();
    void duplicatesRemoved();
    void naturalOrder_data();
    void naturalOrder();
    void naturalOrderGivesFileIds();
    void addingResortsWholeList();
    void unacceptedInputLosesNothing();
    void displayText_data();
    void displayText();
    void closeSelected_data();
    void closeSelected();
    void closeAll();
    void copyInSelectionOrder();
    void copyWithoutSelectionKeepsClipboard();
    void copyKeyOnList();
    void dragNeedsUrls_data();
    void dragNeedsUrls();
    void drop_data();
    void drop();
    void fileCommands_data();
    void fileCommands();
    void openDirNamesWhatItLeftOut_data();
    void openDirNamesWhatItLeftOut();

private:
    // Many tests name files here that they never create: addFiles() takes a path by its text. The
    // tests that run Open Dir do need real files and make them first.
    QString path(const QString &name) const { return tmp_->filePath(name); }
    QStringList paths(const QStringList &names) const
    {
        QStringList out;
        for (const QString &n : names)
            out << path(n);
        return out;
    }
    // Checks the rows, the count label, the pane's own size and the progress bar against the
    // setting. Call it after a change that should leave the pane and the setting in step.
    void verifyMirrorsStore(const CorpusList &c);

    std::unique_ptr<TestFolder> tmp_; // a fresh folder for every test function
};

void TestCorpusList::init()
{
    // The new folder is made before the assignment deletes the old one, so the previous test's
    // folder lives until this line has run.
    tmp_ = std::make_unique<TestFolder>();
    QVERIFY(tmp_->isValid());
    // A known text lets the copy tests tell a clipboard that was left alone from one that was
    // emptied or overwritten.
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
}

// Opens a folder and then a single file through the menu actions, with three files called
// notes.txt in different places. The bare name would not tell these rows apart, so they must show
// part of the path, while top.txt, whose name is unique, stays short.
void TestCorpusList::openDirShowsPathsBelowTheFolder()
{
    for (const char *name : {"corpus/sub/notes.txt", "corpus/other/notes.txt", "corpus/top.txt", "single/notes.txt"}) {
        // QFile creates a file but no missing folders, so the folder part of each path has to be
        // made first.
        QVERIFY(QDir(tmp_->path()).mkpath(QFileInfo(path(name)).path()));
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    CorpusList c;
    FileMenuActions actions(&c);
    // The function given here answers in place of the dialog. It looks at the kind of request, so
    // one answer serves both commands: the folder for Open Dir and the single file for Open
    // File(s).
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        FileIOGUI::DialogAnswer a;
        a.paths << (request.kind == FileIOGUI::DialogRequest::OpenDir ? path("corpus") : path("single/notes.txt"));
        return a;
    });
    actions.openDir(&c, tmp_->path());
    actions.openFiles(&c, tmp_->path());
    FileIOGUI::setChooser({});
    // The order follows the whole path and not the order of opening or the row text: everything
    // below "corpus" comes before "single", and within "corpus" the folders "other" and "sub" sort
    // before "top.txt".
    QCOMPARE(stored(), paths({"corpus/other/notes.txt", "corpus/sub/notes.txt", "corpus/top.txt", "single/notes.txt"}));
    // Two files of one name in the folder are told apart, and so is a file of that name opened by itself.
    QCOMPARE(rowsOf(c.listWidget),
             QStringList({QDir::toNativeSeparators("other/notes.txt"), QDir::toNativeSeparators("sub/notes.txt"),
                          "top.txt", QDir::toNativeSeparators("single/notes.txt")}));
    QCOMPARE(c.labelCorpusSize->text(), QStringLiteral("4"));
}

void TestCorpusList::openDirNamesWhatItLeftOut_data()
{
    QTest::addColumn<QByteArray>("entry"); // below the chosen folder: a name ending in '|' is a pipe
    QTest::addColumn<QString>("message");  // the box's list; empty: no box
    // The %1 in the messages is filled in by the test with the chosen folder. It cannot be filled
    // in here, because Qt Test builds the rows before init() makes the folder for each of them.
    const QString heading = "The following folders and files could not be read and were left out:\n";
    QTest::newRow("named pipe") << QByteArray("pipe.txt|") << heading + "%1/pipe.txt (not a regular file)";
    // A lone byte E9 is not valid UTF-8, so the name has no proper text form. The box is expected
    // to write that byte as the four characters \xe9.
    QTest::newRow("file name not in the system's encoding")
        << QByteArray("latin\xe9.txt")
        << heading + "%1/latin\\xe9.txt (the name is not valid in this system's encoding)";
    // The literal is split after \xe9 because a hex escape takes in as many hex digits as follow,
    // and the "d" of "dir" would become part of it. The message names the folder alone; the file
    // inside it is not listed separately.
    QTest::newRow("folder name not in the system's encoding")
        << QByteArray("sub\xe9"
                      "dir/inner.txt")
        << heading + "%1/sub\\xe9dir (the name is not valid in this system's encoding)";
    // Without an accepted extension the pipe would not have been taken even as a regular file, so
    // leaving it out is no loss to report and no box may appear.
    QTest::newRow("named pipe without a text name") << QByteArray("pipe|") << QString();
}

void TestCorpusList::openDirNamesWhatItLeftOut()
{
    // Open Dir never leaves anything out in silence: a box lists each entry and why; the readable
    // files are taken all the same.
    QFETCH(QByteArray, entry);
    QFETCH(QString, message);
    const QString folder = path("corpus");
    QVERIFY(QDir().mkpath(folder));
    QFile readable(path("corpus/a.txt"));
    QVERIFY(readable.open(QIODevice::WriteOnly));
    readable.close();
    // The path is put together as bytes because a QString cannot carry the invalid names
    // unchanged. For the same reason the entry is created with system calls instead of QFile.
    const QByteArray raw = QFile::encodeName(folder) + '/' + entry;
    if (raw.endsWith('|')) {
        // The marker is cut off first, so "pipe.txt|" creates the pipe "pipe.txt". Opening a pipe
        // for reading waits until something writes to it, so code that tried to read this one
        // would hang the test.
        QCOMPARE(mkfifo(raw.chopped(1).constData(), 0600), 0);
    } else {
        const QByteArray parent = raw.left(raw.lastIndexOf('/'));
        // The parent is the chosen folder itself for a plain file, and then mkdir is skipped. For
        // "sub\xe9dir/inner.txt" it is the subfolder, which has to exist before the file can be
        // created.
        QVERIFY(parent == QFile::encodeName(folder) || ::mkdir(parent.constData(), 0700) == 0);
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    CorpusList c;
    FileMenuActions actions(&c);
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) {
        FileIOGUI::DialogAnswer a;
        a.paths << folder;
        return a;
    });
    QString shown;
    QTimer poll;
    // The box is modal, so openDir() does not return while it is open. The timer fires inside the
    // box's own event loop, notes title and text, and closes it. If no box comes up, shown stays
    // empty, which is what the row with an empty message expects.
    connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + ": " + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    // The timer must run before openDir() is called, since nothing after that call is reached
    // until the box has been closed.
    poll.start(20);
    actions.openDir(&c, tmp_->path());
    FileIOGUI::setChooser({});
    const QString seen = shown;
    // Names the toolkit cannot give are removed by their bytes.
    const QByteArray plain = raw.endsWith('|') ? raw.chopped(1) : raw;
    ::unlink(plain.constData());
    // Only the row with a subfolder gets here with another parent. The file was unlinked just
    // before, as rmdir removes none but empty folders. All this is done ahead of the checks below,
    // so a failing check cannot leave these entries behind.
    if (plain.left(plain.lastIndexOf('/')) != QFile::encodeName(folder))
        ::rmdir(plain.left(plain.lastIndexOf('/')).constData());
    QCOMPARE(seen, message.isEmpty() ? QString() : "Open Directory: " + message.arg(folder));
    // The readable file must be taken in each row, and neither the odd entry nor a file below an
    // unreadable folder may reach the list.
    QCOMPARE(stored(), paths({"corpus/a.txt"}));
}

// A failing QCOMPARE returns from this helper only: the test function is marked as failed, but its
// remaining lines still run. The helper expects rows that show bare names, so it does not suit
// lists where equal names are told apart by their folders.
void TestCorpusList::verifyMirrorsStore(const CorpusList &c)
{
    const QStringList files = stored();
    QCOMPARE(rowsOf(c.listWidget), names(files));
    QCOMPARE(c.labelCorpusSize->text(), QString::number(files.size()));
    QCOMPARE(c.getCorpusSize(), files.size());
    // The bar has just two resting values here: 0 for an empty list and 100 as soon as one file is
    // listed.
    QCOMPARE(c.progressBarFilesProc->value(), files.isEmpty() ? 0 : 100);
}

// Pins the labels, fonts and limits of a pane that has been given no files, so a change to the
// form shows up here and not as an odd failure in a test of behaviour.
void TestCorpusList::formAtStart()
{
    CorpusList c;
    QCOMPARE(c.filename_label->text(), QStringLiteral("Corpus Files"));
    QCOMPARE(c.label_6->text(), QStringLiteral("Total Files"));
    QCOMPARE(c.label_5->text(), QStringLiteral("Files Processed"));
    QCOMPARE(c.labelCorpusSize->text(), QStringLiteral("0"));
    QCOMPARE(c.filename_label->font().family(), QStringLiteral("MS UI Gothic"));
    QCOMPARE(c.filename_label->font().pointSize(), 9);
    QVERIFY(c.filename_label->font().bold());
    QVERIFY(c.label_5->font().bold());
    QVERIFY(!c.labelCorpusSize->font().bold());
    QVERIFY(!c.progressBarFilesProc->font().bold());
    QCOMPARE(c.progressBarFilesProc->value(), 0);
    QCOMPARE(c.progressBarFilesProc->maximum(), 100);
    QCOMPARE(c.listWidget->count(), 0);
    // Closing and copying work on several rows at once, which depends on this mode; with single
    // selection, selecting a second row would drop the first.
    QCOMPARE(c.listWidget->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(c.acceptDrops());
    QVERIFY(c.minimumWidth() >= 250);
    // The mask keeps just these two flags, so other alignment flags may be set without failing the
    // check.
    QCOMPARE(c.labelCorpusSize->alignment() & (Qt::AlignLeft | Qt::AlignVCenter), Qt::AlignLeft | Qt::AlignVCenter);
}

// The rows fix the rule for a name: it ends in .txt, .pdf or .docx in whatever case, and something
// other than dots stands before that extension. Only the last part of the path counts.
void TestCorpusList::extensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow(".TXT") << QStringLiteral("a.TXT") << true;
    QTest::newRow(".Txt") << QStringLiteral("b.Txt") << true;
    QTest::newRow(".pdf") << QStringLiteral("c.pdf") << true;
    QTest::newRow(".docx") << QStringLiteral("d.docx") << true;
    QTest::newRow(".DocX") << QStringLiteral("d2.DocX") << true;
    QTest::newRow("last dot counts") << QStringLiteral("e.tar.txt") << true;
    // "..hidden.txt" has letters before its extension and is taken, while "..txt" further down has
    // nothing but a dot there and is refused.
    QTest::newRow("leading dots then extension") << QStringLiteral("..hidden.txt") << true;
    QTest::newRow(".doc") << QStringLiteral("f.doc") << false;
    QTest::newRow(".text") << QStringLiteral("g.text") << false;
    QTest::newRow("no extension") << QStringLiteral("README") << false;
    QTest::newRow("only .txt") << QStringLiteral(".txt") << false;
    QTest::newRow("only ..txt") << QStringLiteral("..txt") << false;
    QTest::newRow("dot at end") << QStringLiteral("h.") << false;
    QTest::newRow("txt without dot") << QStringLiteral("htxt") << false;
    // The extension belongs to the folder; the file itself is called "notes" and has none.
    QTest::newRow("dot in folder only") << QStringLiteral("dir.txt/notes") << false;
    QTest::newRow("txt then more") << QStringLiteral("i.txt.bak") << false;
}

// None of the files exist, so the outcome rests on the name alone. For a refused name the stored
// list must stay empty, and the pane has to show the same.
void TestCorpusList::extensions()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    CorpusList c;
    c.addFiles({path(name)});
    QCOMPARE(stored(), accepted ? QStringList{path(name)} : QStringList());
    verifyMirrorsStore(c);
}

void TestCorpusList::duplicatesRemoved_data()
{
    QTest::addColumn<QStringList>("firstCall");
    QTest::addColumn<QStringList>("secondCall");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("twice in one call") << QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt")} << QStringList()
                                       << QStringList{QStringLiteral("a.txt")};
    // The second call brings a file that is already listed, so duplicates have to be found against
    // the stored list and not just within the new files.
    QTest::newRow("once in each of two calls")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")} << QStringList{QStringLiteral("a.txt")}
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    // Texts are compared exactly: another case is another entry.
    QTest::newRow("case differs") << QStringList{QStringLiteral("a.txt")} << QStringList{QStringLiteral("A.txt")}
                                  << QStringList{QStringLiteral("A.txt"), QStringLiteral("a.txt")};
}

void TestCorpusList::duplicatesRemoved()
{
    QFETCH(QStringList, firstCall);
    QFETCH(QStringList, secondCall);
    QFETCH(QStringList, expected);
    CorpusList c;
    c.addFiles(paths(firstCall));
    // An empty second list means that no second call is made, so the first row tests duplicates
    // inside a single call by itself.
    if (!secondCall.isEmpty())
        c.addFiles(paths(secondCall));
    QCOMPARE(stored(), paths(expected));
    verifyMirrorsStore(c);
}

// The expected order compares runs of digits by their value and the text between them by code
// point; where two names still tie, the plain text decides.
void TestCorpusList::naturalOrder_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");
    auto l = [](std::initializer_list<const char *> items) {
        QStringList out;
        for (const char *i : items)
            out << QString::fromUtf8(i);
        return out;
    };
    QTest::newRow("numbers by value") << l({"file10.txt", "file2.txt", "file1.txt"})
                                      << l({"file1.txt", "file2.txt", "file10.txt"});
    // The first three names all hold the value 1, so code points settle them: '0' sorts before
    // '1', which puts f001 ahead of f01 and f01 ahead of f1.
    QTest::newRow("leading zeros, tie by code point")
        << l({"f1.txt", "f01.txt", "f001.txt", "f2.txt"}) << l({"f001.txt", "f01.txt", "f1.txt", "f2.txt"});
    // The first run decides before the second is looked at: 2 is less than 10, so both a2 names
    // come before a10b1, and between those two 9 comes before 10.
    QTest::newRow("several runs") << l({"a2b10.txt", "a2b9.txt", "a10b1.txt"})
                                  << l({"a2b9.txt", "a2b10.txt", "a10b1.txt"});
    // Upper-case letters have the lower code points ('B' is 66, 'a' is 97), so B.txt comes before
    // a.txt.
    QTest::newRow("upper case before lower")
        << l({"b.txt", "B.txt", "a.txt", "A.txt"}) << l({"A.txt", "B.txt", "a.txt", "b.txt"});
    QTest::newRow("number before text") << l({"x.txt", "7.txt"}) << l({"7.txt", "x.txt"});
    // Both numbers are too large for a signed 64-bit integer, so the values cannot be compared by
    // converting them to one. Comparing as text would fail too, as '1' sorts before '9'.
    QTest::newRow("huge numbers") << l({"n123456789012345678901.txt", "n99999999999999999999.txt"})
                                  << l({"n99999999999999999999.txt", "n123456789012345678901.txt"});
    // The folder number decides first, so z.txt in d9 comes before a.txt in d10.
    QTest::newRow("folders first by value") << l({"/c/d10/a.txt", "/c/d9/z.txt"}) << l({"/c/d9/z.txt", "/c/d10/a.txt"});
    // U+0661 U+0660 are the Arabic-Indic digits for 10 and U+0662 is 2. By code point the 10 would
    // come first, by value the 2 does.
    QTest::newRow("other digits by value")
        << l({"p\u0661\u0660.txt", "p\u0662.txt"}) << l({"p\u0662.txt", "p\u0661\u0660.txt"});
    QTest::newRow("empty list") << QStringList() << QStringList();
}

// Calls the sort by itself, so neither the extension check nor the removal of duplicates can
// affect the result.
void TestCorpusList::naturalOrder()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    CorpusList c;
    QCOMPARE(c.naturalSort(input), expected);
    // The order is total: any starting order gives the same result.
    QStringList reversed(input.crbegin(), input.crend());
    QCOMPARE(c.naturalSort(reversed), expected);
}

// A file's id is its position in the sorted list: file10, file2 and file1 go in, and file1 gets id
// 0, file2 id 1 and file10 id 2.
void TestCorpusList::naturalOrderGivesFileIds()
{
    CorpusList c;
    c.addFiles(paths({QStringLiteral("file10.txt"), QStringLiteral("file2.txt"), QStringLiteral("file1.txt")}));
    const QStringList files = stored();
    QCOMPARE(files, paths({QStringLiteral("file1.txt"), QStringLiteral("file2.txt"), QStringLiteral("file10.txt")}));
    // Row i shows entry i, the file with id i.
    QCOMPARE(rowsOf(c.listWidget),
             (QStringList{QStringLiteral("file1.txt"), QStringLiteral("file2.txt"), QStringLiteral("file10.txt")}));
    verifyMirrorsStore(c);
}

// Later files are not appended but sorted in among the earlier ones. That moves ids: b5.txt goes
// from 0 to 1 and b20.txt from 1 to 3, so ids noted before a call to addFiles() no longer hold
// after it.
void TestCorpusList::addingResortsWholeList()
{
    CorpusList c;
    c.addFiles(paths({QStringLiteral("b5.txt"), QStringLiteral("b20.txt")}));
    QCOMPARE(stored(), paths({QStringLiteral("b5.txt"), QStringLiteral("b20.txt")}));
    c.addFiles(paths({QStringLiteral("a.txt"), QStringLiteral("b10.txt")}));
    QCOMPARE(stored(), paths({QStringLiteral("a.txt"), QStringLiteral("b5.txt"), QStringLiteral("b10.txt"),
                              QStringLiteral("b20.txt")}));
    verifyMirrorsStore(c);
}

void TestCorpusList::unacceptedInputLosesNothing()
{
    CorpusList c;
    c.addFiles(paths({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // Four kinds of refusal in one call: a wrong extension, an empty path, a name without an
    // extension, and the root, which has no file name at all. The files listed before must survive
    // it.
    c.addFiles({path(QStringLiteral("x.doc")), QString(), path(QStringLiteral("folder")), QStringLiteral("/")});
    QCOMPARE(stored(), paths({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    verifyMirrorsStore(c);

    // Nothing acceptable into an empty list: still empty, count "0", bar 0.
    c.closeAllFiles();
    c.addFiles({path(QStringLiteral("x.doc"))});
    QVERIFY(stored().isEmpty());
    verifyMirrorsStore(c);
}

void TestCorpusList::displayText_data()
{
    QTest::addColumn<bool>("fullPath");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected"); // relative to the current folder when full
    QTest::newRow("name") << false << QStringLiteral("/data/corpus/a.txt") << QStringLiteral("a.txt");
    QTest::newRow("name of relative") << false << QStringLiteral("sub/b.TXT") << QStringLiteral("b.TXT");
    // The "." and ".." parts are resolved in the text, so the folders need not exist:
    // /data/x/../corpus/./a.txt becomes /data/corpus/a.txt.
    QTest::newRow("full absolute") << true << QStringLiteral("/data/x/../corpus/./a.txt")
                                   << QStringLiteral("/data/corpus/a.txt");
    QTest::newRow("full relative") << true << QStringLiteral("sub/../b.txt") << QStringLiteral("b.txt");
}

void TestCorpusList::displayText()
{
    QFETCH(bool, fullPath);
    QFETCH(QString, given);
    QFETCH(QString, expected);
    // The setting is in place before the pane is built and before getPath() is called.
    Settings::Files().setValue("showFullPath", fullPath);
    const QString before = QDir::currentPath();
    // A relative path is completed from the current folder, so that is moved to the test folder to
    // make the result predictable.
    QVERIFY(QDir::setCurrent(tmp_->path()));
    CorpusList c;
    const QString shown = c.getPath(given);
    // The current folder belongs to the whole process. It is put back before the check, since a
    // failing check would return early and leave later tests in a folder that gets deleted.
    QDir::setCurrent(before);
    if (fullPath && QDir::isRelativePath(expected))
        expected = QDir::toNativeSeparators(QDir(tmp_->path()).filePath(expected));
    QCOMPARE(shown, QDir::toNativeSeparators(expected));
}

// The row numbers refer to the sorted list, where f1 to f5 stand in rows 0 to 4. Rows 4, 0 and 2
// are f5, f1 and f3. Removing them one after another in that order by their old numbers would go
// wrong: once f5 and f1 are gone, row 2 holds f4 and not f3.
void TestCorpusList::closeSelected_data()
{
    QTest::addColumn<QList<int>>("selectRows");
    QTest::addColumn<QStringList>("remaining");
    const QStringList five{QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt"),
                           QStringLiteral("f4.txt"), QStringLiteral("f5.txt")};
    QTest::newRow("three of five") << QList<int>{4, 0, 2}
                                   << QStringList{QStringLiteral("f2.txt"), QStringLiteral("f4.txt")};
    QTest::newRow("none selected") << QList<int>() << five;
    QTest::newRow("all five") << QList<int>{0, 1, 2, 3, 4} << QStringList();
    QTest::newRow("last row") << QList<int>{4} << QStringList(five.mid(0, 4));
}

void TestCorpusList::closeSelected()
{
    QFETCH(QList<int>, selectRows);
    QFETCH(QStringList, remaining);
    CorpusList c;
    // The files go in unsorted, so the right ones are closed only if the rows and the stored list
    // agree after sorting.
    c.addFiles(paths({QStringLiteral("f3.txt"), QStringLiteral("f1.txt"), QStringLiteral("f5.txt"),
                      QStringLiteral("f2.txt"), QStringLiteral("f4.txt")}));
    for (int row : selectRows)
        c.listWidget->item(row)->setSelected(true);
    c.closeFiles();
    QCOMPARE(stored(), paths(remaining));
    verifyMirrorsStore(c);
    QCOMPARE(c.labelCorpusSize->text(), QString::number(remaining.size()));
}

// Needs no selection, unlike closeFiles(), and must bring the label and the bar back to 0 as well
// as emptying the list.
void TestCorpusList::closeAll()
{
    CorpusList c;
    c.addFiles(paths({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    c.closeAllFiles();
    QVERIFY(stored().isEmpty());
    QCOMPARE(c.listWidget->count(), 0);
    QCOMPARE(c.labelCorpusSize->text(), QStringLiteral("0"));
    QCOMPARE(c.progressBarFilesProc->value(), 0);
}

// Rows 3, 0 and 2 are selected one at a time and the names come out as d, a, c: the order of
// selecting counts and not the order of the rows. The names are joined by line feeds, with none
// after the last.
void TestCorpusList::copyInSelectionOrder()
{
    CorpusList c;
    c.addFiles(
        paths({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt")}));
    // Going through the selection model with the plain Select flag adds a row and keeps those
    // selected before.
    QItemSelectionModel *sel = c.listWidget->selectionModel();
    for (int row : {3, 0, 2})
        sel->select(c.listWidget->model()->index(row, 0), QItemSelectionModel::Select);
    c.copyViewItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("d.txt\na.txt\nc.txt"));
}

// Copying with nothing to copy must leave the clipboard as it was. This is tried twice, with a
// file listed but not selected and with an empty list.
void TestCorpusList::copyWithoutSelectionKeepsClipboard()
{
    CorpusList c;
    c.addFiles(paths({QStringLiteral("a.txt")}));
    c.copyViewItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard before"));
    c.closeAllFiles();
    c.copyViewItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard before"));
}

void TestCorpusList::copyKeyOnList()
{
    CorpusList c;
    c.show();
    // Key events go through the focus widget of a visible window, so the pane has to be on screen
    // before the keys are sent.
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.addFiles(paths({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    c.listWidget->item(2)->setSelected(true);
    c.listWidget->item(1)->setSelected(true);
    // NoUpdate moves the current row without touching the selection. Without it the move could
    // replace the two selected rows by one.
    c.listWidget->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    c.listWidget->setFocus();
    const QKeySequence copy(QKeySequence::Copy);
    // If the platform had no copy shortcut, no key would be sent and the clipboard check would
    // fail for a misleading reason.
    QVERIFY(!copy.isEmpty());
    QTest::keySequence(c.listWidget, copy);
    // All selected names, not only the current row's.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("c.txt\nb.txt"));
}

void TestCorpusList::dragNeedsUrls_data()
{
    QTest::addColumn<bool>("withUrls");
    QTest::newRow("plain text refused") << false;
    QTest::newRow("file urls accepted") << true;
}

void TestCorpusList::dragNeedsUrls()
{
    QFETCH(bool, withUrls);
    CorpusList c;
    QMimeData data;
    // Both kinds of data name the same path, so the verdict depends on the form of the data and
    // not on what it says.
    if (withUrls)
        data.setUrls({QUrl::fromLocalFile(path(QStringLiteral("a.txt")))});
    else
        data.setText(path(QStringLiteral("a.txt")));

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&c, &enter);
    QCOMPARE(enter.isAccepted(), withUrls);

    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&c, &move);
    QCOMPARE(move.isAccepted(), withUrls);
    // The source offers both copying and moving. The pane has to settle on copying, because after
    // a move the source may delete its own files.
    if (withUrls)
        QCOMPARE(move.dropAction(), Qt::CopyAction);

    QDragLeaveEvent leave; // ends the drag, so no later test sees this pane as the drop target
    QCoreApplication::sendEvent(&c, &leave);
}

// The signal is expected once for a drop that carries URLs, even when no file is added, and not at
// all for plain text. Of the dropped files a3.doc is refused, and a2 comes before a10 by value.
void TestCorpusList::drop_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("files") << QStringLiteral("files")
                           << QStringList{QStringLiteral("a2.txt"), QStringLiteral("a10.pdf")} << 1;
    QTest::newRow("folder adds nothing, still re-indexes") << QStringLiteral("folder") << QStringList() << 1;
    // This address ends in .txt, so it is not the extension that keeps it out but the fact that it
    // is no local file.
    QTest::newRow("web url adds nothing") << QStringLiteral("web") << QStringList() << 1;
    QTest::newRow("plain text ignored") << QStringLiteral("text") << QStringList() << 0;
}

void TestCorpusList::drop()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    QFETCH(int, signalCount);
    QVERIFY(QDir(tmp_->path()).mkdir(QStringLiteral("dropped")));
    ExposedCorpusList c;
    QSignalSpy dropped(&c, &CorpusList::filesDropped);
    // The list must already hold the new files when the window reacts.
    QStringList storedWhenSignalled;
    // The handler runs while the signal is being emitted, so it records what is stored at that
    // moment and not what is stored once the drop is over.
    connect(&c, &CorpusList::filesDropped, &c, [&] { storedWhenSignalled = stored(); });

    QMimeData data;
    if (kind == QLatin1String("files"))
        data.setUrls({QUrl::fromLocalFile(path(QStringLiteral("a10.pdf"))),
                      QUrl::fromLocalFile(path(QStringLiteral("a2.txt"))),
                      QUrl::fromLocalFile(path(QStringLiteral("a3.doc")))});
    else if (kind == QLatin1String("folder"))
        data.setUrls({QUrl::fromLocalFile(path(QStringLiteral("dropped")))});
    else if (kind == QLatin1String("web"))
        data.setUrls({QUrl(QStringLiteral("https://example.org/corpus.txt"))});
    else
        data.setText(path(QStringLiteral("a2.txt")));

    // As on screen: the drag enters over the list's viewport and reaches the pane, which takes
    // the drop; a refused drag never gets to drop.
    QWidget *viewport = c.listWidget->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), kind != QLatin1String("text"));
    // Qt hands a drop to the widget that accepted the drag before it, so the enter event has to be
    // sent first. After a refused enter the drop reaches no widget and stays unaccepted.
    QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
    QCOMPARE(event.isAccepted(), kind != QLatin1String("text"));
    if (event.isAccepted())
        QCOMPARE(event.dropAction(), Qt::CopyAction);
    // The handler itself ignores data without URLs.
    if (kind == QLatin1String("text")) {
        QDropEvent direct(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        c.callDropEvent(&direct);
        QVERIFY(!direct.isAccepted());
    }
    QCOMPARE(dropped.count(), signalCount);
    QCOMPARE(stored(), paths(expected));
    if (signalCount)
        QCOMPARE(storedWhenSignalled, paths(expected));
    verifyMirrorsStore(c);
}

void TestCorpusList::fileCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("chosen");    // what the dialog gives back, in the test folder; empty: cancelled
    QTest::addColumn<QList<int>>("selectRows"); // for Close File(s)
    QTest::addColumn<QStringList>("signalled"); // each signal with the list's size when it came
    QTest::addColumn<QStringList>("remaining");
    const QStringList before{QStringLiteral("f1.txt"), QStringLiteral("f2.txt")};
    QTest::newRow("Open File(s)") << "openFiles" << QStringList{"g1.txt"} << QList<int>{}
                                  << QStringList{"aboutToChange 2", "changed 3"}
                                  << QStringList{"f1.txt", "f2.txt", "g1.txt"};
    QTest::newRow("Open File(s) cancelled: nothing changes")
        << "openFiles" << QStringList{} << QList<int>{} << QStringList{} << before;
    // The folder holds three files, but skip.doc is refused, so the list grows from 2 to 4. g2.TXT
    // shows that the case of the extension does not matter here either.
    QTest::newRow("Open Dir") << "openDir" << QStringList{"more"} << QList<int>{}
                              << QStringList{"aboutToChange 2", "changed 4"}
                              << QStringList{"f1.txt", "f2.txt", "more/g1.txt", "more/g2.TXT"};
    QTest::newRow("Open Dir cancelled: nothing changes")
        << "openDir" << QStringList{} << QList<int>{} << QStringList{} << before;
    QTest::newRow("Close File(s), some left") << "closeFiles" << QStringList{} << QList<int>{0}
                                              << QStringList{"aboutToChange 2", "changed 1"} << QStringList{"f2.txt"};
    // When the last file goes, corpusEmptied comes in place of corpusChanged, not in addition to
    // it.
    QTest::newRow("Close File(s), none left") << "closeFiles" << QStringList{} << QList<int>{0, 1}
                                              << QStringList{"aboutToChange 2", "emptied 0"} << QStringList{};
    QTest::newRow("Close All Files") << "closeAllFiles" << QStringList{} << QList<int>{}
                                     << QStringList{"aboutToChange 2", "emptied 0"} << QStringList{};
}

// Runs one menu command per row and notes its signals in order, together with the size of the list
// at that moment. The sizes show that corpusAboutToChange comes while the old files are still
// listed and that the closing signal comes after the change.
void TestCorpusList::fileCommands()
{
    QFETCH(QString, command);
    QFETCH(QStringList, chosen);
    QFETCH(QList<int>, selectRows);
    QFETCH(QStringList, signalled);
    QFETCH(QStringList, remaining);
    QVERIFY(QDir(tmp_->path()).mkdir(QStringLiteral("more")));
    for (const char *name : {"more/g1.txt", "more/g2.TXT", "more/skip.doc"}) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &) {
        FileIOGUI::DialogAnswer a;
        a.paths = paths(chosen);
        return a;
    });
    CorpusList c;
    // The two files are added before the signals are connected, so this step leaves no trace in
    // the notes. After sorting, row 0 is f1.txt.
    c.addFiles(paths({QStringLiteral("f2.txt"), QStringLiteral("f1.txt")}));
    for (int row : selectRows)
        c.listWidget->item(row)->setSelected(true);

    FileMenuActions actions(&c);
    QStringList seen;
    connect(&actions, &FileMenuActions::corpusAboutToChange, &c,
            [&] { seen << QStringLiteral("aboutToChange %1").arg(c.getCorpusSize()); });
    connect(&actions, &FileMenuActions::corpusChanged, &c,
            [&] { seen << QStringLiteral("changed %1").arg(c.getCorpusSize()); });
    connect(&actions, &FileMenuActions::corpusEmptied, &c,
            [&] { seen << QStringLiteral("emptied %1").arg(c.getCorpusSize()); });
    if (command == QLatin1String("openFiles"))
        actions.openFiles(&c, tmp_->path());
    else if (command == QLatin1String("openDir"))
        actions.openDir(&c, tmp_->path());
    else if (command == QLatin1String("closeFiles"))
        actions.closeFiles(&c);
    else
        actions.closeAllFiles(&c);
    FileIOGUI::setChooser({});

    QCOMPARE(seen, signalled);
    QCOMPARE(stored(), paths(remaining));
    verifyMirrorsStore(c);
}

// The pane is a widget, so this main function has to set up a full application object; the guiless
// variant would not do.
QTEST_MAIN(TestCorpusList)
#include "tst_corpuslist.moc"
