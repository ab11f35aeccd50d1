// The corpus file list pane. It keeps no copy of the list: every operation reads
// Settings.General.corpusFiles afresh and leaves the rows, the count and the progress bar matching it.
#include "widgetCorpusList.h"

#include "Settings.h"

#include <algorithm>

namespace {

QStringList corpusFiles()
{
    return Settings::General().list("corpusFiles");
}

// The extension of the last path component, from its last dot, dot included. Dots at the very start
// of the component do not begin one, so ".txt" alone has none.
QString extensionOf(const QString &path)
{
    int start = path.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    start = qMax(start, path.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    while (start < path.size() && path.at(start) == QLatin1Char('.'))
        ++start;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < start)
        return QString();
    return path.mid(dot);
}

// A path cut into pieces at its maximal runs of decimal digits (any script): text pieces and digit
// runs alternate, beginning with a text piece that may be empty, so pieces at the same place are of
// the same kind. A digit run is kept as its digit values without leading zeros.
struct NaturalKey
{
    QVector<QVector<uint>> pieces; // even index: code points of a text piece; odd: digit values
    QVector<uint> whole;           // code points of the whole text, for the tie-break
};

NaturalKey naturalKey(const QString &text)
{
    NaturalKey key;
    key.whole = text.toUcs4();
    QVector<uint> piece;
    bool inDigits = false;
    for (uint c : qAsConst(key.whole)) {
        const bool digit = QChar::isDigit(c);
        if (digit != inDigits) {
            key.pieces << piece;
            piece.clear();
            inDigits = digit;
        }
        if (digit) {
            const uint value = uint(QChar::digitValue(c));
            if (!(piece.isEmpty() && value == 0))
                piece << value;
        } else {
            piece << c;
        }
    }
    key.pieces << piece;
    return key;
}

int compareNumbers(const QVector<uint> &a, const QVector<uint> &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i) ? -1 : 1;
    }
    return 0;
}

bool lessCodePoints(const QVector<uint> &a, const QVector<uint> &b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

bool naturalLess(const NaturalKey &a, const NaturalKey &b)
{
    const int common = qMin(a.pieces.size(), b.pieces.size());
    for (int i = 0; i < common; ++i) {
        const QVector<uint> &x = a.pieces.at(i);
        const QVector<uint> &y = b.pieces.at(i);
        if (i % 2 == 1) {
            const int c = compareNumbers(x, y);
            if (c != 0)
                return c < 0;
        } else if (x != y) {
            return lessCodePoints(x, y);
        }
    }
    if (a.pieces.size() != b.pieces.size())
        return a.pieces.size() < b.pieces.size();
    return lessCodePoints(a.whole, b.whole);
}

} // namespace

CorpusList::CorpusList(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    setAcceptDrops(true);
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list view would otherwise take the Copy key for its current row alone, and the main
    // window's Copy shortcut would take it for the results; while the list has the focus, the key
    // copies the selected file names.
    listWidget->installEventFilter(this);
    labelCorpusSize->setText(QString::number(getCorpusSize()));
    addCorpusFilesToInterface();
}

void CorpusList::addFiles(const QStringList &new_file_names)
{
    const QStringList accepted = Settings::Files().list("validExtensions");
    QStringList files = corpusFiles();
    for (const QString &path : new_file_names) {
        if (accepted.contains(extensionOf(path).toLower()))
            files << path;
    }
    files.removeDuplicates();
    files = naturalSort(files);
    setCorpusFiles(files);

    if (!files.isEmpty())
        addCorpusFilesToInterface();
    progressBarFilesProc->setValue(files.isEmpty() ? 0 : 100);
}

void CorpusList::addCorpusFilesToInterface()
{
    listWidget->clear();
    progressBarFilesProc->setValue(0);
    const QStringList files = corpusFiles();
    for (const QString &path : files)
        listWidget->addItem(getPath(path));
    showCountAndProgress(files.size());
}

QString CorpusList::getPath(const QString &path) const
{
    if (Settings::Files().flag("showFullPath"))
        return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    return QFileInfo(path).fileName();
}

int CorpusList::getCorpusSize() const
{
    return corpusFiles().size();
}

QStringList CorpusList::naturalSort(const QStringList &mylist) const
{
    QVector<QPair<NaturalKey, QString>> keyed;
    keyed.reserve(mylist.size());
    for (const QString &text : mylist)
        keyed.append(qMakePair(naturalKey(text), text));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return naturalLess(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(keyed.size());
    for (const auto &entry : qAsConst(keyed))
        sorted << entry.second;
    return sorted;
}

void CorpusList::closeFiles()
{
    QList<int> rows;
    const auto selected = listWidget->selectedItems();
    for (QListWidgetItem *item : selected)
        rows << listWidget->row(item);
    // Highest position first, so the positions still to remove stay valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());

    QStringList files = corpusFiles();
    for (int row : qAsConst(rows)) {
        if (row >= 0 && row < files.size())
            files.removeAt(row);
    }
    setCorpusFiles(files);

    listWidget->clear();
    if (!files.isEmpty())
        addCorpusFilesToInterface();
    showCountAndProgress(files.size());
}

void CorpusList::closeAllFiles()
{
    setCorpusFiles(QStringList());
    listWidget->clear();
    showCountAndProgress(0);
}

void CorpusList::copyViewItems()
{
    // selectedItems() reports the rows in the order they were selected, which is the order copied.
    const auto selected = listWidget->selectedItems();
    if (selected.isEmpty())
        return;
    const QStringList files = corpusFiles();
    QStringList names;
    for (QListWidgetItem *item : selected) {
        const int row = listWidget->row(item);
        names << (row >= 0 && row < files.size() ? getPath(files.at(row)) : item->text());
    }
    QGuiApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

void CorpusList::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy))
        copyViewItems();
    QWidget::keyPressEvent(event);
}

bool CorpusList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == listWidget) {
        if (event->type() == QEvent::ShortcutOverride
            && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            copyViewItems();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CorpusList::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->accept();
    else
        event->ignore();
}

void CorpusList::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CorpusList::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    QStringList paths;
    const auto urls = event->mimeData()->urls();
    for (const QUrl &url : urls)
        paths << url.toLocalFile(); // empty for a URL that is not a local file: no extension, skipped
    addFiles(paths);
    emit filesDropped();
}

void CorpusList::setCorpusFiles(const QStringList &files)
{
    Settings::General().setValue("corpusFiles", files);
}

void CorpusList::showCountAndProgress(int count)
{
    labelCorpusSize->setText(QString::number(count));
    progressBarFilesProc->setValue(count == 0 ? 0 : 100);
}
