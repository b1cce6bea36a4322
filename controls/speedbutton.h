#pragma once

#include <QToolButton>

// A flat push button that takes no keyboard focus: only its caption shows
// until the mouse is over it.
class SpeedButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SpeedButton(QWidget *parent = nullptr);
};
