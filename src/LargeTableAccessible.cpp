// The bounded accessible table (see LargeTableAccessible.h).
#include "LargeTableAccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

namespace {

// One cell of a view: its text, place and selection, read from the view when asked.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // Only the place is kept, no text or index, so the answers follow the model as it is when
    // asked.
    CellAccessible(QTableView *view, int row, int column) : view_(view), row_(row), column_(column) {}

    bool isValid() const override
    {
        // view_ turns null when the view is destroyed, and the model may have shrunk since the
        // cell was made. Negative places are not tested here: cellAt() and child() refuse them
        // before a cell exists.
        return view_ && view_->model() && row_ < view_->model()->rowCount() && column_ < view_->model()->columnCount();
    }
    // A cell has no QObject behind it, so Qt can find it only by the id under which
    // LargeTableAccessible::cell() registers it.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description))
            return QString();
        // The column's header serves as the description, which tells the user the column although
        // columnHeaderCells() returns nothing.
        if (t == QAccessible::Description)
            return view_->model()->headerData(column_, Qt::Horizontal).toString();
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // visualRect() answers in viewport coordinates, while accessibility clients expect screen
        // coordinates; hence the mapping through the viewport, not the view, whose origin includes
        // the headers.
        const QRect r = view_->visualRect(index());
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the table cell part lies at another address than
        // the object, and the caller turns the void pointer straight back into that part.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }
    // Its place in the table, for a screen reader's row and column announcements.
    int columnExtent() const override { return 1; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int rowIndex() const override { return row_; }
    bool isSelected() const override { return state().selected; }
    QAccessibleInterface *table() const override { return parent(); }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        // A cell whose place is gone still gets a state, without the selection and visibility that
        // need a valid index.
        if (!isValid())
            return s;
        s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index());
        // Cells reached through cellAt() can lie far off screen, and child() also counts columns
        // scrolled out sideways; both are reported as invisible.
        s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index()));
        return s;
    }

    int row() const { return row_; }
    int column() const { return column_; }
    const QTableView *view() const { return view_.data(); }

private:
    // Built anew at each use, since a plain QModelIndex must not be kept across model changes. It
    // dereferences the view and the model: call isValid() first.
    QModelIndex index() const { return view_->model()->index(row_, column_); }

    QPointer<QTableView> view_;
    int row_;
    int column_;
};

// Both tests count: the names pick out the two big tables, and the type test is what makes the
// static_casts to QTableView in largeTableFactory() valid.
bool isLargeTable(QObject *object)
{
    const QString name = object->objectName();
    return qobject_cast<QTableView *>(object) &&
           (name == QLatin1String("tableViewResults") || name == QLatin1String("tableViewConcordance"));
}

// Qt calls this for an object that has no interface yet. A null answer passes the object on to the
// other factories, so the rest of the widgets keep Qt's own interfaces. The class name is ignored,
// as the object's name decides.
QAccessibleInterface *largeTableFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (isLargeTable(object))
        return new LargeTableAccessible(static_cast<QTableView *>(object));
    // Qt would give the view's viewport a table interface of its own, with every cell.
    QObject *owner = object->parent();
    // A plain client widget has no table interface, so the cells are reached through the view
    // alone.
    if (owner && isLargeTable(owner) && static_cast<QTableView *>(owner)->viewport() == object)
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Client);
    return nullptr;
}

} // namespace

LargeTableAccessible::LargeTableAccessible(QTableView *view) : QAccessibleWidget(view, QAccessible::Table) {}

LargeTableAccessible::~LargeTableAccessible()
{
    // The registry owns the cells, so they are removed by id and not with delete. qAsConst keeps
    // the loop from detaching the hash.
    for (QAccessible::Id id : qAsConst(cells_))
        QAccessible::deleteAccessibleInterface(id);
}

void LargeTableAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Qt asks the factory installed last first, so this one comes before the built-in widget
    // factory.
    QAccessible::installFactory(largeTableFactory);
}

QTableView *LargeTableAccessible::view() const
{
    return static_cast<QTableView *>(widget());
}

// rowAt() gives -1 where no row lies at that height, as in an empty table; 0 keeps the arithmetic
// of child() and indexOfChild() valid.
int LargeTableAccessible::firstRow() const
{
    const int row = view()->rowAt(0);
    return row < 0 ? 0 : row;
}

int LargeTableAccessible::visibleRows() const
{
    const QAbstractItemModel *model = view()->model();
    if (!model || model->rowCount() == 0)
        return 0;
    const int first = firstRow();
    // Rows 40 to 64 on screen give 64 - 40 + 1 = 25. When the rows end above the bottom edge,
    // rowAt() gives -1 and the model's last row closes the range.
    int last = view()->rowAt(view()->viewport()->height() - 1);
    if (last < 0)
        last = model->rowCount() - 1;
    return last - first + 1;
}

// All columns count, also those scrolled out sideways: 25 visible rows of 6 columns make 150
// children, however many rows the model has.
int LargeTableAccessible::childCount() const
{
    const QAbstractItemModel *model = view()->model();
    return model ? visibleRows() * model->columnCount() : 0;
}

// Children are numbered row by row from the first visible row. With row 40 on top and 6 columns,
// index 13 is row 40 + 13 / 6 = 42, column 13 % 6 = 1. The same index names another cell after
// scrolling. A model without columns has no children, so the division is not reached.
QAccessibleInterface *LargeTableAccessible::child(int index) const
{
    const QAbstractItemModel *model = view()->model();
    if (!model || index < 0 || index >= childCount())
        return nullptr;
    const int columns = model->columnCount();
    return cell(firstRow() + index / columns, index % columns);
}

// The inverse of child(): with row 40 on top and 6 columns, the cell at row 42, column 1 gives (42
// - 40) * 6 + 1 = 13. A cell of another view, or one in a row that has left the screen, gives -1,
// since it is no child at the moment. Change the numbering in both methods together.
int LargeTableAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cellChild = dynamic_cast<const CellAccessible *>(child);
    if (!cellChild || cellChild->view() != view() || !view()->model())
        return -1;
    const int offset = cellChild->row() - firstRow();
    if (offset < 0 || offset >= visibleRows())
        return -1;
    return offset * view()->model()->columnCount() + cellChild->column();
}

// The point comes in screen coordinates. One that hits no cell, such as the space below the last
// row, gives an invalid index and so null.
QAccessibleInterface *LargeTableAccessible::childAt(int x, int y) const
{
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cell(index.row(), index.column()) : nullptr;
}

void *LargeTableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Without this answer a client would see no table here and could reach only the visible
    // children. The cast selects the table base's address, as in the cell's interface_cast().
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// The table interface: every row of the model by its place, made only when asked for; the children
// above stay the rows on screen.

QAccessibleInterface *LargeTableAccessible::cellAt(int row, int column) const
{
    // Without a model both counts are 0, so every place is refused here and cell() is given only
    // places that exist.
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    return cell(row, column);
}

int LargeTableAccessible::columnCount() const
{
    return view()->model() ? view()->model()->columnCount() : 0;
}

int LargeTableAccessible::rowCount() const
{
    return view()->model() ? view()->model()->rowCount() : 0;
}

QString LargeTableAccessible::columnDescription(int column) const
{
    return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

QString LargeTableAccessible::rowDescription(int row) const
{
    return view()->model() ? view()->model()->headerData(row, Qt::Vertical).toString() : QString();
}

// The full number, without the limit of selectedCells(): with 3000 cells selected this says 3000
// while the list holds 1000.
int LargeTableAccessible::selectedCellCount() const
{
    return view()->selectionModel() ? view()->selectionModel()->selectedIndexes().size() : 0;
}

int LargeTableAccessible::selectedColumnCount() const
{
    return selectedColumns().size();
}

int LargeTableAccessible::selectedRowCount() const
{
    return selectedRows().size();
}

QList<QAccessibleInterface *> LargeTableAccessible::selectedCells() const
{
    // A whole table selected would make an interface of every cell: the first ones tell enough.
    constexpr int kMostCells = 1000;
    QList<QAccessibleInterface *> cells;
    if (!view()->selectionModel())
        return cells;
    for (const QModelIndex &index : view()->selectionModel()->selectedIndexes()) {
        // The limit bounds the interfaces made and registered; the selection model still lists all
        // its indexes first.
        if (cells.size() == kMostCells)
            break;
        cells << cell(index.row(), index.column());
    }
    return cells;
}

// Only columns selected in every row are listed, so a few selected cells give an empty list;
// selectedColumnCount() follows the same rule.
QList<int> LargeTableAccessible::selectedColumns() const
{
    QList<int> columns;
    if (view()->selectionModel())
        for (const QModelIndex &index : view()->selectionModel()->selectedColumns())
            columns << index.column();
    return columns;
}

// Likewise only rows selected in full, each once, by the index of its first column.
QList<int> LargeTableAccessible::selectedRows() const
{
    QList<int> rows;
    if (view()->selectionModel())
        for (const QModelIndex &index : view()->selectionModel()->selectedRows())
            rows << index.row();
    return rows;
}

bool LargeTableAccessible::isColumnSelected(int column) const
{
    return view()->selectionModel() && view()->selectionModel()->isColumnSelected(column, QModelIndex());
}

bool LargeTableAccessible::isRowSelected(int row) const
{
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, QModelIndex());
}

// Goes through the view rather than the selection model, so that the view's selection mode and
// behaviour apply.
bool LargeTableAccessible::selectRow(int row)
{
    view()->selectRow(row);
    return true;
}

bool LargeTableAccessible::selectColumn(int column)
{
    view()->selectColumn(column);
    return true;
}

bool LargeTableAccessible::unselectRow(int row)
{
    if (!view()->selectionModel() || !view()->model())
        return false;
    // One index is enough to name the row: the Rows flag widens the deselection to all its
    // columns. The view has no call for this, hence the selection model and the null tests above.
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

bool LargeTableAccessible::unselectColumn(int column)
{
    if (!view()->selectionModel() || !view()->model())
        return false;
    view()->selectionModel()->select(view()->model()->index(0, column),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Columns);
    return true;
}

void LargeTableAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    // Rows come and go (a new query, a sort): the cells handed out name places that may be gone.
    for (QAccessible::Id id : qAsConst(cells_))
        QAccessible::deleteAccessibleInterface(id);
    // The ids must go together with the interfaces they named; cell() then fills the hash afresh.
    // Pointers handed out before this call are dead after it.
    cells_.clear();
}

// Every cell interface comes from here, so repeated questions about one place get the same object
// while it lives. Callers check the place; this method does not.
QAccessibleInterface *LargeTableAccessible::cell(int row, int column) const
{
    // Row in the upper 32 bits, column in the lower: row 3, column 5 gives 3 * 4294967296 + 5 =
    // 12884901893. The quint32 casts keep a sign from spreading into the other half.
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    const auto found = cells_.constFind(key);
    if (found != cells_.constEnd()) {
        // The registry may no longer know the id; then a new cell is made and its id replaces the
        // old one under the same key.
        if (QAccessibleInterface *kept = QAccessible::accessibleInterface(*found))
            return kept;
    }
    auto *made = new CellAccessible(view(), row, column);
    // Registering hands ownership to Qt's registry, so only the id is kept here, for the lookup
    // above and the later deletion.
    cells_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}
