// quorvel_helpdoc: turns the Markdown user guide (docs/help.md) into the A4 PDF that the Help command opens,
// so that the shipped document is always built from its source. Runs at build time without a display.
//
// Usage: quorvel_helpdoc [--title TEXT] <input.md> <output.pdf>
// On any failure it prints one clear line on standard error, exits with a non-zero status and leaves an
// existing output file untouched.

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kResolutionDpi = 300;
constexpr qreal kSideMarginMm = 20.0;
constexpr qreal kTopMarginMm = 20.0;
constexpr qreal kBottomMarginMm = 22.0; // leaves room for the footer line below the text body
constexpr qreal kFooterGapMm = 8.0;     // from the end of the text body to the footer's baseline
constexpr qreal kBodyPointSize = 10.5;
constexpr qreal kFooterPointSize = 8.0;

// The font tried first: DejaVu comes with fonts-dejavu-core on Debian and covers the guide's characters.
const char *const kPreferredFamily = "DejaVu Sans";
const char *const kFontAdvice = "install a TrueType font package (on Debian: fonts-dejavu-core) and build again";

struct Outcome
{
    bool ok = true;
    QString message;
};

Outcome failure(const QString &message)
{
    return Outcome{false, message};
}

// Reads the whole file and decodes it strictly: a guide with broken bytes would print as garbage.
Outcome readUtf8(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    *text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return failure(QStringLiteral("%1 is not valid UTF-8 text").arg(path));
    if (text->trimmed().isEmpty())
        return failure(QStringLiteral("%1 holds no text; refusing to write an empty document").arg(path));
    return {};
}

// Without an installed font the offscreen platform lays text out with nothing to draw it with and the
// PDF gets blank pages, so a missing or unusable font stops the build here.
Outcome chooseFont(QFont *font)
{
    const QStringList families = QFontDatabase().families();
    if (families.isEmpty())
        return failure(QStringLiteral("no font is installed; ") + QLatin1String(kFontAdvice));
    const QString preferred = QLatin1String(kPreferredFamily);
    *font = families.contains(preferred) ? QFont(preferred) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font->setPointSizeF(kBodyPointSize);
    // With no real font Qt falls back to a nameless box engine that maps every character to one glyph.
    const QRawFont raw = QRawFont::fromFont(*font);
    const QVector<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("Ab"));
    if (!raw.isValid() || raw.familyName().isEmpty() || raw.fontTable("head").isEmpty() || glyphs.size() != 2 ||
        glyphs.at(0) == 0 || glyphs.at(0) == glyphs.at(1))
        return failure(QStringLiteral("no usable font for the text; ") + QLatin1String(kFontAdvice));
    return {};
}

void collectTables(QTextFrame *frame, QList<QTextTable *> *tables)
{
    const QList<QTextFrame *> children = frame->childFrames();
    for (QTextFrame *child : children) {
        if (auto *table = qobject_cast<QTextTable *>(child))
            tables->append(table);
        collectTables(child, tables);
    }
}

// Markdown tables come without visible rules; thin borders, padding and a shaded header row that repeats
// on the next page make the parameter tables readable on paper.
void styleTables(QTextDocument *doc)
{
    QList<QTextTable *> tables;
    collectTables(doc->rootFrame(), &tables);
    for (QTextTable *table : qAsConst(tables)) {
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderBrush(QColor(0x99, 0x99, 0x99));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(4);
        format.setHeaderRowCount(1);
        format.setTopMargin(4);
        format.setBottomMargin(8);
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat cellFormat = cell.format();
            cellFormat.setBackground(QColor(0xEE, 0xEA, 0xF3));
            cell.setFormat(cellFormat);
        }
    }
}

// The importer gives code spans and blocks the platform's fixed font, which headless is the general,
// proportional font at 12 pt; code is the only text to which it gives a font family of its own. Give code
// a real monospace face at the body size and shade fenced blocks.
void styleCode(QTextDocument *doc, const QFont &bodyFont)
{
    QFontDatabase fonts;
    QString mono = QStringLiteral("DejaVu Sans Mono");
    if (!fonts.families().contains(mono)) {
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        const QStringList families = fonts.families();
        for (const QString &family : families) {
            if (fonts.isFixedPitch(family)) {
                mono = family;
                break;
            }
        }
    }
    QTextCharFormat codeChars;
    codeChars.setFontFamily(mono);
    codeChars.setFontFamilies(QStringList{mono});
    codeChars.setFontPointSize(bodyFont.pointSizeF() * 0.92);
    QTextBlockFormat codeBlock;
    codeBlock.setBackground(QColor(0xF3, 0xF3, 0xF3));
    codeBlock.setLeftMargin(12);
    codeBlock.setRightMargin(12);

    // Collect first, format afterwards: merging formats splits and joins the fragments being walked.
    QVector<int> codeBlocks;
    QVector<QPair<int, int>> codeRuns;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // The importer ends a fenced block with an empty line of its own; leave that one unshaded.
        const bool trailingEmpty =
            block.text().isEmpty() && !block.next().blockFormat().hasProperty(QTextFormat::BlockCodeFence);
        if (block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) && !trailingEmpty)
            codeBlocks.append(block.position());
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(QTextFormat::FontFamily) ||
                block.blockFormat().hasProperty(QTextFormat::BlockCodeFence))
                codeRuns.append(qMakePair(fragment.position(), fragment.position() + fragment.length()));
        }
    }
    QTextCursor cursor(doc);
    for (int position : qAsConst(codeBlocks)) {
        cursor.setPosition(position);
        cursor.mergeBlockFormat(codeBlock);
    }
    for (const auto &run : qAsConst(codeRuns)) {
        cursor.setPosition(run.first);
        cursor.setPosition(run.second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(codeChars);
    }
}

// The importer sets headings close to the text above them; air above a heading shows where a section
// starts, and the two top levels take the dark purple of the program's icon.
void styleHeadings(QTextDocument *doc)
{
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level == 0)
            continue;
        QTextBlockFormat format;
        format.setTopMargin(level <= 2 ? 16 : 10);
        format.setBottomMargin(4);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(format);
        if (level <= 2) {
            QTextCharFormat chars;
            chars.setForeground(QColor(0x3D, 0x1F, 0x63));
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(chars);
        }
    }
}

// The footer names the document: the title given on the command line, else the first level-1 heading.
QString documentTitle(const QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1)
            return block.text().trimmed();
    }
    return QString();
}

double mmToPixels(qreal mm)
{
    return mm * kResolutionDpi / 25.4;
}

// The pictures of the guide (Markdown "![text](path)", the path relative to the guide's folder) are read
// here: a picture that is missing would otherwise print as an empty box.
Outcome loadImages(QTextDocument *doc, const QString &folder)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            const QImage image(QDir(folder).filePath(name));
            if (image.isNull())
                return failure(QStringLiteral("cannot read the image %1 that the guide shows").arg(name));
            doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
    }
    return {};
}

// Screenshots are taken at about 96 pixels per inch; on the page they keep that size, or the width of the
// text body when they are wider (bodyWidth in the PDF's pixels).
void fitImages(QTextDocument *doc, qreal bodyWidth)
{
    // Collect first, format afterwards, as styleCode does.
    QVector<int> positions;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                positions.append(it.fragment().position());
        }
    }
    QTextCursor cursor(doc);
    for (int position : qAsConst(positions)) {
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        const QImage image = doc->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
        if (image.isNull())
            continue;
        // The layout counts an image's size at 96 pixels per inch and scales it to the device.
        const qreal width = std::min(bodyWidth * 96.0 / kResolutionDpi, qreal(image.width()));
        format.setWidth(width);
        format.setHeight(width * image.height() / image.width());
        cursor.setCharFormat(format);
    }
}

// Lays the document out on A4 pages and paints page by page, with "title  page n of m" as footer.
Outcome renderPdf(QTextDocument *doc, const QFont &font, const QString &title, QByteArray *pdf)
{
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolutionDpi);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("quorvel_helpdoc"));

    // The layout measures text on the PDF device itself, so page breaks fall where they print.
    doc->documentLayout()->setPaintDevice(&writer);
    doc->setDocumentMargin(0);
    const QRectF body(mmToPixels(kSideMarginMm), mmToPixels(kTopMarginMm),
                      writer.width() - 2 * mmToPixels(kSideMarginMm),
                      writer.height() - mmToPixels(kTopMarginMm) - mmToPixels(kBottomMarginMm));
    fitImages(doc, body.width());
    doc->setPageSize(body.size());
    const int pageCount = doc->pageCount();

    QFont footerFont = font;
    footerFont.setPointSizeF(kFooterPointSize);

    QPainter painter;
    if (!painter.begin(&writer))
        return failure(QStringLiteral("cannot start the PDF writer"));
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        painter.setClipRect(body);
        painter.translate(body.left(), body.top() - page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        context.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();

        painter.save();
        painter.setFont(footerFont);
        painter.setPen(QColor(0x55, 0x55, 0x55));
        const qreal baseline = body.bottom() + mmToPixels(kFooterGapMm);
        const QRectF footer(body.left(), baseline - painter.fontMetrics().ascent(), body.width(),
                            painter.fontMetrics().height());
        painter.drawLine(QPointF(body.left(), footer.top() - mmToPixels(1.5)),
                         QPointF(body.right(), footer.top() - mmToPixels(1.5)));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignTop, title);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignTop,
                         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount));
        painter.restore();
    }
    if (!painter.end())
        return failure(QStringLiteral("the PDF writer failed"));

    // Text drawn without a font leaves no embedded font program: better no document than blank pages.
    if (!pdf->startsWith("%PDF") || !pdf->contains("/FontFile"))
        return failure(QStringLiteral("the PDF holds no embedded font, so its text would not show; ") +
                       QLatin1String(kFontAdvice));
    return {};
}

// QSaveFile writes beside the target and renames at the end: a failed run, or another build folder
// writing the same document at the same moment, never leaves a half-written PDF behind.
Outcome writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

// A build without a desktop session has no runtime folder; Qt's note about it is noise in the build log.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

int report(const Outcome &outcome)
{
    std::fprintf(stderr, "quorvel_helpdoc: error: %s\n", qUtf8Printable(outcome.message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The tool never shows a window; without a display it still needs a platform that has fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quorvel_helpdoc"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a Markdown document as an A4 PDF."));
    parser.addHelpOption();
    const QCommandLineOption titleOption(QStringLiteral("title"),
                                         QStringLiteral("Footer title (default: the first level-1 heading)."),
                                         QStringLiteral("text"));
    parser.addOption(titleOption);
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("The Markdown file to read (UTF-8)."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The PDF file to write."));
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "quorvel_helpdoc: error: expected an input and an output file\n%s",
                     qUtf8Printable(parser.helpText()));
        return 2;
    }
    const QString &inputPath = arguments.at(0);
    const QString &outputPath = arguments.at(1);

    QString markdown;
    Outcome outcome = readUtf8(inputPath, &markdown);
    if (!outcome.ok)
        return report(outcome);
    QFont font;
    outcome = chooseFont(&font);
    if (!outcome.ok)
        return report(outcome);

    QTextDocument doc;
    doc.setDefaultFont(font);
    // The guide is text only: a "<query>" in it is text to show, not an HTML tag that would swallow
    // what follows.
    doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                              QTextDocument::MarkdownNoHTML));
    styleTables(&doc);
    styleCode(&doc, font);
    styleHeadings(&doc);
    outcome = loadImages(&doc, QFileInfo(inputPath).absolutePath());
    if (!outcome.ok)
        return report(outcome);
    QString title = parser.value(titleOption);
    if (title.isEmpty())
        title = documentTitle(doc);

    QByteArray pdf;
    outcome = renderPdf(&doc, font, title, &pdf);
    if (!outcome.ok)
        return report(outcome);
    outcome = writeFile(outputPath, pdf);
    if (!outcome.ok)
        return report(outcome);
    return 0;
}
