/*
 * Draws a container from the outside in: outer frame, inner frame, then the fill. setBevels()
 * reserves a margin of one pixel for each bevel present, which matches what paintEvent() draws.
 */
#include "controls/panel.h"

#include "controls/bevelpainting.h"

#include <QPainter>

Panel::Panel(QWidget *parent)
    : QWidget(parent)
{
    setBevels(m_outer, m_inner);
}

void Panel::setBevels(Bevel outer, Bevel inner)
{
    m_outer = outer;
    m_inner = inner;
    // The client area lies inside the bevels: client-aligned children fill that.
    const int width = (outer != None) + (inner != None);
    setContentsMargins(width, width, width, width);
    update();
}

void Panel::setColor(TColor color)
{
    m_color = color;
    update();
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    const auto frame = [&](Bevel b) {
        if (b == None)
            return;
        const QColor hi = platform::resolveColor(colors::BtnHighlight);
        const QColor sh = platform::resolveColor(colors::BtnShadow);
        // QRect::right() is left + width - 1, hence the + 1: a panel 100 pixels wide passes 0 and
        // 100.
        bevel::frame3D(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, b == Raised ? hi : sh,
                       b == Raised ? sh : hi);
        // A drawn frame shrinks r, so the next one and the fill start inside it.
        r.adjust(1, 1, -1, -1);
    };
    frame(m_outer);
    frame(m_inner);
    p.fillRect(r, platform::resolveColor(m_color));
}
