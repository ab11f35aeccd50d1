// The dispersion plot on screen: DispersionPlot's drawing in the desktop's colours and font, as wide
// as the view, as high as its files need; a mark's tooltip, and a click on a mark.
#pragma once

#include "plot/DispersionPlot.h"

#include <QWidget>

#include <functional>
#include <memory>

class DispersionView : public QWidget
{
    Q_OBJECT
public:
    explicit DispersionView(QWidget *parent = nullptr);

    void setPlot(const DispersionPlot &plot);
    // Null before setPlot.
    const DispersionPlot *plot() const { return plot_.get(); }
    void setOnlyFilesWithHits(bool only);
    // What the tooltip of a mark says.
    void setMarkText(std::function<QString(const DispersionPlot::Mark &)> text) { markText_ = std::move(text); }

    QSize sizeHint() const override;

signals:
    // A click on the mark of a hit (see DispersionPlot::Mark).
    void markClicked(int group, int file, int hit);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The height the plot needs, after its files or its width changed.
    void fitHeight();

    std::unique_ptr<DispersionPlot> plot_;
    std::function<QString(const DispersionPlot::Mark &)> markText_;
};
