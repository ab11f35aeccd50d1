// A corpus file list: the left pane that shows Settings.General.corpusFiles (its only writer) in
// natural order, with the file count and the application's progress bar; files come in by the File
// menu and by drops, and leave by Close File(s) and Close All Files. A second one, of kind Reference,
// shows the reference corpus (Settings.General.referenceFiles) under it, without the progress bar.
#pragma once

#include <QtWidgets>

namespace corpuslist_ui {
#include "ui_UI_corpuslist_widget.h"
}

class CorpusList : public QWidget, public corpuslist_ui::Ui_Form
{
    Q_OBJECT

public:
    enum class Kind { Corpus, Reference };
    explicit CorpusList(QWidget *parent = nullptr, Kind kind = Kind::Corpus);

    // The list's files as stored, in their order.
    QStringList corpusFiles() const;

    // Appends the paths with an accepted extension, drops duplicate texts, puts the whole list into
    // natural order and shows it.
    // Files of a folder chosen in Open Dir give folder: their rows show the path below it.
    void addFiles(const QStringList &new_file_names, const QString &folder = QString());
    // Shows the corpus list again: row i is entry i.
    void addCorpusFilesToInterface();
    // The text a row shows for path: the shortest tail of its path that no other corpus file's path
    // ends with (its file name when that is unique; for a file added by Open Dir, at least its path
    // below the chosen folder), or its absolute normalised path when Settings.Files.showFullPath is
    // on. A row that shows folders has the whole path as its tooltip.
    QString getPath(const QString &path) const;
    // The texts of the rows for files, in their order (see getPath).
    QStringList shownPaths(const QStringList &files) const;
    int getCorpusSize() const;
    // Marks the rows of the files that indexing left out, in whole or in part, with a warning icon
    // and a tooltip that names the reason (reason by path as stored); the other rows lose any mark.
    void markLeftOut(const QHash<QString, QString> &reasons);
    // The same texts in natural order: digit runs compare by value, other text by code point; texts
    // that are still equal (e.g. "f01" and "f1") fall back to code-point order of the whole text.
    QStringList naturalSort(const QStringList &mylist) const;
    void closeFiles();
    void closeAllFiles();
    // Copies the display texts of the selected rows, in selection order, one per line.
    void copyViewItems();

signals:
    // A drop with URLs is about to change the corpus list: the main window lets a running task that
    // reads the list end first (the connection is direct, so the list changes only afterwards).
    void aboutToChangeCorpus();
    // A drop with URLs has ended (after addFiles, also when nothing was added): the main window
    // resets and indexes the corpus, as after Open File(s).
    void filesDropped();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The General key of the list's files.
    const char *filesKey_;
    // Where a row keeps the tooltip it has when indexing marks nothing on it.
    static constexpr int kPathTipRole = Qt::UserRole + 1;
    static QString absolutePath(const QString &path);
    // The folder chosen in Open Dir for each file it added, by absolute normalised path.
    QHash<QString, QString> openedFrom_;
    void setCorpusFiles(const QStringList &files);
    void showCountAndProgress(int count);
};
