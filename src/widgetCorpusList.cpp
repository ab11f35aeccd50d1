// The corpus file list pane. It keeps no copy of the list: every operation reads its list in
// Settings.General afresh and leaves the rows, the count and the progress bar matching it.
#include "widgetCorpusList.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "engine/CorpusOrder.h"
#include "helpers/helper_FileIO.h"

#include <algorithm>

CorpusList::CorpusList(QWidget *parent, Kind kind)
    : QWidget(parent), filesKey_(kind == Kind::Reference ? SettingsKeys::kReferenceFiles : SettingsKeys::kCorpusFiles)
{
    setupUi(this);
    if (kind == Kind::Reference) {
        // The reference's files: the same list and commands, its own title; indexing shows its
        // progress on the corpus's bar.
        filename_label->setText(QStringLiteral("Reference corpus"));
        setObjectName(QStringLiteral("referenceList"));
        listWidget->setObjectName(QStringLiteral("referenceListWidget"));
        label_5->hide();
        progressBarFilesProc->hide();
    }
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
    const QStringList texts = shownPaths(files);
    for (int row = 0; row < files.size(); ++row) {
        auto *item = new QListWidgetItem(texts.at(row), listWidget);
        // A row that names folders to tell its file apart shows the whole path on hover.
        if (!Settings::Files().flag(SettingsKeys::kShowFullPath) &&
            texts.at(row) != QFileInfo(files.at(row)).fileName())
            item->setData(kPathTipRole, QDir::toNativeSeparators(absolutePath(files.at(row))));
        item->setToolTip(item->data(kPathTipRole).toString());
    }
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
            item->setToolTip(item->data(kPathTipRole).toString());
        } else {
            item->setIcon(warning);
            item->setToolTip(QDir::toNativeSeparators(files[row]) + QStringLiteral(": ") + *reason);
        }
    }
}

QString CorpusList::getPath(const QString &path) const
{
    QStringList files = corpusFiles();
    int row = files.indexOf(path);
    if (row < 0) {
        files << path;
        row = files.size() - 1;
    }
    return shownPaths(files).at(row);
}

QStringList CorpusList::shownPaths(const QStringList &files) const
{
    QStringList absolutes;
    for (const QString &path : files)
        absolutes << absolutePath(path);
    if (Settings::Files().flag(SettingsKeys::kShowFullPath)) {
        for (QString &path : absolutes)
            path = QDir::toNativeSeparators(path);
        return absolutes;
    }
    QStringList texts = distinctPathTails(absolutes);
    for (int i = 0; i < texts.size(); ++i) {
        // Below the folder of an Open Dir the path is kept whole, even where its name alone is unique.
        const auto folder = openedFrom_.constFind(absolutes.at(i));
        if (folder != openedFrom_.constEnd()) {
            const QString below = QDir(*folder).relativeFilePath(absolutes.at(i));
            if (below.count(QLatin1Char('/')) > texts.at(i).count(QLatin1Char('/')))
                texts[i] = below;
        }
        texts[i] = QDir::toNativeSeparators(texts.at(i));
    }
    return texts;
}

QString CorpusList::absolutePath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

int CorpusList::getCorpusSize() const
{
    return corpusFiles().size();
}

QStringList CorpusList::corpusFiles() const
{
    return Settings::General().list(filesKey_);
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
    const QStringList texts = shownPaths(corpusFiles());
    QStringList names;
    for (QListWidgetItem *item : selected) {
        const int row = listWidget->row(item);
        names << (row >= 0 && row < texts.size() ? texts.at(row) : item->text());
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
    Settings::General().setValue(filesKey_, files);
}

void CorpusList::showCountAndProgress(int count)
{
    labelCorpusSize->setText(QString::number(count));
    progressBarFilesProc->setValue(count == 0 ? 0 : 100);
}
