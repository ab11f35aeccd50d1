// The cut-off chart tab (see CutOffTab.h).
#include "CutOffTab.h"

#include "plot/PlotFile.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace QtCharts;

// Draws a table of frame counts as a chart with a line per minimum range, and turns a click on it
// back into a pair of minimums. setRows stores the rows, has buildChart replace the whole chart
// and writes the summary. Clicks and hovers on a line then go to nearestPoint, which looks the row
// up in those same stored rows, so rows and chart must change together. The tab applies no filter
// itself: it emits minimumsChosen and saveRequested and leaves the rest to whoever listens.
const QString CutOffTab::kTitle = QStringLiteral("Cut-offs");

namespace {

// Which minimum range a line shows.
const char *const kRangeProperty = "minRange";

QString pointText(const CutOffRow &row)
{
    return QStringLiteral("minimum frequency %1, minimum range %2: %3 frames")
        .arg(row.minFreq)
        .arg(row.minRange)
        .arg(row.frames);
}

} // namespace

CutOffTab::CutOffTab(QWidget *parent) : QWidget(parent)
{
    labelSummary = new QLabel(this);
    labelSummary->setObjectName(QStringLiteral("labelSummary"));
    labelSummary->setWordWrap(true);
    pushButtonSave = new QPushButton(QStringLiteral("Save Plot As..."), this);
    pushButtonSave->setObjectName(QStringLiteral("pushButtonSavePlot"));
    chartView = new QChartView(this);
    chartView->setObjectName(QStringLiteral("chartViewCutOffs"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(480, 320);

    auto *header = new QHBoxLayout;
    header->addWidget(labelSummary, 1);
    header->addWidget(pushButtonSave);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(chartView, 1);
    connect(pushButtonSave, &QPushButton::clicked, this, &CutOffTab::saveRequested);
}

QChart *CutOffTab::chart() const
{
    return chartView->chart();
}

void CutOffTab::setRows(const std::vector<CutOffRow> &rows, qint64 minFreq, qint64 minRange)
{
    // Stored before the chart is built: buildChart reads rows_, not the argument, and the click
    // and hover handlers search rows_ later on.
    rows_ = rows;
    buildChart(minFreq, minRange);
    const auto current = std::find_if(rows_.begin(), rows_.end(), [&](const CutOffRow &row) {
        return row.minFreq == minFreq && row.minRange == minRange;
    });
    // A pair that the table lacks reads the same as a pair that keeps nothing: 0 frames.
    const qint64 kept = current == rows_.end() ? 0 : current->frames;
    labelSummary->setText(QStringLiteral("The panel's minimum frequency %1 and minimum range %2 keep %3 frames. "
                                         "Click a point to put its minimums in the panel, then Apply Filters.")
                              .arg(minFreq)
                              .arg(minRange)
                              .arg(kept));
}

void CutOffTab::buildChart(qint64 minFreq, qint64 minRange)
{
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Frames kept by minimum frequency and minimum range"));
    chart->legend()->setAlignment(Qt::AlignRight);
    std::vector<qint64> ranges;
    // These start values stand when no row keeps a frame; fewest is then above most, which the
    // vertical axis tests for below.
    qint64 largestFreq = 1;
    qint64 fewest = std::numeric_limits<qint64>::max();
    qint64 most = 1;
    for (const CutOffRow &row : rows_) {
        // Lists each range once, in the order the rows first name it. A range whose pairs all keep
        // nothing still gets a line, but one without points.
        if (std::find(ranges.begin(), ranges.end(), row.minRange) == ranges.end())
            ranges.push_back(row.minRange);
        // A log scale has no 0: a pair that keeps no frame has no point.
        if (row.frames > 0) {
            largestFreq = std::max(largestFreq, row.minFreq);
            fewest = std::min(fewest, row.frames);
            most = std::max(most, row.frames);
        }
    }
    auto *axisX = new QLogValueAxis;
    axisX->setTitleText(QStringLiteral("Minimum frequency"));
    axisX->setLabelFormat(QStringLiteral("%.0f"));
    axisX->setBase(10);
    axisX->setMinorTickCount(8);
    // At least one full decade: a largest frequency of 3 gives an axis from 1 to 10, one of 250 an
    // axis from 1 to 250.
    axisX->setRange(1.0, double(std::max<qint64>(largestFreq, 10)));
    auto *axisY = new QLogValueAxis;
    axisY->setTitleText(QStringLiteral("Frames kept"));
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    axisY->setBase(10);
    axisY->setMinorTickCount(8);
    // Leaves a margin around the points: counts from 50 to 2000 give an axis from 40 to 2500. The
    // lower end stays above 0, and without any point the axis runs from 1 to 10.
    axisY->setRange(fewest > most ? 1.0 : std::max(0.8, double(fewest) * 0.8), std::max(10.0, double(most) * 1.25));
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (qint64 range : ranges) {
        auto *line = new QLineSeries;
        line->setName(range == minRange ? QStringLiteral("minimum range %1 (panel)").arg(range)
                                        : QStringLiteral("minimum range %1").arg(range));
        // lineOf finds the line by this property, so the name can change with the panel's
        // minimums.
        line->setProperty(kRangeProperty, range);
        line->setPointsVisible(true);
        for (const CutOffRow &row : rows_) {
            if (row.minRange == range && row.frames > 0)
                line->append(double(row.minFreq), double(row.frames));
        }
        // attachAxis needs the series and the axis to be in the chart already, hence this order.
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(axisY);
        connect(line, &QLineSeries::clicked, this, [this, range](const QPointF &point) { choose(range, point); });
        connect(line, &QLineSeries::hovered, this, [this, range](const QPointF &point, bool state) {
            CutOffRow row;
            // The pointer may be between two points, so the tooltip names the nearest one; state
            // is false once the pointer leaves the line.
            if (state && nearestPoint(range, point, row))
                QToolTip::showText(QCursor::pos(), pointText(row), chartView);
            else
                QToolTip::hideText();
        });
    }
    // The old marker dies with the old chart below. Without this reset, followPalette would use a
    // dangling pointer whenever the new minimums get no marker.
    marker_ = nullptr;
    const auto current = std::find_if(rows_.begin(), rows_.end(), [&](const CutOffRow &row) {
        return row.minFreq == minFreq && row.minRange == minRange;
    });
    if (current != rows_.end() && current->frames > 0) {
        marker_ = new QScatterSeries;
        marker_->setName(QStringLiteral("the panel's minimums"));
        marker_->setMarkerSize(14);
        marker_->append(double(minFreq), double(current->frames));
        marker_->setPointLabelsFormat(QStringLiteral("%1 frames").arg(current->frames));
        marker_->setPointLabelsVisible(true);
        marker_->setPointLabelsClipping(false);
        chart->addSeries(marker_);
        marker_->attachAxis(axisX);
        marker_->attachAxis(axisY);
        // The marker lies over a point of its line and takes the click there, so it offers the
        // minimums it was built with.
        connect(marker_, &QScatterSeries::clicked, this,
                [this, minFreq, minRange] { emit minimumsChosen(int(minFreq), int(minRange)); });
    }
    // setChart leaves the previous chart to the caller, so it is fetched first and deleted, with
    // its series and axes, once the view shows the new one.
    QChart *old = chartView->chart();
    chartView->setChart(chart);
    delete old;
    followPalette();
}

void CutOffTab::followPalette()
{
    QChart *shown = chart();
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // A theme gives the lines their colours and the chart its background; the fonts stay the desktop's.
    shown->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    // Fonts and the marker's colours come after setTheme, which would overwrite them.
    QFont titleFont = font();
    titleFont.setBold(true);
    shown->setTitleFont(titleFont);
    shown->legend()->setFont(font());
    for (QAbstractAxis *axis : shown->axes()) {
        axis->setLabelsFont(font());
        axis->setTitleFont(font());
    }
    if (marker_) {
        // Apart from the lines' colours, which the theme takes in turn.
        marker_->setColor(dark ? QColor(0xff, 0x80, 0x80) : QColor(0xc0, 0x20, 0x20));
        marker_->setPointLabelsColor(dark ? Qt::white : Qt::black);
        marker_->setPointLabelsFont(font());
    }
}

QLineSeries *CutOffTab::lineOf(qint64 minRange) const
{
    // The marker is a QScatterSeries, not a QLineSeries, so the cast gives null and it is skipped.
    for (QAbstractSeries *series : chart()->series()) {
        auto *line = qobject_cast<QLineSeries *>(series);
        if (line && line->property(kRangeProperty).toLongLong() == minRange)
            return line;
    }
    return nullptr;
}

bool CutOffTab::nearestPoint(qint64 minRange, const QPointF &point, CutOffRow &found) const
{
    QLineSeries *line = lineOf(minRange);
    // The logarithms below need positive values, and a line whose pairs all keep nothing has no
    // nearest point.
    if (!line || line->count() == 0 || point.x() <= 0 || point.y() <= 0)
        return false;
    // The axes are logarithmic: the distance on screen is the distance of the logarithms, each
    // scaled by its axis's length.
    const QRectF area = chart()->plotArea();
    const double width = area.width() > 0 ? area.width() : 1.0;
    const double height = area.height() > 0 ? area.height() : 1.0;
    const auto *axisX = qobject_cast<QLogValueAxis *>(chart()->axes(Qt::Horizontal).value(0));
    const auto *axisY = qobject_cast<QLogValueAxis *>(chart()->axes(Qt::Vertical).value(0));
    // The decades on each axis, such as 2 from 1 to 100; buildChart keeps max above min, so
    // neither span is 0.
    const double spanX = std::log10(axisX->max() / axisX->min());
    const double spanY = std::log10(axisY->max() / axisY->min());
    double best = std::numeric_limits<double>::max();
    QPointF nearest;
    for (const QPointF &candidate : line->pointsVector()) {
        // With 2 decades over 400 pixels, from 10 to 20 is 0.301 / 2 * 400, about 60 pixels.
        const double dx = std::log10(candidate.x() / point.x()) / spanX * width;
        const double dy = std::log10(candidate.y() / point.y()) / spanY * height;
        const double distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    for (const CutOffRow &row : rows_) {
        // Comparing doubles for equality works here because the point's x was converted from this
        // same integer in buildChart.
        if (row.minRange == minRange && double(row.minFreq) == nearest.x()) {
            found = row;
            return true;
        }
    }
    return false;
}

void CutOffTab::choose(qint64 minRange, const QPointF &point)
{
    CutOffRow row;
    // Offers the row's own minimums, not the clicked coordinates: a click at 9.7 beside the point
    // at 10 offers 10. Without a point nothing is emitted.
    if (nearestPoint(minRange, point, row))
        emit minimumsChosen(int(row.minFreq), int(row.minRange));
}

QImage CutOffTab::image() const
{
    return chartView->grab().toImage();
}

bool CutOffTab::save(const QString &path, QString &error) const
{
    return PlotFile::save(
        path, chartView->size(), chart()->title(), [this](QPainter &painter) { chartView->render(&painter); }, error);
}
