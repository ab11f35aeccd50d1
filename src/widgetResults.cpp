// The result panel (see widgetResults.h).
#include "widgetResults.h"

#include "SqliteActions.h"
#include "helpers/PlainText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>
#include <set>

namespace {

// Shows a real as a copy and a save write it ("77461.14"), where Qt's own text keeps six
// significant digits ("77461.1") and the view would disagree with the file.
class SavedRealDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        if (value.userType() == QMetaType::Double)
            return PlainText::ofValue(value);
        return QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

Results::Results(const QSqlDatabase &db_, const QString &table_, QWidget *parent)
    : QWidget(parent), table(table_), db(db_)
{
    setupUi(this);
    static int panels = 0;
    readConnection_ = QStringLiteral("quorvel_view_%1").arg(++panels);
    readDb_ = QSqlDatabase::cloneDatabase(db, readConnection_);
    if (!readDb_.open()) {
        // Without a connection of its own the panel reads through the one it was given.
        readDb_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(readConnection_);
        readConnection_.clear();
        readDb_ = db;
    }
    // The table view handles the Copy key itself (copying one cell); the panel's copy takes over.
    tableViewResults->installEventFilter(this);
    tableViewResults->setItemDelegate(new SavedRealDelegate(tableViewResults));
    showQuery(QStringLiteral("select * from %1").arg(table));
}

Results::~Results()
{
    // The model's query must end before its connection goes.
    tableViewResults->setModel(nullptr);
    delete model;
    model = nullptr;
    readDb_ = QSqlDatabase();
    if (!readConnection_.isEmpty()) {
        QSqlDatabase::database(readConnection_, false).close();
        QSqlDatabase::removeDatabase(readConnection_);
    }
}

QString Results::viewQuery(const QString &table, const QString &sortKey, const QString &resultSize)
{
    // The same order and limit as the export, which must write the rows that the view shows.
    return QStringLiteral("select * from %1 %2").arg(table, SqliteActions::order_and_limit(sortKey, resultSize));
}

QString Results::usableSortKey(const QSqlDatabase &db, const QString &table, const QString &sortKey)
{
    return SqliteActions::usable_sort_key(SqliteActions::column_names(db, table), sortKey);
}

QString Results::sortFallbackNote(const QString &requested, const QString &used)
{
    if (requested == used)
        return QString();
    return QStringLiteral(" (sorted by %1: the table has no column %2)").arg(used, requested);
}

QString Results::updateTableWidget(const QString &sortKey, const QString &resultSize)
{
    const QString used = usableSortKey(readDb_, table, sortKey);
    showQuery(viewQuery(table, used, resultSize));
    return used;
}

void Results::showQuery(const QString &statement)
{
    // End the previous read first: until it ends, the connection sees the database as it was then.
    if (model)
        model->clear();
    // The copies re-create tables on a connection of their own; see reload_schema.
    SqliteActions::reload_schema(readDb_);
    // A query that fails leaves the model without columns and rows; nothing is reported.
    auto *next = new QSqlQueryModel(this);
    next->setQuery(QSqlQuery(statement, readDb_));

    QItemSelectionModel *oldSelection = tableViewResults->selectionModel();
    QSqlQueryModel *old = model;
    model = next;
    tableViewResults->setModel(model);
    // The view neither owns its models nor deletes the selection model that it replaces. Deleting
    // the old model also ends its query, so no read is left open on the database.
    delete oldSelection;
    delete old;

    // Fitting the columns of a visible view would repaint it column by column.
    tableViewResults->hide();
    tableViewResults->resizeColumnsToContents();
    tableViewResults->show();
}

QString Results::selectionText(const QAbstractItemModel *model, const QModelIndexList &selected)
{
    if (!model || selected.isEmpty())
        return QString();
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    std::set<std::pair<int, int>> cells;
    std::set<int> usedColumns;
    for (const QModelIndex &index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
        cells.emplace(index.row(), index.column());
        usedColumns.insert(index.column());
    }

    QStringList header;
    for (int c = left; c <= right; ++c)
        header.append(usedColumns.count(c) ? model->headerData(c, Qt::Horizontal).toString() : QString());
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = top; r <= bottom; ++r) {
        QStringList line;
        for (int c = left; c <= right; ++c)
            line.append(cells.count({r, c}) ? PlainText::ofValue(model->data(model->index(r, c))) : QString());
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void Results::copyTableItems()
{
    QItemSelectionModel *selection = tableViewResults->selectionModel();
    if (!selection)
        return;
    const QString text = selectionText(model, selection->selectedIndexes());
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

void Results::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyTableItems();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Results::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableViewResults && event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->matches(QKeySequence::Copy)) {
            copyTableItems();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
