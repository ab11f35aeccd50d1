// The dispersion plot on screen (see DispersionView.h).
#include "DispersionView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

// Shows a DispersionPlot and translates the mouse into its marks. setPlot takes a private copy and
// fits it to the widget's font and width; painting, tooltips, cursor and clicks then all work on
// that copy, with markAt finding the mark under the pointer. Before the first setPlot the handlers
// do nothing of their own.
DispersionView::DispersionView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true); // the pointing hand over a mark
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void DispersionView::setPlot(const DispersionPlot &plot)
{
    plot_ = std::make_unique<DispersionPlot>(plot);
    // Measured with the same font that paintEvent sets on the painter.
    plot_->fitFigures(fontMetrics());
    plot_->setWidth(width());
    fitHeight();
    update();
}

void DispersionView::setOnlyFilesWithHits(bool only)
{
    // Nothing is lost here: the tab sets the filter on each plot before handing it over.
    if (!plot_)
        return;
    plot_->setOnlyFilesWithHits(only);
    fitHeight();
    update();
}

void DispersionView::fitHeight()
{
    if (plot_) {
        setMinimumHeight(plot_->size().height());
        // Narrower, the tab's scroll area scrolls sideways rather than cutting the figures off.
        setMinimumWidth(plot_->minimumWidth());
    }
    updateGeometry();
}

QSize DispersionView::sizeHint() const
{
    return plot_ ? plot_->size() : QSize(DispersionPlot::kFileWidth, 100);
}

void DispersionView::paintEvent(QPaintEvent *)
{
    if (!plot_)
        return;
    QPainter painter(this);
    painter.setFont(font());
    plot_->draw(painter, DispersionPlot::Colours::fromPalette(palette()));
}

void DispersionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // paintEvent passes no size to draw, so the plot must be told each new width here.
    if (plot_)
        plot_->setWidth(width());
}

bool DispersionView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && plot_) {
        auto *help = static_cast<QHelpEvent *>(event);
        const DispersionPlot::Mark mark = plot_->markAt(help->pos());
        if (mark.valid() && markText_)
            QToolTip::showText(help->globalPos(), markText_(mark), this);
        else
            QToolTip::hideText();
        // Handled even without a mark, so the base class adds no tooltip of its own.
        return true;
    }
    return QWidget::event(event);
}

void DispersionView::mouseMoveEvent(QMouseEvent *event)
{
    const bool onMark = plot_ && plot_->markAt(event->pos()).valid();
    if (onMark)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void DispersionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && plot_) {
        const DispersionPlot::Mark mark = plot_->markAt(event->pos());
        if (mark.valid()) {
            emit markClicked(mark.group, mark.file, mark.hit);
            // A click on a mark ends here; other releases go on to the base class.
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}
