#pragma once

#include <QColor>

class QPainter;

namespace bevel {

// One-pixel pen line from (x1, y1) to (x2, y2), start point included and end
// point excluded, as the window system's LineTo draws it. Only horizontal and
// vertical lines are drawn; a line of zero length paints nothing.
void line(QPainter &p, const QColor &c, int x1, int y1, int x2, int y2);

// Polyline through three points: two lines, the last point not painted.
void polyline(QPainter &p, const QColor &c, int x1, int y1, int x2, int y2, int x3, int y3);

// The classic 3D frame of a panel bevel, one pixel wide, around the rectangle
// (left, top) to (right, bottom) exclusive: left and top edges in `top`,
// right and bottom edges in `bottom`, which also owns the top-right and
// bottom-left corners.
void frame3D(QPainter &p, int left, int top, int right, int bottom, const QColor &topColor,
             const QColor &bottomColor);

} // namespace bevel
