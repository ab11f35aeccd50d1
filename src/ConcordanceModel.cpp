// The table of a concordance tab (see ConcordanceModel.h).
#include "ConcordanceModel.h"

#include <QFileInfo>

ConcordanceModel::ConcordanceModel(const QStringList &files, QObject *parent)
    : QAbstractTableModel(parent), files_(files)
{
    for (const QString &path : files)
        names_ << QFileInfo(path).fileName();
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
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const bool right = index.column() == Left || index.column() == Line;
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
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
    if (key_ != 0) {
        // A sorted view takes the new lines in their sorted places.
        beginResetModel();
        lines_ += lines;
        order_ = Concordance::sortOrder(lines_, key_);
        endResetModel();
        return;
    }
    const int first = lines_.size();
    beginInsertRows(QModelIndex(), first, first + lines.size() - 1);
    lines_ += lines;
    for (int i = first; i < lines_.size(); ++i)
        order_.push_back(i);
    endInsertRows();
}

void ConcordanceModel::clear()
{
    beginResetModel();
    lines_.clear();
    order_.clear();
    endResetModel();
}

void ConcordanceModel::sortBy(int key)
{
    beginResetModel();
    key_ = key;
    order_ = Concordance::sortOrder(lines_, key_);
    endResetModel();
}

QByteArray ConcordanceModel::fileText() const
{
    QByteArray text = Concordance::tsvHeader();
    for (int i : order_)
        text += Concordance::tsvRow(lines_.at(i), files_.value(lines_.at(i).fileId));
    return text;
}
