// The status line at the right end of the status bar.
#pragma once

#include <QLabel>

class StatusWidget : public QLabel
{
    Q_OBJECT
public:
    explicit StatusWidget(const QString &text = QString(), QWidget *parent = nullptr);
};
