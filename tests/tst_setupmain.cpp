// Application set-up decisions per system: the default font, the style sheet, the Help viewer
// command; and the error handler that keeps the program going.
#include "helpers/helper_OpenDocument.h"
#include "helpers/helper_SetupMain.h"
#include "support/StdoutCapture.h"

#include <QPushButton>
#include <QtTest>

// Lets a Platform travel in a QVariant, which addColumn and QFETCH rely on. It has to stand at
// global scope and ahead of its first use.
Q_DECLARE_METATYPE(Platform)

class TestSetupMain : public QObject
{
    Q_OBJECT

private slots:
    void fontChoice_data();
    void fontChoice();
    void styleSheet_data();
    void styleSheet();
    void helpCommand_data();
    void helpCommand();
    void errorInSlotIsReportedAndProgramGoesOn();
    void errorReportByPlatform_data();
    void errorReportByPlatform();
};

// The last three columns are the expected parts of the FontChoice. The test passes the words
// CurrentFamily and DefaultFamily as the two fallback names, so a row shows which of them was
// picked.
void TestSetupMain::fontChoice_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("macVersion");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("substitute");
    QTest::addColumn<bool>("setFont");

    const QStringList both{"Arial", "Calibri", "Segoe UI"};
    // Segoe UI is the last name in the list and still wins over Calibri: the preference is fixed
    // and does not follow the order of the installed families.
    QTest::newRow("windows, Segoe UI and Calibri") << Platform::Windows << both << ""
                                                   << "Segoe UI" << false << true;
    QTest::newRow("windows, Calibri only") << Platform::Windows << QStringList{"Calibri", "Arial"} << ""
                                           << "Calibri" << false << true;
    QTest::newRow("windows, neither") << Platform::Windows << QStringList{"Arial"} << ""
                                      << "DefaultFamily" << false << true;
    QTest::newRow("windows, names compared exactly") << Platform::Windows << QStringList{"segoe ui"} << ""
                                                     << "DefaultFamily" << false << true;
    // Versions must be compared number by number. As text, 10.10 would sort before 10.9 and lose
    // the substitution that holds from 10.9 on.
    QTest::newRow("macOS 10.10 with Lucida") << Platform::MacOS << QStringList{"Lucida Grande"} << "10.10"
                                             << "Lucida Grande" << true << true;
    QTest::newRow("macOS 10.9 without Lucida") << Platform::MacOS << QStringList{"Helvetica"} << "10.9"
                                               << "DefaultFamily" << true << true;
    // Same family as on 10.10, but below 10.9 no substitution is asked for.
    QTest::newRow("macOS 10.8") << Platform::MacOS << QStringList{"Lucida Grande"} << "10.8"
                                << "Lucida Grande" << false << true;
    // Segoe UI is among the installed families here too, yet the current family comes back and the
    // application font is left unset.
    QTest::newRow("linux keeps the default font") << Platform::Linux << both << ""
                                                  << "CurrentFamily" << false << false;
}

void TestSetupMain::fontChoice()
{
    QFETCH(Platform, platform);
    QFETCH(QStringList, installed);
    QFETCH(QString, macVersion);
    QFETCH(QString, family);
    QFETCH(bool, substitute);
    QFETCH(bool, setFont);

    // The rows for other systems leave the version text empty, which gives a null version number.
    const FontChoice choice = chooseDefaultFont(platform, installed, "CurrentFamily", "DefaultFamily",
                                                QVersionNumber::fromString(macVersion));
    QCOMPARE(choice.family, family);
    QCOMPARE(choice.substituteLucida, substitute);
    QCOMPARE(choice.setApplicationFont, setFont);
}

// The sheet is compared as a whole text, so its leading blank, the quotes around the family and
// the unit pt all count.
void TestSetupMain::styleSheet_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("Segoe UI 9") << "Segoe UI" << 9 << " * {font-family: 'Segoe UI';font-size: 9pt;}";
    QTest::newRow("DejaVu Sans 10") << "DejaVu Sans" << 10 << " * {font-family: 'DejaVu Sans';font-size: 10pt;}";
}

void TestSetupMain::styleSheet()
{
    QFETCH(QString, family);
    QFETCH(int, size);
    QFETCH(QString, sheet);
    QCOMPARE(styleSheetFor(family, size), sheet);
}

void TestSetupMain::helpCommand_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<bool>("shellOpen");
    QTest::addColumn<QString>("program");
    const QString path = "/opt/My Tools/Quorvel; rm -rf ~/to_include/help.pdf";
    QTest::newRow("linux") << Platform::Linux << false << "xdg-open";
    QTest::newRow("macOS") << Platform::MacOS << false << "open";
    // On Windows no program is named and shellOpen is set instead. The path is still handed over
    // as the single argument.
    QTest::newRow("windows") << Platform::Windows << true << "";
}

void TestSetupMain::helpCommand()
{
    QFETCH(Platform, platform);
    QFETCH(bool, shellOpen);
    QFETCH(QString, program);
    // blanks and shell characters in the path stay inside the one argument
    const QString path = "/opt/My Tools/Quorvel; rm -rf ~/to_include/help.pdf";
    const OpenDocumentCommand command = openDocumentCommand(platform, path);
    QCOMPARE(command.shellOpen, shellOpen);
    QCOMPARE(command.program, program);
    // Comparing with a one-element list proves that the path was neither split at its blanks nor
    // quoted or escaped.
    QCOMPARE(command.arguments, QStringList{path});
}

void TestSetupMain::errorInSlotIsReportedAndProgramGoesOn()
{
    // The application object of this test is the program's own (see main below): an error thrown in a
    // slot reached through a mouse click is printed, and the next click works.
    QVERIFY(qobject_cast<QuorvelApplication *>(QCoreApplication::instance()));
    QPushButton button(QStringLiteral("go"));
    button.resize(80, 30);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int calls = 0;
    // The first click throws and later ones merely count, so the second click below can succeed.
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (++calls == 1)
            throw std::runtime_error("broken command");
    });
    // Must stand before the click, because the report is written while the click is being handled.
    StdoutCapture err(stderr);
    QTest::mouseClick(&button, Qt::LeftButton);
    // A heading and an error line alone would give two line ends. The count above two asked for
    // below therefore needs at least one frame between them.
    const QByteArray report = err.bytes();
    QVERIFY2(report.contains("Traceback (most recent call last):"), report.constData());
    QVERIFY2(report.contains("std::runtime_error: broken command"), report.constData());
    // this system (glibc) gives a trace: frames stand between the heading and the error
    QVERIFY2(report.count('\n') > 2, report.constData());
    // The count reaches 2 only if the application still delivers events after the exception.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(calls, 2);
}

// Where traces are available, the report is the heading, the frames and the error line, in that
// order. Elsewhere the heading goes together with the frames, leaving one line.
void TestSetupMain::errorReportByPlatform_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<bool>("traces");
    QTest::addColumn<QByteArray>("report");
    const QByteArray withTrace = "Traceback (most recent call last):\n  quorvel(main+0x1f) [0x4011]\n"
                                 "std::runtime_error: broken command\n";
    const QByteArray withoutTrace = "std::runtime_error: broken command\n";
    QTest::newRow("linux") << Platform::Linux << true << withTrace;
    QTest::newRow("macOS") << Platform::MacOS << true << withTrace;
    QTest::newRow("windows: kind and message only") << Platform::Windows << false << withoutTrace;
    QTest::newRow("other system: kind and message only") << Platform::Other << false << withoutTrace;
}

void TestSetupMain::errorReportByPlatform()
{
    QFETCH(Platform, platform);
    QFETCH(bool, traces);
    QFETCH(QByteArray, report);
    QCOMPARE(tracesAvailable(platform), traces);
    // The same frames are passed in for each platform, so their absence from the Windows report
    // shows that errorReport() leaves them out by itself.
    const std::string text =
        errorReport(platform, "std::runtime_error", "broken command", "  quorvel(main+0x1f) [0x4011]\n");
    QCOMPARE(QByteArray::fromStdString(text), report);
}

// Written out in place of a Qt Test macro, since the macro would create a plain Qt application and
// errorInSlotIsReportedAndProgramGoesOn() needs the program's own class.
int main(int argc, char **argv)
{
    QuorvelApplication app(argc, argv);
    TestSetupMain test;
    // The exit code is the number of failed tests, so 0 means that they passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_setupmain.moc"
