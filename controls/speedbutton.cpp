/*
 * Sets up a stock QToolButton by its properties alone; painting stays Qt's.
 */
#include "controls/speedbutton.h"

SpeedButton::SpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}
