// The bounded accessible table (see LargeTableAccessible.h).
#include "LargeTableAccessible.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

namespace {

// One cell of a view: its text, place and selection, read from the view when asked.
class CellAccessible : public QAccessibleInterface
{
public:
    CellAccessible(QTableView *view, int row, int column) : view_(view), row_(row), column_(column) {}

    bool isValid() const override
    {
        return view_ && view_->model() && row_ < view_->model()->rowCount() && column_ < view_->model()->columnCount();
    }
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
        if (t == QAccessible::Description)
            return view_->model()->headerData(column_, Qt::Horizontal).toString();
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect r = view_->visualRect(index());
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        if (!isValid())
            return s;
        s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index());
        s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index()));
        return s;
    }

    int row() const { return row_; }
    int column() const { return column_; }
    const QTableView *view() const { return view_.data(); }

private:
    QModelIndex index() const { return view_->model()->index(row_, column_); }

    QPointer<QTableView> view_;
    int row_;
    int column_;
};

bool isLargeTable(QObject *object)
{
    const QString name = object->objectName();
    return qobject_cast<QTableView *>(object) &&
           (name == QLatin1String("tableViewResults") || name == QLatin1String("tableViewConcordance"));
}

QAccessibleInterface *largeTableFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (isLargeTable(object))
        return new LargeTableAccessible(static_cast<QTableView *>(object));
    // Qt would give the view's viewport a table interface of its own, with every cell.
    QObject *owner = object->parent();
    if (owner && isLargeTable(owner) && static_cast<QTableView *>(owner)->viewport() == object)
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Client);
    return nullptr;
}

} // namespace

LargeTableAccessible::LargeTableAccessible(QTableView *view) : QAccessibleWidget(view, QAccessible::Table) {}

LargeTableAccessible::~LargeTableAccessible()
{
    for (QAccessible::Id id : qAsConst(cells_))
        QAccessible::deleteAccessibleInterface(id);
}

void LargeTableAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(largeTableFactory);
}

QTableView *LargeTableAccessible::view() const
{
    return static_cast<QTableView *>(widget());
}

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
    int last = view()->rowAt(view()->viewport()->height() - 1);
    if (last < 0)
        last = model->rowCount() - 1;
    return last - first + 1;
}

int LargeTableAccessible::childCount() const
{
    const QAbstractItemModel *model = view()->model();
    return model ? visibleRows() * model->columnCount() : 0;
}

QAccessibleInterface *LargeTableAccessible::child(int index) const
{
    const QAbstractItemModel *model = view()->model();
    if (!model || index < 0 || index >= childCount())
        return nullptr;
    const int columns = model->columnCount();
    return cell(firstRow() + index / columns, index % columns);
}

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

QAccessibleInterface *LargeTableAccessible::childAt(int x, int y) const
{
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cell(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *LargeTableAccessible::cell(int row, int column) const
{
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    const auto found = cells_.constFind(key);
    if (found != cells_.constEnd()) {
        if (QAccessibleInterface *kept = QAccessible::accessibleInterface(*found))
            return kept;
    }
    auto *made = new CellAccessible(view(), row, column);
    cells_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}
