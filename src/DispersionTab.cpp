// The dispersion plot tab (see DispersionTab.h).
#include "DispersionTab.h"

#include "DispersionView.h"
#include "helpers/helper_FileIO.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// Holds the dispersion plot of one query, with a summary, a note, a filter box and a save button
// around a scrolling view. The tab starts without a plot; setRows builds one from the rows and the
// file labels, hands it to the view, which keeps its own copy, and enables saving. From then on
// plot() reads the view's copy, and the tooltips, the picture and the saved file are all made from
// it. A click on a mark leaves the tab as a concordance line through lineClicked.
const QString DispersionTab::kReferenceHeading = QStringLiteral("Reference corpus");

namespace {

// Files of one name in different folders are told apart by as much of their paths as it takes, as
// the concordance does.
QStringList shownNames(const QStringList &files)
{
    QStringList names;
    for (const QString &name : distinctPathTails(files))
        names << QDir::toNativeSeparators(name);
    return names;
}

} // namespace

DispersionTab::DispersionTab(const QString &query, const QStringList &files, QWidget *parent)
    : QWidget(parent), query_(query), files_(files), names_(shownNames(files))
{
    labelSummary = new QLabel(QStringLiteral("Finding the hits..."), this);
    labelSummary->setObjectName(QStringLiteral("labelSummary"));
    labelNote = new QLabel(this);
    labelNote->setObjectName(QStringLiteral("labelNote"));
    labelNote->setWordWrap(true);
    labelNote->hide();
    checkBoxOnlyWithHits = new QCheckBox(QStringLiteral("Only files with hits"), this);
    checkBoxOnlyWithHits->setObjectName(QStringLiteral("checkBoxOnlyWithHits"));
    pushButtonSave = new QPushButton(QStringLiteral("Save Plot As..."), this);
    pushButtonSave->setObjectName(QStringLiteral("pushButtonSavePlot"));
    // Stays off until setRows has given the view a plot; save refuses without one as well.
    pushButtonSave->setEnabled(false);
    view = new DispersionView(this);
    view->setObjectName(QStringLiteral("dispersionView"));
    // The view knows nothing of concordances, so it calls back here for the text each time a
    // tooltip is due.
    view->setMarkText([this](const DispersionPlot::Mark &mark) { return markText(mark); });
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(view);

    auto *header = new QHBoxLayout;
    header->addWidget(labelSummary);
    header->addStretch(1);
    header->addWidget(checkBoxOnlyWithHits);
    header->addWidget(pushButtonSave);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(labelNote);
    layout->addWidget(scroll);

    connect(checkBoxOnlyWithHits, &QCheckBox::toggled, view, &DispersionView::setOnlyFilesWithHits);
    connect(pushButtonSave, &QPushButton::clicked, this, &DispersionTab::saveRequested);
    connect(view, &DispersionView::markClicked, this, [this](int group, int file, int hit) {
        // The first group is the corpus, the second the reference, each with a concordance of its own.
        emit lineClicked(view->plot()->concordanceLine({group, file, hit}), group > 0);
    });
}

QString DispersionTab::title() const
{
    return QStringLiteral("Plot: ") + query_;
}

void DispersionTab::setRows(const std::vector<DispersionRow> &rows, const QStringList &referenceFiles,
                            const std::vector<DispersionRow> &referenceRows)
{
    DispersionPlot plot(query_, names_, rows);
    // Without reference rows there is no second group, so every mark then has group 0 and counts
    // as the corpus's.
    if (!referenceRows.empty())
        plot.addGroup({kReferenceHeading, shownNames(referenceFiles), referenceRows});
    // The new plot knows nothing of the box, whose toggled signal comes only on a change, so its
    // present state is passed on here.
    plot.setOnlyFilesWithHits(checkBoxOnlyWithHits->isChecked());
    view->setPlot(plot);
    const qint64 hits = plot.hits();
    // Counts corpus rows only: hits of 4, 0 and 2 make "2 of 3 files".
    const auto withHits =
        std::count_if(rows.begin(), rows.end(), [](const DispersionRow &row) { return row.hits > 0; });
    if (hits == 0)
        labelSummary->setText(QStringLiteral("No hits: \"%1\" occurs in no corpus file").arg(query_));
    else
        labelSummary->setText(
            QStringLiteral("%1 hits in %2 of %3 files").arg(hits).arg(qint64(withHits)).arg(qint64(rows.size())));
    pushButtonSave->setEnabled(true);
}

void DispersionTab::setNote(const QString &note)
{
    // The note is the rest of a sentence that begins with "Files"; an empty one hides the label.
    labelNote->setText(note.isEmpty() ? QString() : QStringLiteral("Files ") + note);
    labelNote->setVisible(!note.isEmpty());
}

void DispersionTab::markStopped()
{
    // Only the summary changes; the save button keeps its state, disabled if no rows ever came.
    labelSummary->setText(QStringLiteral("Stopped before the hits of \"%1\" were found").arg(query_));
}

void DispersionTab::markFailed()
{
    labelSummary->setText(QStringLiteral("The hits of \"%1\" could not be found").arg(query_));
}

const DispersionPlot *DispersionTab::plot() const
{
    return view->plot();
}

QImage DispersionTab::image() const
{
    if (!plot())
        return QImage();
    // A copy, so that the layout for files does not disturb the plot on screen.
    DispersionPlot shown = *plot();
    shown.useFileLayout();
    return shown.image();
}

bool DispersionTab::save(const QString &path, QString &error) const
{
    if (!plot()) {
        error = QStringLiteral("the plot has no hits to draw yet");
        return false;
    }
    DispersionPlot shown = *plot();
    shown.useFileLayout();
    return shown.save(path, error);
}

QString DispersionTab::markText(const DispersionPlot::Mark &mark) const
{
    // The callback is empty until setLineText is called, and it may return no text; both cases
    // fall through to the file and place.
    if (lineText_) {
        const QString text = lineText_(plot()->concordanceLine(mark), mark.group > 0);
        if (!text.isEmpty())
            return text;
    }
    const DispersionGroup &group = plot()->groups()[std::size_t(mark.group)];
    const DispersionRow &row = group.rows[std::size_t(mark.file)];
    // Hits and positions count from 0 but are shown from 1: hit 0 at position 41 reads "hit 1" and
    // "at word 42".
    return QStringLiteral("%1: hit %2 of %3, at word %4 of %5")
        .arg(group.names.value(mark.file))
        .arg(mark.hit + 1)
        .arg(row.hits)
        .arg(row.positions[std::size_t(mark.hit)] + 1)
        .arg(row.tokens);
}
