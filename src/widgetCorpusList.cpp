// The corpus file list pane. It keeps no copy of the list: every operation reads
// Settings.General.corpusFiles afresh and leaves the rows, the count and the progress bar matching it.
#include "widgetCorpusList.h"

#include "CorpusOrder.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <algorithm>

namespace {

QStringList corpusFiles()
{
    return Settings::General().list(SettingsKeys::kCorpusFiles);
}

} // namespace

CorpusList::CorpusList(QWidget *parent) : QWidget(parent)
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

void CorpusList::addFiles(const QStringList &new_file_names, const QString &folder)
{
    if (!folder.isEmpty()) {
        const QString base = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
        for (const QString &path : new_file_names)
            openedFrom_.insert(QDir::cleanPath(QDir::current().absoluteFilePath(path)), base);
    }
    const QStringList files =
        CorpusOrder::addFiles(corpusFiles(), new_file_names, Settings::Files().list(SettingsKeys::kValidExtensions));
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

void CorpusList::markLeftOut(const QHash<QString, QString> &reasons)
{
    const QStringList files = corpusFiles();
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int row = 0; row < listWidget->count() && row < files.size(); ++row) {
        QListWidgetItem *item = listWidget->item(row);
        const auto reason = reasons.constFind(files[row]);
        if (reason == reasons.constEnd()) {
            item->setIcon(QIcon());
            item->setToolTip(QString());
        } else {
            item->setIcon(warning);
            item->setToolTip(QDir::toNativeSeparators(files[row]) + QStringLiteral(": ") + *reason);
        }
    }
}

QString CorpusList::getPath(const QString &path) const
{
    if (Settings::Files().flag(SettingsKeys::kShowFullPath))
        return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const auto folder = openedFrom_.constFind(absolute);
    if (folder != openedFrom_.constEnd())
        return QDir::toNativeSeparators(QDir(*folder).relativeFilePath(absolute));
    return QFileInfo(path).fileName();
}

int CorpusList::getCorpusSize() const
{
    return corpusFiles().size();
}

QStringList CorpusList::naturalSort(const QStringList &mylist) const
{
    return CorpusOrder::naturalSort(mylist);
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
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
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
    emit aboutToChangeCorpus();
    addFiles(paths);
    emit filesDropped();
}

void CorpusList::setCorpusFiles(const QStringList &files)
{
    Settings::General().setValue(SettingsKeys::kCorpusFiles, files);
}

void CorpusList::showCountAndProgress(int count)
{
    labelCorpusSize->setText(QString::number(count));
    progressBarFilesProc->setValue(count == 0 ? 0 : 100);
}
