/*
 * Paints the outline as four filled strips, one pixel thick, along the widget's own edges.
 */
#include "controls/shape.h"

#include <QPainter>

Shape::Shape(QWidget *parent)
    : QWidget(parent)
{
    // Mouse events pass to what lies beneath, even inside the outline.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setPenColor(TColor color)
{
    m_pen = color;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor c = platform::resolveColor(m_pen);
    const int w = width();
    const int h = height();
    p.fillRect(0, 0, w, 1, c);
    p.fillRect(0, h - 1, w, 1, c);
    p.fillRect(0, 0, 1, h, c);
    p.fillRect(w - 1, 0, 1, h, c);
}
