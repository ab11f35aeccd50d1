// The concordance tab (see ConcordanceTab.h).
#include "ConcordanceTab.h"

#include "ConcordanceModel.h"
#include "engine/Concordance.h"
#include "helpers/AtomicSave.h"
#include "widgetResults.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// Builds the page of one query and keeps its table, its count and its tab title in step while a
// search fills it. A search begins with clearLines, hands over its lines in batches through
// appendLines, and calls markStopped or markFailed if it ends early. Each of these ends up in
// showCount, which reads the state they share: the rows of the model and the mark of an incomplete
// search. The sort box drives the model directly, while another context is passed on as a signal,
// because the lines held were cut to the old width.
const QString ConcordanceTab::kDefaultFileName = QStringLiteral("quorvel_concordance.txt");

ConcordanceTab::ConcordanceTab(const QString &query, const QStringList &files, QWidget *parent)
    : QWidget(parent), query_(query)
{
    model = new ConcordanceModel(files, this);
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableViewConcordance"));
    tableView->setModel(model);
    tableView->setWordWrap(false);
    tableView->setSelectionBehavior(QAbstractItemView::SelectItems);
    tableView->verticalHeader()->setDefaultSectionSize(tableView->fontMetrics().height() + 4);
    labelLinesCount = new QLabel(QStringLiteral("0"), this);
    comboBoxSortBy = new QComboBox(this);
    comboBoxSortBy->setObjectName(QStringLiteral("comboBoxSortBy"));
    // The position of an entry in the box is the sort key that sortBy receives, so the names must
    // stay in key order, with file order first. Their number depends on the slots in the query.
    comboBoxSortBy->addItems(Concordance::sortKeyNames(Concordance::slotCount(query)));
    comboBoxContext = new QComboBox(this);
    comboBoxContext->setObjectName(QStringLiteral("comboBoxContext"));
    comboBoxContext->addItems({QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("120")});
    comboBoxContext->setCurrentText(QString::number(Concordance::kDefaultContext));

    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Statistics"), this));
    header->addSpacing(12);
    header->addWidget(new QLabel(QStringLiteral("Lines"), this));
    header->addWidget(labelLinesCount);
    header->addStretch(1);
    header->addWidget(new QLabel(QStringLiteral("Sort by"), this));
    header->addWidget(comboBoxSortBy);
    header->addWidget(new QLabel(QStringLiteral("Context"), this));
    header->addWidget(comboBoxContext);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(tableView);

    // Connected after the boxes are filled: adding the first items and choosing the default
    // context change the current entry, and would otherwise sort an empty model and ask for a
    // search during construction.
    connect(comboBoxSortBy, QOverload<int>::of(&QComboBox::currentIndexChanged), model, &ConcordanceModel::sortBy);
    connect(comboBoxContext, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { emit contextChanged(text.toInt()); });
}

int ConcordanceTab::context() const
{
    return comboBoxContext->currentText().toInt();
}

QString ConcordanceTab::title() const
{
    // For example, a stopped search of "in the" over the reference gives "Concordance (reference):
    // in the (stopped)".
    return (reference_ ? QStringLiteral("Concordance (reference): ") : QStringLiteral("Concordance: ")) + query_ +
           (isComplete() ? QString() : QStringLiteral(" (") + incompleteWord() + QLatin1Char(')'));
}

void ConcordanceTab::clearLines()
{
    model->clear();
    // Reset before showCount, which would otherwise still show the mark of the previous search.
    incomplete_ = Incomplete::No;
    showCount();
}

void ConcordanceTab::markStopped()
{
    incomplete_ = Incomplete::Stopped;
    showCount();
}

void ConcordanceTab::markFailed()
{
    incomplete_ = Incomplete::Failed;
    showCount();
}

QString ConcordanceTab::incompleteWord() const
{
    // Gives "stopped" for a complete tab too, so callers check isComplete first.
    return incomplete_ == Incomplete::Failed ? QStringLiteral("failed") : QStringLiteral("stopped");
}

QString ConcordanceTab::saveRefusal() const
{
    if (isComplete())
        return QString();
    // A file of the lines found so far would pass for the whole concordance: it holds no mark.
    return QStringLiteral(
               "This concordance was %1 before all its lines were found, so it was not saved: "
               "a file of its %1 lines would look complete.\n\nTo save every line, show the concordance again "
               "from the results (or choose another Context) and let the search end.")
        .arg(incomplete_ == Incomplete::Failed ? QStringLiteral("cut short by a failure") : QStringLiteral("stopped"))
        .arg(model->rowCount());
}

void ConcordanceTab::showCount()
{
    // A complete search shows the bare number, a stopped one with 12 lines "12 (stopped:
    // incomplete)".
    labelLinesCount->setText(isComplete()
                                 ? QString::number(model->rowCount())
                                 : QStringLiteral("%1 (%2: incomplete)").arg(model->rowCount()).arg(incompleteWord()));
    // The page sits in a tab widget's stack: the title of its tab says it too.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        // The nearest tab widget above is the one whose title changes. Before the page is added to
        // one, the loop finds nothing and just the label is updated.
        if (auto *tabs = qobject_cast<QTabWidget *>(up)) {
            const int index = tabs->indexOf(this);
            if (index >= 0)
                tabs->setTabText(index, title());
            break;
        }
    }
}

void ConcordanceTab::appendLines(const QVector<ConcordanceLine> &lines)
{
    // Read before the append, so that the columns are fitted when the table goes from empty to
    // filled. Later batches leave the widths alone, including those the user has set; after
    // clearLines the next lines fit them again.
    const bool first = model->rowCount() == 0;
    model->append(lines);
    showCount();
    if (first && model->rowCount() > 0)
        tableView->resizeColumnsToContents();
}

int ConcordanceTab::lineCount() const
{
    return model->rowCount();
}

void ConcordanceTab::copyTableItems()
{
    const QString text = Results::selectionText(model, tableView->selectionModel()->selectedIndexes());
    // With no text to copy, the clipboard keeps what it held.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

QByteArray ConcordanceTab::fileText() const
{
    return model->fileText();
}

bool ConcordanceTab::writeFile(const QString &path, const QByteArray &bytes, QString &error)
{
    // Failing to open and failing to commit both end at the same place below, where the reason is
    // read from save; on success error is left untouched.
    AtomicSave save(path); // replaces the file only when complete
    if (save.open()) {
        save.device().write(bytes); // a failed write fails the commit, with its reason
        if (save.commit())
            return true;
    }
    error = save.errorString();
    return false;
}
