/*
 * Right-aligns a label's text.
 */
#include "StatusWidget.h"

StatusWidget::StatusWidget(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Under AlignRight these pixels are kept free at the right edge.
    setIndent(10);
}
