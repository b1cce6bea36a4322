#pragma once

#include <QSpinBox>

// Spin edit for a small whole number whose text can't be typed into.
class SpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    // The value as an integer, read from the text as it stands.
    int intValue() const;
};
