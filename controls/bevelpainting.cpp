/*
 * Paints axis-parallel lines as one-pixel filled rectangles, so the painter's pen plays no part.
 * polyline chains two lines and frame3D two polylines; as each line leaves out its end point, the
 * next one starts by painting it.
 */
#include "controls/bevelpainting.h"

#include <QPainter>

#include <algorithm>

namespace bevel {

void line(QPainter &p, const QColor &c, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 != y2) {
        // Drawn backwards, the excluded end is the low one: y1 = 5, y2 = 2 fills rows 3 to 5.
        const int from = y2 > y1 ? y1 : y2 + 1;
        const int to = y2 > y1 ? y2 - 1 : y1;
        p.fillRect(x1, from, 1, to - from + 1, c);
    } else if (y1 == y2 && x1 != x2) {
        const int from = x2 > x1 ? x1 : x2 + 1;
        const int to = x2 > x1 ? x2 - 1 : x1;
        p.fillRect(from, y1, to - from + 1, 1, c);
    }
}

void polyline(QPainter &p, const QColor &c, int x1, int y1, int x2, int y2, int x3, int y3)
{
    line(p, c, x1, y1, x2, y2);
    line(p, c, x2, y2, x3, y3);
}

void frame3D(QPainter &p, int left, int top, int right, int bottom, const QColor &topColor,
             const QColor &bottomColor)
{
    const int r = right - 1;
    const int b = bottom - 1;
    polyline(p, topColor, left, b, left, top, r, top);
    // The bottom line runs one pixel further left, so the bottom-left corner
    // belongs to the bottom colour.
    polyline(p, bottomColor, r, top, r, b, left - 1, b);
}

} // namespace bevel
