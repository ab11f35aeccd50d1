// What assistive technology sees of the result and concordance tables: the cells of the rows on
// screen only. Qt's own table interface offers every cell of the model, and a screen reader that
// walks them keeps the window busy for minutes on a table of many thousand rows.
#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class QTableView;

class LargeTableAccessible : public QAccessibleWidget
{
public:
    explicit LargeTableAccessible(QTableView *view);
    ~LargeTableAccessible() override;

    // Makes the program's result and concordance views (by object name) use this interface. Once
    // per process; later calls do nothing.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    QTableView *view() const;
    // The first row on screen and how many rows are (partly) visible.
    int firstRow() const;
    int visibleRows() const;
    QAccessibleInterface *cell(int row, int column) const;

    // The cells handed out so far, by row and column; Qt's registry owns them until we go.
    mutable QHash<quint64, QAccessible::Id> cells_;
};
