// The lines of a concordance tab as a table: file (its name, with the folders that tell it apart from
// another corpus file of that name; the whole path as its tooltip), line, left (right-aligned, so that
// the matches line up), match, right; shown in file order or sorted by a word around the match.
#pragma once

#include "engine/Concordance.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

#include <vector>

class ConcordanceModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { File, Line, Left, Match, Right, ColumnCount };

    // files: the corpus list the lines' file ids index.
    explicit ConcordanceModel(const QStringList &files, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Adds lines found after those held (in file order).
    void append(const QVector<ConcordanceLine> &lines);
    void clear();
    // Shows the lines sorted by a key of Concordance::sortKeyNames (0: file order).
    void sortBy(int key);
    int sortKey() const { return key_; }
    // The row that shows the index-th line in file order, whatever the sort; -1 when there is none.
    int rowOfLine(int index) const;

    // The rows as shown, as a saved file holds them: header, full paths.
    QByteArray fileText() const;

private:
    // Shows the lines in order (line indexes), keeping the view's widths and selection.
    void reorder(std::vector<int> order);
    const ConcordanceLine &lineAt(int row) const { return lines_.at(order_[std::size_t(row)]); }

    QStringList files_;
    QStringList names_;
    QVector<ConcordanceLine> lines_;
    std::vector<int> order_;
    int key_ = 0;
};
