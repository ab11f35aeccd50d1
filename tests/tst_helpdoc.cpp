// Checks the user guide that the Help command opens: the build's to_include/help.pdf is a real, multi-page
// PDF with text in it, built from docs/help.md, and the quorvel_helpdoc tool that makes it converts Markdown,
// refuses bad input with a clear message and never damages an existing output file.

#include "support/ProgramRun.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kTool = QStringLiteral(QUORVEL_HELPDOC_TOOL);
const QString kHelpSource = QStringLiteral(QUORVEL_HELP_SOURCE);
const QString kHelpPdf = QStringLiteral(QUORVEL_HELP_PDF);

// Qt's PDF writer gives every page object "/Type /Page"; the page tree is "/Type /Pages".
int pageCount(const QByteArray &pdf)
{
    return pdf.count("/Type /Page") - pdf.count("/Type /Pages");
}

// The text of a PDF through pdftotext (poppler-utils), with all white space runs made single blanks so that
// phrases wrapped over two lines still match. Empty when pdftotext is not installed.
QString pdfText(const QString &pdfPath)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return QString();
    QProcess process;
    process.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

ProgramRun runTool(const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runProgram(kTool, arguments, env, 120000);
}

// A guide long enough for several pages, with the constructs the real guide uses.
QByteArray sampleMarkdown()
{
    // "<query>" is text, as the guide writes tab titles; read as a tag it would swallow the rest.
    QByteArray text = "# Sample Guide\n\nThe frame `in the * of` has the fillers *middle* and **end**.\n\n"
                      "A tab is titled \"Plot: <query>\".\n\n"
                      "| gram | freq |\n|---|---|\n| in the \\* of | 3 |\n\n```\n[\\p{Letter}\\p{Number}]+\n```\n\n";
    for (int i = 1; i <= 120; ++i)
        text += "Paragraph " + QByteArray::number(i) +
                " of the sample, long enough to fill a line or two of an A4 "
                "page when it is set in the body font of the document.\n\n";
    return text;
}

} // namespace

class TestHelpDoc : public QObject
{
    Q_OBJECT

private slots:
    void builtDocumentIsPdf();
    void builtDocumentText_data();
    void builtDocumentText();
    void convertsMarkdown();
    void rejectsBadInput_data();
    void rejectsBadInput();
    void refusesWithoutFont();
};

void TestHelpDoc::builtDocumentIsPdf()
{
    QVERIFY2(QFileInfo::exists(kHelpPdf), qPrintable(kHelpPdf + QStringLiteral(" was not built")));
    const QByteArray pdf = TestFiles::read(kHelpPdf);
    QVERIFY(pdf.startsWith("%PDF"));
    QVERIFY2(pageCount(pdf) > 1, qPrintable(QStringLiteral("pages: %1").arg(pageCount(pdf))));
    // Text needs an embedded font program; blank pages would have none.
    QVERIFY(pdf.contains("/FontFile"));
    // The screenshots the guide shows are drawn into it.
    QVERIFY(pdf.contains("/Subtype /Image"));
    // The build re-makes the PDF whenever its source changes.
    QVERIFY(QFileInfo(kHelpPdf).lastModified() >= QFileInfo(kHelpSource).lastModified());
}

void TestHelpDoc::builtDocumentText_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::newRow("title") << QStringLiteral("Quorvel User Guide");
    QTest::newRow("menu command") << QStringLiteral("Save Display Results As...");
    QTest::newRow("panel control") << QStringLiteral("N-Gram Min. Length");
    QTest::newRow("default pattern") << QStringLiteral("[\\p{Letter}\\p{Number}]+");
    QTest::newRow("encoding message") << QStringLiteral("File Reading Error");
    QTest::newRow("default file name") << QStringLiteral("quorvel_gram_all_results.txt");
    QTest::newRow("capturing groups") << QStringLiteral("Token patterns with capturing groups");
    QTest::newRow("worked example") << QStringLiteral("in the * of 3 2 0.67 0.92");
    QTest::newRow("page footer") << QStringLiteral("Page 1 of");
}

void TestHelpDoc::builtDocumentText()
{
    QFETCH(QString, phrase);
    const QString text = pdfText(kHelpPdf);
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed; the font check of builtDocumentIsPdf stands in");
    QVERIFY2(text.contains(phrase), qPrintable(phrase));
}

void TestHelpDoc::convertsMarkdown()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("guide.md"));
    const QString output = dir.filePath(QStringLiteral("guide.pdf"));
    QVERIFY(TestFiles::write(input, sampleMarkdown()));

    const ProgramRun run = runTool({input, output});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QByteArray pdf = TestFiles::read(output);
    QVERIFY(pdf.startsWith("%PDF"));
    QVERIFY(pageCount(pdf) >= 2);
    QVERIFY(pdf.contains("/FontFile"));
    // No temporary file is left beside the output.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    const QString text = pdfText(output);
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QVERIFY(text.contains(QStringLiteral("Paragraph 120 of the sample")));
    QVERIFY(text.contains(QStringLiteral("Plot: <query>")));
    QVERIFY(text.contains(QStringLiteral("in the * of")));
    QVERIFY(text.contains(QStringLiteral("Sample Guide Page 1 of %1").arg(pageCount(pdf))));
}

void TestHelpDoc::rejectsBadInput_data()
{
    QTest::addColumn<QString>("inputName");
    QTest::addColumn<QByteArray>("inputBytes"); // not written when null
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing input") << QStringLiteral("absent.md") << QByteArray() << QStringLiteral("out.pdf")
                                   << QStringLiteral("cannot read");
    QTest::newRow("not UTF-8") << QStringLiteral("latin1.md") << QByteArray("# Caf\xe9\n\nna\xefve\n")
                               << QStringLiteral("out.pdf") << QStringLiteral("is not valid UTF-8");
    QTest::newRow("cut UTF-8 sequence") << QStringLiteral("cut.md") << QByteArray("# Guide\n\ncaf\xc3")
                                        << QStringLiteral("out.pdf") << QStringLiteral("is not valid UTF-8");
    QTest::newRow("empty") << QStringLiteral("empty.md") << QByteArray(" \n\n\t\n") << QStringLiteral("out.pdf")
                           << QStringLiteral("holds no text");
    QTest::newRow("missing image") << QStringLiteral("pictured.md")
                                   << QByteArray("# Guide\n\nThe plot:\n\n![The plot](absent.png)\n")
                                   << QStringLiteral("out.pdf") << QStringLiteral("cannot read the image absent.png");
    QTest::newRow("output folder missing")
        << QStringLiteral("good.md") << QByteArray("# Guide\n\nText.\n") << QStringLiteral("no/such/folder/out.pdf")
        << QStringLiteral("cannot write");
}

// Every failure names its cause on standard error, ends with a non-zero status and leaves whatever was at
// the output path as it was.
void TestHelpDoc::rejectsBadInput()
{
    QFETCH(QString, inputName);
    QFETCH(QByteArray, inputBytes);
    QFETCH(QString, outputName);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(inputName);
    const QString output = dir.filePath(outputName);
    if (!inputBytes.isNull())
        QVERIFY(TestFiles::write(input, inputBytes));
    const QByteArray previous("%PDF-1.4 an earlier guide that must survive\n");
    const bool outputFolderExists = QFileInfo(output).absoluteDir().exists();
    if (outputFolderExists)
        QVERIFY(TestFiles::write(output, previous));

    const ProgramRun run = runTool({input, output});
    QVERIFY(run.status > 0);
    QVERIFY2(run.err.contains("quorvel_helpdoc: error: "), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    if (outputFolderExists)
        QCOMPARE(TestFiles::read(output), previous);
    else
        QVERIFY(!QFileInfo::exists(output));
}

// A machine without fonts would get a PDF of blank pages; the tool must stop the build instead.
void TestHelpDoc::refusesWithoutFont()
{
#ifndef Q_OS_LINUX
    QSKIP("fonts are found through fontconfig on Linux only");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("fonts.conf"));
    const QByteArray noFonts = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                               "<dir>" +
                               dir.filePath(QStringLiteral("none")).toUtf8() +
                               "</dir>"
                               "<cachedir>" +
                               dir.filePath(QStringLiteral("cache")).toUtf8() +
                               "</cachedir>"
                               "</fontconfig>\n";
    QVERIFY(TestFiles::write(config, noFonts));
    const QString input = dir.filePath(QStringLiteral("guide.md"));
    const QString output = dir.filePath(QStringLiteral("guide.pdf"));
    QVERIFY(TestFiles::write(input, "# Guide\n\nText.\n"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config);
    const ProgramRun run = runTool({input, output}, environment);
    QVERIFY(run.status > 0);
    QVERIFY2(run.err.contains("fonts-dejavu-core"), run.err.constData());
    QVERIFY(!QFileInfo::exists(output));
}

QTEST_GUILESS_MAIN(TestHelpDoc)
#include "tst_helpdoc.moc"
