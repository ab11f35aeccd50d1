// The main window at start, its menus, tabs, reset, About box, and the exit statuses of the
// program run as a process.
#include "MainWindow.h"
#include "Settings.h"
#include "StatusWidget.h"
#include "helpers/helper_FileIOGUI.h"
#include "helpers/helper_GetBaseNames.h"
#include "helpers/helper_SetupMain.h"
#include "support/TestFiles.h"
#include "support/TestFolder.h"
#include "widgetController.h"
#include "widgetCorpusList.h"
#include "widgetResults.h"

#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QtTest>

// Drives one real main window in this process, and starts the program as a child process where
// exit statuses and start-up failures matter. The window made in initTestCase is shared by the
// tests, which run in the order they are declared: windowAtStart needs it untouched, and tests
// that add tabs, tables, settings or environment changes undo them before they end. Calls that
// open a modal box are answered by a timer set just before. Child processes get a temporary
// resource folder or a deliberately unusable one, apart from the window's. main supplies the
// application object, which must outlive the window.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowAtStart();
    void menusAndShortcuts_data();
    void menusAndShortcuts();
    void extraMeasuresItem();
    void aboutBox();
    void helpSaysWhatIsMissing_data();
    void helpSaysWhatIsMissing();
    void resetRemovesBreakDownTabs();
    void closedTabIsDeleted_data();
    void closedTabIsDeleted();
    void exitStatuses_data();
    void exitStatuses();
    void cannotOpenTheDb();
    void cannotStart_data();
    void cannotStart();
    void firstDialogsStartInDocuments();
    // Widgets have to be destroyed while the application object still exists, and main deletes
    // that as soon as qExec returns.
    void cleanupTestCase() { window.reset(); }

private:
    // The window works in this folder, so it is declared first and destroyed last.
    TestFolder dir;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    // helpSaysWhatIsMissing keeps its guide file here and uses the folder as a search path without
    // programs.
    QDir(dir.path()).mkpath("to_include");
    window = std::make_unique<MainWindow>();
    dressMainWindow(window.get(), AppIdentity());
    // Holds only if the window is already on screen: nothing here calls show().
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMainWindow::windowAtStart()
{
    MainWindow &w = *window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Quorvel"));
    QCOMPARE(w.size(), QSize(1024, 768));
    // By now the window's folder is the current folder of the whole test process, so a relative
    // path here would start there.
    QCOMPARE(QDir::currentPath() + "/", QDir(dir.path()).absolutePath() + "/");
    QCOMPARE(w.cwd, dir.path() + "/");

    QCOMPARE(w.tabWidgetResults->count(), 1);
    QCOMPARE(w.tabWidgetResults->tabText(0), QStringLiteral("Main Results"));
    QVERIFY(w.tabWidgetResults->tabsClosable());
    // The style decides on which side a close button sits, so both must be empty for the main tab
    // although the tabs are closable.
    QCOMPARE(w.tabWidgetResults->tabBar()->tabButton(0, QTabBar::RightSide), nullptr);
    QCOMPARE(w.tabWidgetResults->tabBar()->tabButton(0, QTabBar::LeftSide), nullptr);
    QCOMPARE(w.widgetResults->labelMain->text(), QStringLiteral("Statistics"));
    QCOMPARE(w.widgetResults->labelTypesCount->text(), QStringLiteral("0"));
    QCOMPARE(w.widgetResults->labelTokensCount->text(), QStringLiteral("0"));

    QCOMPARE(w.statusWidget->text(), QStringLiteral("Ready"));
    QVERIFY(w.statusWidget->alignment() & Qt::AlignRight);
    QCOMPARE(w.statusWidget->indent(), 10);
    QVERIFY(!w.statusbar->isSizeGripEnabled());

    QCOMPARE(w.splitter->count(), 2);
    // The corpus list with the reference's under it, then the results and the panel.
    QCOMPARE(w.widgetCorpusList->parentWidget(), w.splitter->widget(0));
    QCOMPARE(w.referenceList->parentWidget(), w.splitter->widget(0));
    QCOMPARE(w.splitter->widget(1), static_cast<QWidget *>(w.rightFrame));
    QVERIFY(!w.splitter->childrenCollapsible());
    QCOMPARE(w.widgetCorpusList->getCorpusSize(), 0);
    QCOMPARE(w.widgetCorpusList->progressBarFilesProc->value(), 0);

    // the empty placeholder table of the results database, under its five columns
    QSqlQuery q(w.sqlite_db);
    QVERIFY(q.exec("select * from results"));
    // record() knows the columns of a query even when it returns no rows; index 2 is the third
    // column.
    QCOMPARE(q.record().count(), 5);
    QCOMPARE(q.record().fieldName(2), QStringLiteral("docfreq"));
    QVERIFY(!q.next());
    QVERIFY(QFile::exists(Settings::General().text("h5_db")));
}

void TestMainWindow::menusAndShortcuts_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("texts");
    // The empty strings stand for separators, which menusAndShortcuts maps to empty text, so their
    // places are checked as well.
    QTest::newRow("File") << "menuFile"
                          << "File"
                          << QStringList{"Open File(s)...",
                                         "Open Dir",
                                         "",
                                         "Close File(s)",
                                         "Close All Files",
                                         "",
                                         "Open Reference File(s)...",
                                         "Open Reference Dir",
                                         "Close Reference Files",
                                         "",
                                         "Save Display Results As...",
                                         "Save All Results As...",
                                         "Save Run Manifest As...",
                                         "",
                                         "Exit"};
    QTest::newRow("Edit") << "menuEdit"
                          << "Edit"
                          << QStringList{"Copy", "Show Concordance", "Show Dispersion Plot", "Frame Counts by Cut-off",
                                         "",     "Extra Measures"};
    // The object is named menuAbout while its title is Help; findChild goes by the object name.
    QTest::newRow("Help") << "menuAbout"
                          << "Help" << QStringList{"Help", "", "About"};
}

void TestMainWindow::menusAndShortcuts()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, texts);
    auto *m = window->findChild<QMenu *>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    QStringList actual;
    for (QAction *a : m->actions())
        actual << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(actual, texts);

    const QList<QAction *> top = window->menubar->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.at(0)->menu(), window->menuFile);
    QCOMPARE(top.at(2)->menu(), window->menuAbout);

    // The expected keys come from the platform's standard bindings, so they are not tied to one
    // desktop. These checks do not depend on the row and repeat for each menu.
    QCOMPARE(window->actionOpen_Files->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(window->actionClose_Files->shortcut(), QKeySequence(QKeySequence::Close));
    QCOMPARE(window->actionQuit->shortcut(), QKeySequence(QKeySequence::Quit));
    QCOMPARE(window->actionCopy->shortcut(), QKeySequence(QKeySequence::Copy));
    QVERIFY(window->actionOpen_Dir->shortcut().isEmpty());
    QVERIFY(window->actionSave_AllResults->shortcut().isEmpty());
}

void TestMainWindow::extraMeasuresItem()
{
    // Off at start; a click keeps the choice in the settings store and offers the measures' keys.
    QVERIFY(window->actionExtra_Measures->isCheckable());
    QVERIFY(!window->actionExtra_Measures->isChecked());
    // trigger() flips a checkable action and runs its handler, as a click does.
    window->actionExtra_Measures->trigger();
    QCOMPARE(Settings::Controllers().value("actionExtra_Measures"), QVariant(true));
    QComboBox *sort = window->widgetController->comboBoxSortFilter;
    // The measures' keys come at the end of the list: the last entry is dp while the item is on
    // and doc_freq again once it is off.
    QCOMPARE(sort->itemText(sort->count() - 1), QStringLiteral("dp"));
    // Puts the setting back, as the window and the settings store are shared with the tests that
    // follow.
    window->actionExtra_Measures->trigger();
    QCOMPARE(Settings::Controllers().value("actionExtra_Measures"), QVariant(false));
    QCOMPARE(sort->itemText(sort->count() - 1), QStringLiteral("doc_freq"));
}

void TestMainWindow::aboutBox()
{
    QCOMPARE(window->aboutTitle(), QStringLiteral("About Quorvel"));
    const QString text = window->aboutText();
    QVERIFY(text.startsWith("<b>Quorvel</b> version 1.4.0\n"));
    QVERIFY(text.contains("<p>Released on November 18, 2021</p>"));
    QVERIFY(text.contains(QStringLiteral("\u00a9 2021")));
    QVERIFY(text.endsWith("<p>This application generates n-grams and p-frames for a corpus of data."));

    QString shownTitle;
    // helpAbout does not return until the box is closed, so the answer has to be queued before the
    // call; it runs in the box's own event loop. If no box is up, the title stays empty and the
    // comparison fails.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            shownTitle = box->windowTitle();
            box->accept();
        }
    });
    window->helpAbout();
    QCOMPARE(shownTitle, QStringLiteral("About Quorvel"));
}

void TestMainWindow::helpSaysWhatIsMissing_data()
{
    QTest::addColumn<bool>("guide");  // the guide file exists
    QTest::addColumn<bool>("viewer"); // the viewer can be found
    QTest::addColumn<QString>("text");
    // The same path is built in helpSaysWhatIsMissing; the messages must quote it in the
    // platform's own notation.
    const QString guide = QDir::toNativeSeparators(dir.filePath("to_include/guide.pdf"));
    QTest::newRow("no guide") << false << true
                              << "The user guide \"" + guide +
                                     "\" is missing. Reinstall Quorvel, or set QUORVEL_RESOURCE_DIR to the folder that "
                                     "holds help.pdf.";
    QTest::newRow("no viewer") << true << false
                               << "The user guide could not be shown: xdg-open could not be started. Install a PDF "
                                  "viewer, or open \"" +
                                      guide + "\" yourself.";
}

void TestMainWindow::helpSaysWhatIsMissing()
{
    QFETCH(bool, guide);
    QFETCH(bool, viewer);
    QFETCH(QString, text);
    if (hostPlatform() != Platform::Linux)
        QSKIP("the viewer is xdg-open on Linux only");
    const QString path = dir.filePath("to_include/guide.pdf");
    // Clears the file a previous row may have left, so that guide alone decides whether it exists.
    QFile::remove(path);
    if (guide)
        TestFiles::write(path, "%PDF-1.4\n");
    const QByteArray oldPath = qgetenv("PATH");
    // With no folder on the search path the viewer cannot be found; with the real one it could
    // start, so the guide is missing in that row.
    if (!viewer)
        qputenv("PATH", QFile::encodeName(dir.filePath("to_include")));
    const QString oldHelp = window->helpFile;
    window->helpFile = path;
    QPair<QString, QString> shown;
    // Queued before helpHelp for the same reason as in aboutBox; title and text are copied because
    // the box may be gone when the call returns.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = {box->windowTitle(), box->text()};
            box->accept();
        }
    });
    window->helpHelp();
    // Both are put back before the comparisons: a failing QCOMPARE leaves the function at once and
    // would carry the changed path and guide into later tests.
    qputenv("PATH", oldPath);
    window->helpFile = oldHelp;
    QCOMPARE(shown.first, QStringLiteral("Help"));
    QCOMPARE(shown.second, text);
}

void TestMainWindow::resetRemovesBreakDownTabs()
{
    MainWindow &w = *window;
    // Makes the tabs "x: slot 1" to "x: slot 3" at index 1 to 3, behind the main results; the tab
    // widget takes ownership of each page.
    for (int i = 0; i < 3; ++i)
        w.tabWidgetResults->addTab(new Results(w.sqlite_db, QString("results%1").arg(i)),
                                   QString("x: slot %1").arg(i + 1));
    QVERIFY(w.tabWidgetResults->tabBar()->tabButton(1, QTabBar::RightSide) ||
            w.tabWidgetResults->tabBar()->tabButton(1, QTabBar::LeftSide));
    // Selects a tab that reset_mainwindow removes, so the return to index 0 is a real change.
    w.tabWidgetResults->setCurrentIndex(2);
    w.statusWidget->setText("Processed ngrams - time taken: 1.00 secs");
    w.reset_mainwindow();
    QCOMPARE(w.tabWidgetResults->count(), 1);
    QCOMPARE(w.tabWidgetResults->currentIndex(), 0);
    QCOMPARE(w.statusWidget->text(), QStringLiteral("Ready"));

    // closing a break-down tab removes only that tab
    w.tabWidgetResults->addTab(new Results(w.sqlite_db, "results0"), "a: slot 1");
    w.tabWidgetResults->addTab(new Results(w.sqlite_db, "results1"), "a: slot 2");
    // The signal a click on the close button sends. Closing index 1 moves "a: slot 2" from index 2
    // to 1.
    emit w.tabWidgetResults->tabCloseRequested(1);
    QCOMPARE(w.tabWidgetResults->count(), 2);
    QCOMPARE(w.tabWidgetResults->tabText(1), QStringLiteral("a: slot 2"));
    w.reset_mainwindow();
}

// The write-ahead log's frames, and those of them copied back into the database, after a passive
// checkpoint: a read left open keeps the frames written after it from being copied.
static QPair<int, int> checkpoint(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // PASSIVE copies what it can and does not wait for readers.
    if (!q.exec("PRAGMA wal_checkpoint(PASSIVE)") || !q.next())
        return {-1, -1};
    // The row holds a busy flag, the frames in the log and the frames copied back; columns 1 and 2
    // are returned in that order.
    return {q.value(1).toInt(), q.value(2).toInt()};
}

void TestMainWindow::closedTabIsDeleted_data()
{
    QTest::addColumn<int>("closeFirst");
    QTest::addColumn<QString>("left"); // the title of the break-down tab left after the first close
    // closeFirst is a tab index; 0 is the main tab, so slot n sits at index n.
    QTest::newRow("slot 1 first") << 1 << "x: slot 2";
    QTest::newRow("slot 2 first") << 2 << "x: slot 1";
}

void TestMainWindow::closedTabIsDeleted()
{
    QFETCH(int, closeFirst);
    QFETCH(QString, left);
    MainWindow &w = *window;
    w.reset_mainwindow();
    // Objects released with deleteLater are destroyed here, so that leftovers of earlier tests are
    // not counted among the connections below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Two slot tables with more rows than a view fetches at once: each slot view keeps a read open.
    QSqlQuery q(w.sqlite_db);
    for (const QString table : {"results0", "results1"}) {
        QVERIFY(q.exec("DROP TABLE IF EXISTS " + table));
        QVERIFY(q.exec("CREATE TABLE " + table + " (slot, gram, freq, doc_freq)"));
        // Counts i from 1 to 2000, which gives the rows (1, 'w1', 1, 1) up to (1, 'w2000', 2000,
        // 1).
        QVERIFY(q.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO " +
                       table + " SELECT 1, 'w' || i, i, 1 FROM n"));
    }
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    // A QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching a dead pointer.
    QList<QPointer<Results>> views;
    for (int i = 0; i < 2; ++i) {
        auto *view = new Results(w.sqlite_db, QString("results%1").arg(i));
        view->updateTableWidget("freq", "all");
        // Rows still to fetch mean that the select has not finished, so its read transaction is
        // open; without that the blocked checkpoint below would show nothing.
        QVERIFY(view->model->canFetchMore());
        w.tabWidgetResults->addTab(view, QString("x: slot %1").arg(i + 1));
        views << view;
    }
    // Written after the views began to read: not copied back while either read is open.
    QVERIFY(q.exec("DROP TABLE IF EXISTS later"));
    QVERIFY(q.exec("CREATE TABLE later AS SELECT * FROM results0"));
    const QPair<int, int> blocked = checkpoint(w.sqlite_db);
    // Fewer frames copied than written proves that the open reads hold the log back, and gives the
    // final checkpoint something to differ from.
    QVERIFY2(blocked.second < blocked.first, qPrintable(QString("%1 %2").arg(blocked.first).arg(blocked.second)));

    emit w.tabWidgetResults->tabCloseRequested(closeFirst);
    QCOMPARE(w.tabWidgetResults->count(), 2);
    QCOMPARE(w.tabWidgetResults->tabText(1), left);
    // Tab index 1 is views[0]. The view must be gone when the signal returns, as no event loop
    // runs in between.
    QVERIFY(views[closeFirst - 1].isNull());
    // One view is left, with one connection of its own.
    QCOMPARE(QSqlDatabase::connectionNames().size(), connectionsBefore.size() + 1);

    // Whichever was closed first, the other now sits at index 1.
    emit w.tabWidgetResults->tabCloseRequested(1);
    QCOMPARE(w.tabWidgetResults->count(), 1);
    QVERIFY(views[0].isNull() && views[1].isNull());
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
    // No read is left open: the whole log is copied back.
    const QPair<int, int> free = checkpoint(w.sqlite_db);
    QCOMPARE(free.second, free.first);
    QVERIFY(q.exec("DROP TABLE later"));
    QVERIFY(q.exec("DROP TABLE results1"));
    QVERIFY(q.exec("DROP TABLE results0"));
    // The main tab has no close button, and a request for it is refused.
    emit w.tabWidgetResults->tabCloseRequested(0);
    QCOMPARE(w.tabWidgetResults->count(), 1);
    QCOMPARE(w.tabWidgetResults->widget(0), static_cast<QWidget *>(w.widgetResults));
}

void TestMainWindow::exitStatuses_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::newRow("Exit ends with 0") << "exit" << 0;
    // Without waiting for the task, which would never end.
    QTest::newRow("Exit during a task ends with 0") << "exit during a task" << 0;
    QTest::newRow("closing the window ends with 1") << "close" << 1;
}

// Offscreen lets the program run without a display, and the resource folder decides where it puts
// its databases.
static QProcessEnvironment programEnvironment(const QString &resourceDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVEL_RESOURCE_DIR", resourceDir);
    return env;
}

void TestMainWindow::exitStatuses()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    QTemporaryDir res;
    QProcess p;
    QProcessEnvironment env = programEnvironment(res.path());
    env.insert("QUORVEL_PROBE", mode);
    p.setProcessEnvironment(env);
    p.start(QUORVEL_PROBE_PATH, QStringList());
    QVERIFY(p.waitForFinished(30000));
    // After a crash the exit code means nothing, so a normal exit is checked first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    // Both databases must have been made in the resource folder, whichever way the program was
    // ended.
    QVERIFY(QFile::exists(res.filePath("sqlite_db.db")));
    QVERIFY(QFile::exists(res.filePath("h5_db.h5")));
}

void TestMainWindow::cannotStart_data()
{
    QTest::addColumn<QString>("resourceDir"); // %T: a temporary folder
    QTest::addColumn<QString>("workingDir");  // empty: the program's own
    QTest::addColumn<QStringList>("output");  // the lines on standard output, in order (parts of them)
    QTest::newRow("missing folder") << "%T/no/such/folder"
                                    << ""
                                    << QStringList{"cannot open the db",
                                                   "Quorvel cannot start: the results database \"%T/no/such/folder/"
                                                   "sqlite_db.db\" cannot be opened",
                                                   "box: Quorvel | Quorvel cannot start: the results database",
                                                   "The folder \"%T/no/such/folder\" cannot be written to"};
    // sysfs takes no new files, whoever asks.
    QTest::newRow("read-only folder") << "/sys"
                                      << ""
                                      << QStringList{"cannot open the db", "\"/sys/sqlite_db.db\" cannot be opened",
                                                     "box: Quorvel | Quorvel cannot start",
                                                     "The folder \"/sys\" cannot be written to (Permission denied)"};
    // The results database opens, but the working store cannot be made: a folder has its name.
    QTest::newRow("working store blocked") << "%T/blocked"
                                           << "" << QStringList{"box: Quorvel | Quorvel cannot start: ", "h5_db.h5"};
    // The working folder is entered before anything is written: nothing is made in the resource folder.
    QTest::newRow("working folder missing")
        << "%T/res"
        << "%T/gone"
        << QStringList{"box: Quorvel | Quorvel cannot start: the working folder \"%T/gone\" cannot be made the "
                       "current folder (it does not exist)."};
    // The file is made by cannotStart: the path exists, so the message differs from the one for a
    // missing folder.
    QTest::newRow("working folder is a file")
        << "%T/res"
        << "%T/res/afile"
        << QStringList{"box: Quorvel | Quorvel cannot start: the working folder \"%T/res/afile\" cannot be made "
                       "the current folder (it is not a folder)."};
}

void TestMainWindow::cannotStart()
{
    QFETCH(QString, resourceDir);
    QFETCH(QString, workingDir);
    QFETCH(QStringList, output);
    QTemporaryDir tmp;
    resourceDir.replace("%T", tmp.path());
    workingDir.replace("%T", tmp.path());
    QVERIFY(QDir().mkpath(tmp.filePath("blocked/h5_db.h5")));
    QVERIFY(QDir().mkpath(tmp.filePath("res")));
    {
        // The block closes the file before the program starts.
        QFile file(tmp.filePath("res/afile"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess p;
    QProcessEnvironment env = programEnvironment(resourceDir);
    env.insert("QUORVEL_PROBE", "boxes");
    if (!workingDir.isEmpty())
        env.insert("QUORVEL_PROBE_WORKING_PATH", workingDir);
    p.setProcessEnvironment(env);
    p.start(QUORVEL_PROBE_PATH, QStringList());
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    int from = 0;
    for (QString part : output) {
        part.replace("%T", tmp.path());
        // The next search starts at the last hit and not after it, so the parts must come in order
        // but may lie in one line.
        const int at = out.indexOf(part, from);
        QVERIFY2(at >= 0, qPrintable(part + "\n--- not after position " + QString::number(from) + " in:\n" + out));
        from = at;
    }
    if (!workingDir.isEmpty()) {
        QVERIFY(!QFile::exists(tmp.filePath("res/sqlite_db.db")));
        QVERIFY(!QFile::exists(tmp.filePath("res/h5_db.h5")));
    }
}

void TestMainWindow::cannotOpenTheDb()
{
    // The program itself, from a terminal: the first line is the one the program always printed.
    QTemporaryDir res;
    QProcess p;
    p.setProcessEnvironment(programEnvironment(res.filePath("no/such/folder")));
    p.start(QUORVEL_PATH, QStringList());
    QVERIFY(p.waitForStarted(30000));
    // A program that ends without a word also stops the wait; readLine then returns nothing and
    // the comparison fails.
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || p.state() == QProcess::NotRunning, 30000);
    QCOMPARE(p.readLine(), QByteArray("cannot open the db\n"));
    p.kill(); // the message box waits for the user
    p.waitForFinished(30000);
}

int main(int argc, char **argv)
{
    // The program's own application object: identity, style and the application-wide style sheet.
    QApplication *app = createApplication(argc, argv, AppIdentity());
    // The offscreen platform's default font is 12 pt; desktops default to 9 or 10 pt, for which the
    // window is laid out. Test at 9 pt.
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    // Made for the same size as the font, so that both agree.
    app->setStyleSheet(styleSheetFor(font.family(), 9));
    TestMainWindow test;
    const int status = QTest::qExec(&test, argc, argv);
    delete app;
    return status;
}
// Defined below main, yet a slot like the others: it runs last, in the order of the class
// declaration.
void TestMainWindow::firstDialogsStartInDocuments()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a documents folder the home folder is expected instead.
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    QStringList started;
    // Stands in for the file dialogs: it notes where each would start and answers as if the user
    // had cancelled.
    FileIOGUI::setChooser([&](const FileIOGUI::DialogRequest &request) {
        started << request.startPath;
        return FileIOGUI::DialogAnswer(); // cancelled: nothing changes
    });
    window->actionOpen_Files->trigger();
    window->actionOpen_Dir->trigger();
    // The chooser refers to the local list started, so it must be taken out before the function
    // returns.
    FileIOGUI::setChooser({});
    QCOMPARE(started.size(), 2);
    for (const QString &path : qAsConst(started)) {
        // The added slash keeps a folder that merely begins with the same name, such as
        // DocumentsOld, from passing.
        QVERIFY2(path.startsWith(QDir::cleanPath(documents) + QLatin1Char('/')), qPrintable(path));
        QVERIFY2(!path.startsWith(window->cwd), qPrintable(path));
    }
}

#include "tst_mainwindow.moc"
