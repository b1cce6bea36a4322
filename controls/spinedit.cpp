#include "controls/spinedit.h"

SpinEdit::SpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
    setRange(1, 9);
    setSingleStep(1);
    setValue(3);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

int SpinEdit::intValue() const
{
    return value();
}
