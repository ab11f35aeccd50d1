// The result panel of one result tab: a header row with a title and two counts over a table view
// that shows one table of the results database, sorted and cut to a number of rows, and the copy
// of selected cells to the clipboard as tab-separated text.
#pragma once

#include <QtWidgets>
namespace results_ui {
#include "ui_UI_results_widget.h"
}

#include <QModelIndexList>
#include <QSqlDatabase>
#include <QString>

class QAbstractItemModel;
class QSqlQueryModel;

class Results : public QWidget, public results_ui::Ui_Form
{
    Q_OBJECT
public:
    // Shows the whole table unsorted; callers normally ask for a sorted view at once.
    Results(const QSqlDatabase &db, const QString &table, QWidget *parent = nullptr);

    // Re-queries the table sorted by sortKey ("alphabetical": gram ascending; else that column
    // descending) and cut to resultSize ("all" or a row count); a key that the table has no column
    // for gives way to "freq" (see usableSortKey). Returns the key used. A query that the database
    // refuses leaves an empty model.
    QString updateTableWidget(const QString &sortKey = QStringLiteral("freq"),
                              const QString &resultSize = QStringLiteral("all"));
    // The key by which table of db can be sorted (see SqliteActions::usable_sort_key).
    static QString usableSortKey(const QSqlDatabase &db, const QString &table, const QString &sortKey);
    // The words a status line adds when a table was sorted by another key than the one asked for:
    // empty when used is requested.
    static QString sortFallbackNote(const QString &requested, const QString &used);
    // Copies the bounding block of the selected cells, with a header line, to the clipboard.
    void copyTableItems();

    // The query text of updateTableWidget.
    static QString viewQuery(const QString &table, const QString &sortKey, const QString &resultSize);
    // The clipboard text for the selected cells of a model (empty when nothing is selected).
    static QString selectionText(const QAbstractItemModel *model, const QModelIndexList &selected);

    ~Results() override;

    QString table;
    QSqlDatabase db;
    QSqlQueryModel *model = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showQuery(const QString &statement);

    // The panel reads through a connection of its own to db's file. A query model that has not
    // fetched all its rows keeps its connection's read open, and with it the state of the database
    // that the connection sees: on a shared connection one panel scrolled half-way would keep every
    // other panel from seeing the tables that a copy has since written.
    QSqlDatabase readDb_;
    QString readConnection_;
};
