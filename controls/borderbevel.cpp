/*
 * Paints a bevel in four system shading colours chosen by the style. A setter that changes a value
 * schedules a repaint, and paintEvent hands the widget's current size to paintBevel, which looks
 * the colours up afresh, clips and draws the lines of the shape. Box and frame go through
 * drawBevelOutline, the edge shapes straight to bevel::line.
 */
#include "controls/borderbevel.h"

#include "controls/bevelpainting.h"
#include "platform/syscolors.h"

#include <QPainter>

TBorderBevel::TBorderBevel(QWidget *parent)
    : QWidget(parent)
{
    resize(50, 50);
}

void TBorderBevel::setStyle(TBevelStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    update();
}

void TBorderBevel::setShape(TBevelShape shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    update();
}

void TBorderBevel::setInnerBorder(bool on)
{
    if (on == m_innerBorder)
        return;
    m_innerBorder = on;
    update();
}

void TBorderBevel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBevel(p, width(), height());
}

void TBorderBevel::paintBevel(QPainter &p, int W, int H) const
{
    using platform::resolveColor;
    const bool raised = m_style == bsRaised;
    // Lowered is raised with each light and dark pair swapped, so the drawing below needs no case
    // for the style.
    const QColor tone1 = resolveColor(raised ? colors::BtnHighlight : colors::BtnShadow);
    const QColor tone2 = resolveColor(raised ? colors::BtnShadow : colors::BtnHighlight);
    const QColor tone3 = resolveColor(raised ? colors::DkShadow3D : colors::Light3D);
    const QColor tone4 = resolveColor(raised ? colors::Light3D : colors::DkShadow3D);

    // Lines of a box that is 0 or 1 pixel wide or high reach outside it;
    // only what falls inside the bevel's own rectangle is drawn.
    p.save();
    // Intersecting keeps a clip the caller has already set; restore() then takes only this one
    // away.
    p.setClipRect(QRect(0, 0, W, H), Qt::IntersectClip);
    switch (m_shape) {
    case bsBox:
        drawBevelOutline(p, 0, 0, W - 1, H - 1, tone1, tone2, tone3, tone4);
        break;
    case bsFrame:
        // Two boxes one pixel apart. The second is drawn last and wins where they cross, for
        // example at (1, H - 2).
        drawBevelOutline(p, 1, 1, W - 1, H - 1, tone2, tone2, tone3, tone4);
        drawBevelOutline(p, 0, 0, W - 2, H - 2, tone1, tone1, tone3, tone4);
        break;
    case bsTopLine:
        bevel::line(p, tone1, 0, 0, W, 0);
        bevel::line(p, tone2, 0, 1, W, 1);
        break;
    case bsBottomLine:
        bevel::line(p, tone1, 0, H - 2, W, H - 2);
        bevel::line(p, tone2, 0, H - 1, W, H - 1);
        break;
    case bsLeftLine:
        bevel::line(p, tone1, 0, 0, 0, H);
        bevel::line(p, tone2, 1, 0, 1, H);
        break;
    case bsRightLine:
        bevel::line(p, tone1, W - 2, 0, W - 2, H);
        bevel::line(p, tone2, W - 1, 0, W - 1, H);
        break;
    case bsSpacer:
        break;
    }
    p.restore();
}

void TBorderBevel::drawBevelOutline(QPainter &p, int L, int T, int R, int B, const QColor &first,
                                    const QColor &second, const QColor &tone3,
                                    const QColor &tone4) const
{
    if (!m_innerBorder) {
        // R and B are the last painted column and row, not one past them as in frame3D. The
        // bottom-left corner takes the first colour, the top-right one the second.
        bevel::polyline(p, first, L, B, L, T, R, T);
        bevel::polyline(p, second, R, T, R, B, L, B);
        return;
    }
    bevel::polyline(p, first, L, B, L, T, R, T);
    bevel::polyline(p, tone3, R, T, R, B, L, B);
    bevel::polyline(p, tone4, L + 1, B - 1, L + 1, T + 1, R - 1, T + 1);
    bevel::polyline(p, second, R - 1, T + 2, R - 1, B - 1, L + 2, B - 1);
}
