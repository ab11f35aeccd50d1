// The cut-off chart tab: how many frames of the latest Start each pair of minimums keeps, a line per
// minimum range over the minimum frequency (both on log scales), the panel's minimums marked with
// their count; a click on a point offers its minimums to the panel, and the chart is saved or copied
// as a picture.
#pragma once

#include "engine/CutOffs.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <vector>

namespace QtCharts {
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
} // namespace QtCharts
class QLabel;
class QPushButton;

class CutOffTab : public QWidget
{
    Q_OBJECT
public:
    // The tab's title.
    static const QString kTitle;

    explicit CutOffTab(QWidget *parent = nullptr);

    // rows: RunSession::cutOffs' table; minFreq, minRange: the panel's minimums, which are marked.
    void setRows(const std::vector<CutOffRow> &rows, qint64 minFreq, qint64 minRange);
    const std::vector<CutOffRow> &rows() const { return rows_; }

    QtCharts::QChart *chart() const;
    // The line of a minimum range; null when the chart has none.
    QtCharts::QLineSeries *lineOf(qint64 minRange) const;
    // The marker of the panel's minimums; null when they keep no frame (a log scale has no 0).
    QtCharts::QScatterSeries *marker() const { return marker_; }
    // A click at point (in the chart's values) on the line of minRange: the minimums of the line's
    // point nearest to it on screen are offered (minimumsChosen).
    void choose(qint64 minRange, const QPointF &point);

    // The chart as shown.
    QImage image() const;
    // Saves it to path as SVG or PNG by its extension; false with the reason in error.
    bool save(const QString &path, QString &error) const;

    QLabel *labelSummary = nullptr;
    QPushButton *pushButtonSave = nullptr;
    QtCharts::QChartView *chartView = nullptr;

signals:
    // The minimums of a point that was clicked.
    void minimumsChosen(int minFreq, int minRange);
    // "Save Plot As..." was pressed.
    void saveRequested();

private:
    // The chart's lines, axes and marker anew for rows_.
    void buildChart(qint64 minFreq, qint64 minRange);
    // The point of the line of minRange nearest to point on screen; false when the line has none.
    bool nearestPoint(qint64 minRange, const QPointF &point, CutOffRow &row) const;
    // The desktop's font and colours on the chart.
    void followPalette();

    std::vector<CutOffRow> rows_;
    QtCharts::QScatterSeries *marker_ = nullptr;
};
