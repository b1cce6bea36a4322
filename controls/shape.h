/*
 * Declares a widget that outlines its whole rectangle in one colour, black until setPenColor()
 * changes it.
 */
#pragma once

#include "platform/syscolors.h"

#include <QWidget>

// A rectangle outline without fill.
class Shape : public QWidget
{
    Q_OBJECT

public:
    explicit Shape(QWidget *parent = nullptr);
    void setPenColor(TColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TColor m_pen = colors::Black;
};
