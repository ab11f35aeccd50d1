// What assistive technology sees of the result and concordance tables: as children, the cells of the
// rows on screen only; through the table interface, any cell by its row and column, made when asked.
// Qt's own interface makes every cell of the model a child, and a screen reader that walks them keeps
// the window busy for minutes on a table of many thousand rows.
#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class QTableView;

class LargeTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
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
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The table as a whole, for a screen reader's table navigation: rows and columns of the model.
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    QTableView *view() const;
    // The first row on screen and how many rows are (partly) visible.
    int firstRow() const;
    int visibleRows() const;
    QAccessibleInterface *cell(int row, int column) const;

    // The cells handed out so far, by row and column; Qt's registry owns them until we go.
    mutable QHash<quint64, QAccessible::Id> cells_;
};
