// The result panel: its form, the query it builds and shows, what a refused query leaves, the copy
// of selected cells, and re-querying after a copy on a worker thread has changed the table.
#include "Settings.h"
#include "SqliteActions.h"
#include "helpers/PlainText.h"
#include "support/ResultsDatabaseFixture.h"
#include "support/RowSources.h"
#include "support/StdoutCapture.h"
#include "support/TableRows.h"
#include "widgetResults.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Reads the horizontal headers from left to right. A model with no columns, such as the one left
// by a refused query, gives an empty list rather than an error.
QStringList columnTitles(const QAbstractItemModel *model)
{
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles.append(model->headerData(c, Qt::Horizontal).toString());
    return titles;
}

// The default column 0 fits the results table, where gram comes first. A slot table such as
// results0 starts with slot, so its callers pass 1. Tests compare the size of this list with the
// full row count, even for models that still had rows to fetch.
QStringList grams(QAbstractItemModel *model, int column = 0)
{
    return TableRows::modelColumn(model, column);
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus _data
// where there is one. The two fill functions are plain private methods so that they are not run as
// tests. The fixture base supplies query and dir, which the tests use directly.
class TestResults : public QObject, private ResultsDatabaseFixture
{
    Q_OBJECT

private slots:
    // Called by Qt Test before every test and before every data row, so each row starts from a
    // newly opened database.
    void init();
    // Called after every test and data row, also when a check in it has failed.
    void cleanup();

    void formAndPlaceholder();
    void viewAndExportAgree_data();
    void viewAndExportAgree();
    void shownRealsAsSaved_data();
    void shownRealsAsSaved();
    void placeholderTable_data();
    void placeholderTable();
    void shownRows_data();
    void shownRows();
    void refusedQueryThenValid();
    void copyBlock_data();
    void copyBlock();
    void copyCtrlClickOrder();
    void copyNothingSelectedKeepsClipboard();
    void copyKey();
    void requeryAfterWorkerCopy();
    void panelMidFetchDoesNotHideNewTables();

private:
    void fillMain();
    void fillSlotTable();
};

void TestResults::init()
{
    // A failed check here makes Qt Test skip the test function that would have followed, so no
    // test runs on a database that did not open.
    QVERIFY(openResultsDatabase());
    // The sample rows go down to freq 1 and doc_freq 1 (iota * f *), and the tests count all
    // twelve of them, so both minimums are held at 1.
    Settings::Controllers().setValue("spinBoxMinFreq", 1);
    Settings::Controllers().setValue("spinBoxMinRange", 1);
}

void TestResults::cleanup()
{
    closeResultsDatabase();
}

// Frames with two open slots: one per line of the view, in the order the copy writes them.
void TestResults::fillMain()
{
    // The slot size has to be set before the store call and must match the number of values in
    // each string below. The table gets gram, freq and doc_freq plus two columns per slot, so size
    // 2 gives 3 + 2 * 2 = 7 columns.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("2"));
    // The frequencies are all different, so an order by freq has no ties. The strings of alpha *
    // the * begin with a space, which leaves the first slot without a value; that row is later
    // expected to show -1 in ttr_s1. Zeta, alpha and Alpha differ in case to test the alphabetical
    // order.
    SqliteActions(*query).store_ngram_results_in_sqlite(walk({
        resultRow("Zeta * of *", 12, 3, "0.5 1.0", "0.25 0.9"),
        resultRow("alpha * the *", 7, 2, " 0.5", " 0.8"),
        resultRow("Alpha * in *", 30, 5, "0.125 0.375", "0.625 0.875"),
        resultRow("beta * a *", 2, 1, "0.6666666666666666 0.5", "1.0 0.5"),
        resultRow("gamma * b *", 9, 4, "0.2 0.3", "0.4 0.5"),
        resultRow("delta * c *", 5, 1, "0.11 0.2", "0.3 0.4"),
        resultRow("eps * d *", 4, 1, "0.09 0.2", "0.3 0.4"),
        resultRow("eta * e *", 3, 1, "0.08 0.2", "0.3 0.4"),
        resultRow("iota * f *", 1, 1, "0.07 0.2", "0.3 0.4"),
        resultRow("kappa * g *", 6, 2, "0.06 0.2", "0.3 0.4"),
        resultRow("mu * h *", 8, 3, "0.05 0.2", "0.3 0.4"),
        resultRow("nu * i *", 10, 3, "0.04 0.2", "0.3 0.4"),
    }));
}

void TestResults::fillSlotTable()
{
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // carries on.
    QVERIFY(query->exec("CREATE TABLE results0 (slot, gram, freq, doc_freq)"));
    // The insertion order cat, Dog, ant matches neither the order by freq (Dog 5, cat 3, ant 1)
    // nor the alphabetical one (Dog, ant, cat), so a query that did not sort could not pass for
    // either.
    QVERIFY(query->exec("INSERT INTO results0 VALUES (1, 'cat', 3, 2), (1, 'Dog', 5, 1), (1, 'ant', 1, 1)"));
}

void TestResults::formAndPlaceholder()
{
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    QCOMPARE(view.table, QStringLiteral("results"));
    QCOMPARE(view.labelMain->text(), QStringLiteral("Type a label here"));
    QCOMPARE(view.labelTypes->text(), QStringLiteral("Gram Types"));
    QCOMPARE(view.labelTypesCount->text(), QStringLiteral("0"));
    QCOMPARE(view.labelTokens->text(), QStringLiteral("Gram Tokens"));
    QCOMPARE(view.labelTokensCount->text(), QStringLiteral("0"));
    QCOMPARE(view.labelMain->font().family(), QStringLiteral("MS UI Gothic"));
    QVERIFY(view.labelMain->font().bold());
    QVERIFY(!view.labelTypesCount->font().bold());
    QCOMPARE(view.labelTokens->font().pointSize(), 9);
    QVERIFY(view.layout()->contentsMargins().isNull());

    // Before any copy: the placeholder's columns and no rows, whatever the panel asks for.
    QCOMPARE(columnTitles(view.tableViewResults->model()), QStringList({"gram", "freq", "docfreq", "ttr", "norm_ent"}));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("100"));
    // The tester checks the model for consistency as soon as it is built and again on the model's
    // signals. In QtTest mode a violation counts as a failure of this test.
    QAbstractItemModelTester tester(view.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(columnTitles(view.tableViewResults->model()), QStringList({"gram", "freq", "docfreq", "ttr", "norm_ent"}));
    QCOMPARE(view.model->rowCount(), 0);
    // The panel itself is not shown in this test, so isVisible() would be false in any case.
    // isHidden() tells whether the table view was hidden explicitly.
    QVERIFY(!view.tableViewResults->isHidden());
}

// Each row gives one table, sort key and size to both the panel and the export. rowCount is
// checked against the saved file, and the shown rows must then equal the saved ones, so the number
// holds for both.
void TestResults::viewAndExportAgree_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("rowCount");
    QTest::newRow("freq, 3") << "results"
                             << "freq"
                             << "3" << 3;
    QTest::newRow("alphabetical, all") << "results"
                                       << "alphabetical"
                                       << "all" << 12;
    QTest::newRow("ttr_s2, 5") << "results"
                               << "ttr_s2"
                               << "5" << 5;
    QTest::newRow("doc_freq, 0") << "results"
                                 << "doc_freq"
                                 << "0" << 0;
    QTest::newRow("negative size: all rows") << "results"
                                             << "freq"
                                             << "-1" << 12;
    QTest::newRow("empty size: all rows in both") << "results"
                                                  << "freq"
                                                  << "" << 12;
    QTest::newRow("lone plus: all rows in both") << "results"
                                                 << "freq"
                                                 << "+" << 12;
    QTest::newRow("slot table by freq") << "results0"
                                        << "freq"
                                        << "2" << 2;
    QTest::newRow("slot table alphabetical") << "results0"
                                             << "alphabetical"
                                             << "all" << 3;
    QTest::newRow("slot key on a slot table: freq in both") << "results0"
                                                            << "ttr_s1"
                                                            << "all" << 3;
    // Four is a valid size here, so four of the twelve rows are expected although the results
    // table has slots 1 and 2 only and therefore no ttr_s4 column.
    QTest::newRow("slot key the run lacks: freq in both") << "results"
                                                          << "ttr_s4"
                                                          << "4" << 4;
}

void TestResults::viewAndExportAgree()
{
    QFETCH(QString, table);
    QFETCH(QString, sortKey);
    QFETCH(QString, size);
    QFETCH(int, rowCount);
    fillMain();
    fillSlotTable();
    Results view(QSqlDatabase::database(), table);
    view.updateTableWidget(sortKey, size);
    QAbstractItemModel *model = view.model;
    // The model loads rows in batches and rowCount() counts only those loaded so far. Without this
    // loop a longer result would be compared only in part.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        // Each cell is turned to text and joined with tabs, which is the form of a line in the
        // saved file, so that whole lines can be compared.
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(PlainText::ofValue(model->index(r, c).data()));
        shown.append(cells.join(QLatin1Char('\t')));
    }

    // The panel gets its sort key as an argument, but save_ngram_results has no such parameter.
    // The key therefore goes into the setting before the save, or the two could be sorted
    // differently.
    Settings::Controllers().setValue("comboBoxSortFilter", sortKey);
    const QString path = dir->filePath("saved.txt");
    {
        StdoutCapture out; // a refused select is reported there
        QVERIFY(SqliteActions(*query).save_ngram_results(path, table, size));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList saved = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The file ends with a newline, so splitting leaves an empty last element. For example
    // "h\na\nb\n" gives h, a, b and an empty string. Dropping it here and the header next leaves a
    // and b, and a file with only a header leaves nothing, which matches rowCount 0.
    QCOMPARE(saved.takeLast(), QString());
    saved.removeFirst(); // the header line
    QCOMPARE(saved.size(), rowCount);
    QCOMPARE(shown, saved);
}

void TestResults::shownRealsAsSaved_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown"); // as a copy and a save write it
    // Six significant digits would be too few for these values: 77461.14 would become 77461.1, and
    // 41962.01 in the next row would become 41962.
    QTest::newRow("freq_pm from 10,000: both decimals") << QVariant(77461.14) << "77461.14";
    QTest::newRow("a hundredth past a whole number") << QVariant(41962.01) << "41962.01";
    QTest::newRow("past a million") << QVariant(123456789.12) << "123456789.12";
    // A real keeps its decimal point even when it is whole, while the integer 12 in the last row
    // must not gain one. The text thus depends on the stored type and not only on the number.
    QTest::newRow("a whole real") << QVariant(1.0) << "1.0";
    QTest::newRow("small, negative") << QVariant(-0.25) << "-0.25";
    QTest::newRow("very small") << QVariant(4e-05) << "4e-05";
    QTest::newRow("a count stays a count") << QVariant(qlonglong(12)) << "12";
}

void TestResults::shownRealsAsSaved()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    // The columns have no declared type, so SQLite stores each bound value with the type it
    // arrives in. A numeric column type would turn the real 1.0 into the integer 1 and spoil the
    // whole-real case.
    QVERIFY(query->exec("CREATE TABLE results0 (gram, freq, freq_pm)"));
    query->prepare("INSERT INTO results0 VALUES ('a * b', 3, ?)");
    query->addBindValue(value);
    QVERIFY(query->exec());
    Results view(QSqlDatabase::database(), QStringLiteral("results0"));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    const QModelIndex cell = view.model->index(0, 2);
    auto *delegate = qobject_cast<QStyledItemDelegate *>(view.tableViewResults->itemDelegate());
    QVERIFY(delegate);
    // The model holds a number; the text in the cell is made by the delegate. Asking the delegate
    // with the view's own locale tests what a user would read, including any grouping or decimal
    // sign the locale could bring in.
    QCOMPARE(delegate->displayText(cell.data(), view.tableViewResults->locale()), shown);
    // The copy gives the same text.
    view.tableViewResults->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    view.copyTableItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), "freq_pm\n" + shown + '\n');
}

void TestResults::placeholderTable_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QStringList>("columns"); // of results afterwards
    QTest::addColumn<int>("rows");
    QTest::newRow("replaces the table of the last run")
        << false << 0 << QStringList{"gram", "freq", "docfreq", "ttr", "norm_ent"} << 0;
    // With a read-only connection two failures are reported, and the table of the last run must
    // keep its seven columns and twelve rows.
    QTest::newRow("read-only: both fail, the table stays")
        << true << 2 << QStringList{"gram", "freq", "doc_freq", "ttr_s1", "norm_ent_s1", "ttr_s2", "norm_ent_s2"} << 12;
}

void TestResults::placeholderTable()
{
    QFETCH(bool, readOnly);
    QFETCH(int, failures);
    QFETCH(QStringList, columns);
    QFETCH(int, rows);
    fillMain();
    QStringList reported;
    {
        // The clone is a second connection to the same database under its own name. Its options
        // must be set before open(), since they are applied when the connection is opened.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(QSqlDatabase::database(), QStringLiteral("placeholder"));
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        reported = SqliteActions::create_placeholder_table(q);
    }
    // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is removed.
    // That is why db and q live in the block above, while reported is declared outside it and
    // survives.
    QSqlDatabase::removeDatabase(QStringLiteral("placeholder"));
    QCOMPARE(reported.size(), failures);
    for (const QString &text : reported)
        QVERIFY(!text.trimmed().isEmpty());
    if (failures)
        QVERIFY2(reported.first().contains(QStringLiteral("readonly")), qPrintable(reported.first()));
    // The panel reads through the default connection, so it shows what the second connection
    // really left in the database.
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    QCOMPARE(columnTitles(view.model), columns);
    QCOMPARE(grams(view.model).size(), rows);
}

void TestResults::shownRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sortKey");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("columns"); // 0: the refused query's empty model
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("three most frequent") << "results"
                                         << "freq"
                                         << "3" << 7 << QStringList({"Alpha * in *", "Zeta * of *", "nu * i *"});
    QTest::newRow("two widest ranges") << "results"
                                       << "doc_freq"
                                       << "2" << 7 << QStringList({"Alpha * in *", "gamma * b *"});
    // Upper-case letters have lower codes than lower-case ones, so Zeta comes before alpha. An
    // order that ignored case would put the two alpha rows side by side.
    QTest::newRow("alphabetical: upper case first")
        << "results"
        << "alphabetical"
        << "4" << 7 << QStringList({"Alpha * in *", "Zeta * of *", "alpha * the *", "beta * a *"});
    // The values fall from beta 0.67 through Zeta 0.5, gamma 0.2, Alpha 0.12 and delta 0.11 to nu
    // 0.04. The row alpha * the * has no value for slot 1 and holds -1 there, which puts it behind
    // every real ratio.
    QTest::newRow("single filler type last on ttr_s1")
        << "results"
        << "ttr_s1"
        << "all" << 7
        << QStringList({"beta * a *", "Zeta * of *", "gamma * b *", "Alpha * in *", "delta * c *", "eps * d *",
                        "eta * e *", "iota * f *", "kappa * g *", "mu * h *", "nu * i *", "alpha * the *"});
    QTest::newRow("size 0: titles, no rows") << "results"
                                             << "freq"
                                             << "0" << 7 << QStringList();
    QTest::newRow("negative size: all rows")
        << "results"
        << "freq"
        << "-1" << 7
        << QStringList({"Alpha * in *", "Zeta * of *", "nu * i *", "gamma * b *", "mu * h *", "alpha * the *",
                        "kappa * g *", "delta * c *", "eps * d *", "eta * e *", "beta * a *", "iota * f *"});
    // Shared by the sizes that are not numbers: empty, a lone sign and a word. The frequencies run
    // 30, 12, 10, 9 and so on down to 1, so the list checks that the order survives as well as
    // that no row is cut off.
    const QStringList byFreq{"Alpha * in *", "Zeta * of *", "nu * i *",  "gamma * b *", "mu * h *",   "alpha * the *",
                             "kappa * g *",  "delta * c *", "eps * d *", "eta * e *",   "beta * a *", "iota * f *"};
    QTest::newRow("empty size: all rows") << "results"
                                          << "freq"
                                          << "" << 7 << byFreq;
    QTest::newRow("lone sign: all rows") << "results"
                                         << "freq"
                                         << "-" << 7 << byFreq;
    QTest::newRow("lone plus: all rows") << "results"
                                         << "freq"
                                         << "+" << 7 << byFreq;
    QTest::newRow("words: all rows") << "results"
                                     << "freq"
                                     << "ten" << 7 << byFreq;
    QTest::newRow("slot table by freq") << "results0"
                                        << "freq"
                                        << "all" << 4 << QStringList({"Dog", "cat", "ant"});
    QTest::newRow("slot table alphabetical") << "results0"
                                             << "alphabetical"
                                             << "all" << 4 << QStringList({"Dog", "ant", "cat"});
    QTest::newRow("slot key on a slot table: by freq") << "results0"
                                                       << "ttr_s1"
                                                       << "all" << 4 << QStringList({"Dog", "cat", "ant"});
}

void TestResults::shownRows()
{
    QFETCH(QString, table);
    QFETCH(QString, sortKey);
    QFETCH(QString, size);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);
    fillMain();
    fillSlotTable();
    Results view(QSqlDatabase::database(), table);
    // The capture starts after the panel is built, so it holds only what updateTableWidget prints.
    StdoutCapture out;
    view.updateTableWidget(sortKey, size);
    QCOMPARE(out.lines(), QStringList()); // a refused query is not reported
    QCOMPARE(view.model->columnCount(), columns);
    QCOMPARE(grams(view.model, table == QLatin1String("results0") ? 1 : 0), rows);
    if (table == QLatin1String("results0") && columns) {
        QCOMPARE(columnTitles(view.model), QStringList({"slot", "gram", "freq", "doc_freq"}));
    }
}

void TestResults::refusedQueryThenValid()
{
    fillMain();
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    // Twelve rows before the first update show that the constructor already runs a query of its
    // own.
    QCOMPARE(view.model->rowCount(), 12); // construction: the whole table, unsorted
    // The table is missing for a moment: the query is refused.
    QVERIFY(query->exec("ALTER TABLE results RENAME TO kept"));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    // The check goes through the table view's model to test what is displayed. No columns and no
    // rows means that the twelve earlier rows do not stay on screen after the refusal.
    QCOMPARE(view.tableViewResults->model()->columnCount(), 0);
    QCOMPARE(view.tableViewResults->model()->rowCount(), 0);
    QVERIFY(query->exec("ALTER TABLE kept RENAME TO results"));
    // The same panel must recover once the table is back; it is not built anew.
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("2"));
    QCOMPARE(grams(view.tableViewResults->model()), QStringList({"Alpha * in *", "Zeta * of *"}));
}

void TestResults::copyBlock_data()
{
    // QPoint serves as a plain pair here: x is the row and y the column, the reverse of its usual
    // meaning on screen.
    QTest::addColumn<QVector<QPoint>>("cells"); // (row, column)
    QTest::addColumn<QString>("text");
    // View order by freq: Alpha * in * (30), Zeta * of * (12), nu * i * (10), gamma * b * (9), mu * h * (8),
    // alpha * the * (7), kappa * g * (6) ...
    QTest::newRow("cells (3,1) and (5,3)")
        << QVector<QPoint>{{3, 1}, {5, 3}} << "freq\t\tttr_s1\n9\t\t\n\t\t\n\t\t-1\n";
    // The copy spans the rectangle around the selection, here rows 1 to 5 and columns 1 to 5.
    // Cells not selected stay empty, and a column with no selected cell, such as doc_freq, also
    // gets an empty title. Rows 2 to 4 hold nothing and become lines of four tabs.
    QTest::newRow("values: half, whole, single type, twelve")
        << QVector<QPoint>{{1, 1}, {1, 3}, {1, 4}, {1, 5}, {5, 3}}
        << "freq\t\tttr_s1\tnorm_ent_s1\tttr_s2\n12\t\t0.5\t0.25\t1.0\n\t\t\t\t\n\t\t\t\t\n\t\t\t\t\n\t\t-1\t\t\n";
    // The inputs 0.125, 0.625, 0.375 and 0.875 lie exactly halfway between two hundredths and are
    // exact in binary. The expected 0.12, 0.62, 0.38 and 0.88 have an even last digit each time,
    // so rounding halves upward would fail on the first two.
    QTest::newRow("rounded values") << QVector<QPoint>{{0, 3}, {0, 4}, {0, 5}, {0, 6}}
                                    << "ttr_s1\tnorm_ent_s1\tttr_s2\tnorm_ent_s2\n0.12\t0.62\t0.38\t0.88\n";
    QTest::newRow("one cell") << QVector<QPoint>{{0, 0}} << "gram\nAlpha * in *\n";
}

void TestResults::copyBlock()
{
    QFETCH(QVector<QPoint>, cells);
    QFETCH(QString, text);
    fillMain();
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    QItemSelectionModel *selection = view.tableViewResults->selectionModel();
    // The Select flag adds to the selection without clearing it, so cells that do not touch can be
    // built up one by one.
    for (const QPoint &cell : cells)
        selection->select(view.model->index(cell.x(), cell.y()), QItemSelectionModel::Select);
    view.copyTableItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

void TestResults::copyCtrlClickOrder()
{
    fillMain();
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    view.resize(900, 600);
    view.show();
    // The clicks below aim at cell positions in the viewport, so the window must be on screen and
    // laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    QTableView *table = view.tableViewResults;
    const auto click = [&](int row, int column, Qt::KeyboardModifiers modifiers) {
        const QModelIndex index = view.model->index(row, column);
        // Scrolling comes before visualRect(), because the cell must lie inside the viewport for
        // the click to reach it. The rectangle is in viewport coordinates, which is why the click
        // goes to the viewport and not to the table.
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, table->visualRect(index).center());
    };
    // The plain click starts a new selection and the two Ctrl clicks add to it. The rows are
    // clicked as 5, 3, 9, yet the copy must list them in view order.
    click(5, 1, Qt::NoModifier);
    click(3, 1, Qt::ControlModifier);
    click(9, 2, Qt::ControlModifier);
    QCOMPARE(table->selectionModel()->selectedIndexes().size(), 3);
    view.copyTableItems();
    // Rows 3 to 9 by freq: gamma (9), mu (8), alpha * the * (7), kappa (6), delta (5), eps (4), eta (3).
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("freq\tdoc_freq\n9\t\n\t\n7\t\n\t\n\t\n\t\n\t1\n"));

    // A whole row through its header: every column with its title.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("3"));
    SqliteActions(*query).store_ngram_results_in_sqlite(
        walk({resultRow("a * b * c *", 3, 2, "0.5 1.0 0.25", "0 1 0.5")}));
    // The new table has one row and 3 + 2 * 3 = 9 columns. The panel has to query again before row
    // 0 is selected, or the selection would belong to the old result.
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    table->selectRow(0);
    view.copyTableItems();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    // One title line, one row and the empty piece after the last newline make three.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].split(QLatin1Char('\t')), QStringList({"gram", "freq", "doc_freq", "ttr_s1", "norm_ent_s1",
                                                             "ttr_s2", "norm_ent_s2", "ttr_s3", "norm_ent_s3"}));
    // The entropies were given as "0 1 0.5" and come out as 0.0, 1.0 and 0.5, since they are
    // reals. The counts 3 and 2 stay without a decimal point.
    QCOMPARE(lines[1].split(QLatin1Char('\t')),
             QStringList({"a * b * c *", "3", "2", "0.5", "0.0", "1.0", "1.0", "0.25", "0.5"}));
    QCOMPARE(lines[2], QString());
}

void TestResults::copyNothingSelectedKeepsClipboard()
{
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    view.copyTableItems(); // empty placeholder: nothing can be selected
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    fillMain();
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    // This time there are rows but none is selected. The clipboard must again keep its text and
    // not receive an empty string or bare titles.
    view.copyTableItems();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

void TestResults::copyKey()
{
    fillMain();
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    view.tableViewResults->selectionModel()->select(view.model->index(0, 0), QItemSelectionModel::Select);
    view.tableViewResults->selectionModel()->select(view.model->index(0, 1), QItemSelectionModel::Select);
    // The marker text differs from the expected copy, so the comparison passes only if the key
    // really caused one.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const QKeySequence copy(QKeySequence::Copy);
    // The copy shortcut comes from the platform. An empty sequence has no first key, so this is
    // checked before copy[0] is read.
    QVERIFY(!copy.isEmpty());
    const int key = copy[0];
    // One integer holds both the key and its modifiers. The mask separates them, because keyClick
    // takes them as two arguments.
    const auto keyOf = [](int k) { return Qt::Key(k & ~int(Qt::KeyboardModifierMask)); };
    const auto modifiersOf = [](int k) { return Qt::KeyboardModifiers(k & int(Qt::KeyboardModifierMask)); };
    // The key reaching the table view and the key reaching the panel.
    QTest::keyClick(view.tableViewResults, keyOf(key), modifiersOf(key));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gram\tfreq\nAlpha * in *\t30\n"));
    // The marker is put back because the text of the first copy would otherwise satisfy the second
    // comparison by itself.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&view, keyOf(key), modifiersOf(key));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gram\tfreq\nAlpha * in *\t30\n"));
    // Any other key copies nothing.
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gram\tfreq\nAlpha * in *\t30\n"));
}

void TestResults::requeryAfterWorkerCopy()
{
    // The main view reads on demand, so its read is still open when the next copy runs; the copy
    // adds columns, which the re-query must show.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("0"));
    // 1500 rows are more than the model loads in one batch, which leaves the read unfinished. The
    // canFetchMore() check below confirms this before the test relies on it.
    std::vector<ResultRow> before;
    for (int i = 0; i < 1500; ++i)
        before.push_back(resultRow("old " + QByteArray::number(i), 1 + i % 7, 1));
    SqliteActions actions(*query);
    actions.store_ngram_results_in_sqlite(walk(before));
    Results view(QSqlDatabase::database(), QStringLiteral("results"));
    view.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    QVERIFY(view.model->canFetchMore());
    QCOMPARE(view.model->columnCount(), 3);

    std::vector<ResultRow> after;
    for (int i = 0; i < 800; ++i)
        after.push_back(resultRow("new * " + QByteArray::number(i) + " * *", 2, 1, "0.5 0.25 1.0", "0.1 0.2 0.3"));
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("3"));
    // The store reports trouble on standard output, so an empty capture stands for a copy that met
    // no lock.
    StdoutCapture out;
    // The lambda uses actions and after by reference. Both outlive the thread's work because the
    // main thread does nothing but wait for it, and the panel is not touched until the copy is
    // done.
    std::unique_ptr<QThread> worker(QThread::create([&] { actions.store_ngram_results_in_sqlite(walk(after)); }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(out.lines(), QStringList()); // nothing was locked

    // The column ttr_s3 exists only in the new table, so this query can sort by it only if it sees
    // the changed columns.
    view.updateTableWidget(QStringLiteral("ttr_s3"), QStringLiteral("all"));
    QCOMPARE(view.model->columnCount(), 9);
    QCOMPARE(grams(view.model).size(), 800);
    // Column 7 is ttr_s3: gram, freq and doc_freq take 0 to 2, slot 1 takes 3 and 4, and slot 2
    // takes 5 and 6. Every new row has 1.0 there, so the check does not depend on which of them
    // comes first.
    QCOMPARE(view.model->index(0, 7).data(), QVariant(1.0));
}

void TestResults::panelMidFetchDoesNotHideNewTables()
{
    // The main panel has rows still to fetch while a break-down writes the slot tables; the slot
    // panels made afterwards (as the break-down's finished handler does) show the new tables.
    Settings::Controllers().setValue("comboBoxSlotSize", QStringLiteral("1"));
    std::vector<ResultRow> frames;
    for (int i = 0; i < 1500; ++i)
        frames.push_back(resultRow("f * " + QByteArray::number(i), 2, 1, "0.5", "0.5"));
    SqliteActions actions(*query);
    actions.store_ngram_results_in_sqlite(walk(frames));
    Results main(QSqlDatabase::database(), QStringLiteral("results"));
    main.updateTableWidget(QStringLiteral("freq"), QStringLiteral("all"));
    QVERIFY(main.model->canFetchMore());

    // Writes one slot table run on a worker thread and returns whether it ended within a minute.
    // The rows and their source are locals of the lambda, and waiting before the return keeps them
    // alive while the worker reads them.
    const auto breakDown = [&](const std::vector<QByteArray> &fillers) {
        std::vector<SlotResultRow> rows;
        for (const QByteArray &filler : fillers)
            rows.push_back(slotRow(0, filler, 1, 1));
        const SlotResultRowSource source = walk(rows);
        std::unique_ptr<QThread> worker(QThread::create([&] { actions.store_slot_results_in_sqlite(source); }));
        worker->start();
        return worker->wait(60000);
    };
    QVERIFY(breakDown({"red", "big"}));
    Results slot1(QSqlDatabase::database(), QStringLiteral("results0"));
    slot1.updateTableWidget(QStringLiteral("alphabetical"), QStringLiteral("all"));
    QCOMPARE(grams(slot1.model, 1), QStringList({"big", "red"}));

    // The second run takes place while the main panel is still partly read and slot1 still exists.
    // The new panel must show these three fillers and none of the first two.
    QVERIFY(breakDown({"old", "new", "blue"}));
    Results again(QSqlDatabase::database(), QStringLiteral("results0"));
    again.updateTableWidget(QStringLiteral("alphabetical"), QStringLiteral("all"));
    QCOMPARE(grams(again.model, 1), QStringList({"blue", "new", "old"}));
    // The main panel still reads the rows it began with.
    QCOMPARE(grams(main.model).size(), 1500);
}

// Creates the QApplication that widgets and the clipboard need and then runs the test class. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestResults)
#include "tst_results.moc"
