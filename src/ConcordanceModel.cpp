// The table of a concordance tab (see ConcordanceModel.h).
#include "ConcordanceModel.h"

#include "helpers/helper_FileIO.h"

#include <QDir>

#include <algorithm>

// Keeps the found lines in file order and shows them through a separate list of line indexes, so
// sorting never moves a line. Lines come in through append, which adds them at the end and, under
// a sort key, has reorder put them in place; sortBy goes through reorder too. The cells, the row
// lookup and the saved text all read the lines through that list, so they agree on the order. It
// must hold one entry for each line.
ConcordanceModel::ConcordanceModel(const QStringList &files, QObject *parent)
    : QAbstractTableModel(parent), files_(files)
{
    // Files of one name in different folders are told apart by as much of their paths as it takes.
    for (const QString &name : distinctPathTails(files))
        names_ << QDir::toNativeSeparators(name);
}

int ConcordanceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(order_.size());
}

int ConcordanceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConcordanceModel::data(const QModelIndex &index, int role) const
{
    // This check has to come first: lineAt indexes order_ without one of its own.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const bool right = index.column() == Left || index.column() == Line;
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && index.column() == File)
        return QDir::toNativeSeparators(files_.value(lineAt(index.row()).fileId));
    if (role != Qt::DisplayRole)
        return QVariant();
    const ConcordanceLine &line = lineAt(index.row());
    switch (index.column()) {
    case File:
        return names_.value(line.fileId);
    case Line:
        return line.line;
    case Left:
        return line.left;
    case Match:
        return line.match;
    case Right:
        return line.right;
    }
    return QVariant();
}

QVariant ConcordanceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const kNames[] = {"file", "line", "left", "match", "right"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromLatin1(kNames[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ConcordanceModel::append(const QVector<ConcordanceLine> &lines)
{
    if (lines.isEmpty())
        return;
    const int first = lines_.size();
    // Rows and lines are equal in number, so the new rows go in after the last one, whatever the
    // sort: with 3 lines held and 2 added, rows 3 to 4.
    beginInsertRows(QModelIndex(), first, first + lines.size() - 1);
    lines_ += lines;
    for (int i = first; i < lines_.size(); ++i)
        order_.push_back(i);
    endInsertRows();
    // A sorted view takes the new lines in their sorted places.
    if (key_ != 0)
        reorder(Concordance::sortOrder(lines_, key_));
}

int ConcordanceModel::rowOfLine(int index) const
{
    const auto found = std::find(order_.begin(), order_.end(), index);
    return found == order_.end() ? -1 : int(found - order_.begin());
}

void ConcordanceModel::clear()
{
    // The sort key is kept, so lines appended after a clear are sorted by it again.
    beginResetModel();
    lines_.clear();
    order_.clear();
    endResetModel();
}

void ConcordanceModel::sortBy(int key)
{
    key_ = key;
    reorder(Concordance::sortOrder(lines_, key_));
}

void ConcordanceModel::reorder(std::vector<int> order)
{
    // A change of layout, not a reset: the view keeps its columns' widths and its selection.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> rowOfLine(order.size());
    for (std::size_t row = 0; row < order.size(); ++row)
        rowOfLine[std::size_t(order[row])] = int(row);
    // Read after the signal, on which selection models make their persistent indexes, and mapped
    // before order_ is replaced, since the old order_ tells which line an index stood for.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex &index : before)
        after << index.sibling(rowOfLine[std::size_t(order_[std::size_t(index.row())])], index.column());
    order_ = std::move(order);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QByteArray ConcordanceModel::fileText() const
{
    QByteArray text = Concordance::tsvHeader();
    for (int i : order_)
        text += Concordance::tsvRow(lines_.at(i), files_.value(lines_.at(i).fileId));
    return text;
}
