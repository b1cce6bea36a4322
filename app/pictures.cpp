/*
 * Draws the program's pictures in code with QPainter, so no image files are loaded. Two helpers,
 * one for the tile and one for the clamp around it, take a rectangle and scale to it; the window
 * icon and the program picture are both made from them. The banner and the small list icons are
 * drawn separately, the latter pixel by pixel. Each public function returns a new image and keeps
 * no state between calls.
 */
#include "app/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pictures {
namespace {

// A new QImage has undefined pixels, so the fill is needed wherever the drawing leaves parts
// uncovered.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

const QColor kGold(253, 203, 2);
const QColor kOlive(112, 112, 16);
const QColor kBronze(196, 128, 48);
const QColor kTileDark(40, 40, 52);

// The package tile: a dark rounded square with a bronze "U".
void drawTile(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(10, 10, 16), qMax(1.0, r.width() / 16)));
    p.setBrush(kTileDark);
    p.drawRoundedRect(r, r.width() / 8, r.width() / 8);
    // The "U" is inset by a quarter of the width. For the 28 by 22 tile at (14, 17), m is 7: the
    // legs stand at x = 21 and 35, start at y = 24 and bend at 29.9, and the curve bottoms out at
    // 34.1.
    const qreal m = r.width() * 0.25;
    QPainterPath u;
    u.moveTo(r.left() + m, r.top() + m);
    u.lineTo(r.left() + m, r.bottom() - m * 1.3);
    u.quadTo(r.left() + m, r.bottom() - m * 0.7, r.center().x(), r.bottom() - m * 0.7);
    u.quadTo(r.right() - m, r.bottom() - m * 0.7, r.right() - m, r.bottom() - m * 1.3);
    u.lineTo(r.right() - m, r.top() + m);
    p.setBrush(Qt::NoBrush);
    // The lower limit keeps the stroke visible in small icons: a 16 pixel icon has a tile 9.92
    // wide, and a seventh of that is about 1.42, so 1.5 is used.
    p.setPen(QPen(kBronze, qMax(1.5, r.width() / 7), Qt::SolidLine, Qt::FlatCap));
    p.drawPath(u);
}

// A C-clamp around `tile`, its screw pressing down on the tile's top.
void drawClamp(QPainter &p, const QRectF &tile, qreal thick)
{
    const QColor steel(150, 156, 170);
    const QColor dark(60, 64, 76);
    p.setPen(QPen(dark, 1));
    p.setBrush(steel);
    // The clamp reaches beyond the tile, by 2.2 times `thick` on the left, 3.9 above and 1.5
    // below, plus the outline. The caller has to leave that room in the image.
    const qreal left = tile.left() - thick * 2.2;
    // Spine and jaws of the frame.
    p.drawRect(QRectF(left, tile.top() - thick * 2.5, thick, tile.height() + thick * 4));
    p.drawRect(QRectF(left, tile.top() - thick * 2.5, tile.width() * 0.7 + thick * 2.2, thick));
    p.drawRect(QRectF(left, tile.bottom() + thick * 0.5, tile.width() * 0.7 + thick * 2.2, thick));
    // Screw and its pad.
    const qreal sx = tile.left() + tile.width() * 0.7 - thick * 0.35;
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(sx, tile.top() - thick * 3.5, thick * 0.7, thick * 3.5));
    p.setBrush(kGold);
    p.drawRect(QRectF(sx - thick * 0.8, tile.top() - thick * 0.6, thick * 2.3, thick * 0.6));
    p.setBrush(dark);
    p.drawRect(QRectF(sx - thick * 1.2, tile.top() - thick * 3.9, thick * 3.1, thick * 0.6));
}

} // namespace

QImage appIcon(int size)
{
    QImage img = blank(size, size);
    QPainter p(&img);
    // At 16 pixels and below smoothing is off, since it would blur lines one pixel wide.
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    const qreal s = size;
    drawTile(p, QRectF(s * 0.22, s * 0.30, s * 0.62, s * 0.56));
    drawClamp(p, QRectF(s * 0.22, s * 0.30, s * 0.62, s * 0.56), qMax(1.0, s / 16));
    return img;
}

QImage programPicture()
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Squeezed: the tile is wider than it is tall.
    const QRectF tile(14, 17, 28, 22);
    drawTile(p, tile);
    drawClamp(p, tile, 3);
    return img;
}

QImage banner()
{
    // Skips blank, because the gradient fill covers each pixel.
    QImage img(67, 253, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 253);
    g.setColorAt(0, kGold);
    g.setColorAt(1, kOlive);
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);

    // The name runs upwards, from the bottom to the top.
    p.translate(46, 240);
    p.rotate(-90);
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(44);
    font.setBold(true);
    font.setItalic(true);
    QPainterPath path;
    path.addText(0, 0, font, QStringLiteral("Gromble"));
    const QRectF box = path.boundingRect();
    // Narrows a name that is too long but never widens a short one: a width of 285 gives 0.8, one
    // of 200 stays at 1. The limit of 228 leaves 12 pixels at the top, as the text starts at 240.
    const qreal scale = qMin(1.0, 228.0 / box.width());
    p.scale(scale, 1.0);
    p.translate(-box.left(), 0);
    // Moves along the turned axes, so the shadow falls to the right and upwards in the image. The
    // opposite shift below has to undo it before the letters are drawn.
    p.translate(3, 3);
    p.fillPath(path, QColor(0, 0, 0, 110)); // drop shadow
    p.translate(-3, -3);
    QLinearGradient face(0, box.top(), 0, box.bottom());
    face.setColorAt(0, QColor(255, 250, 220));
    face.setColorAt(0.5, kGold);
    face.setColorAt(1, kBronze);
    p.setPen(QPen(QColor(60, 40, 0), 1.6));
    p.setBrush(face);
    p.drawPath(path);
    return img;
}

// Any index other than 1 or 2 gives the page, so an unknown index still yields a picture.
QImage listIcon(int index)
{
    QImage img = blank(16, 16);
    QPainter p(&img);
    switch (index) {
    case 1: { // yellow closed folder
        const QColor edge(150, 110, 0);
        p.setPen(edge);
        p.setBrush(QColor(250, 214, 80));
        p.drawRect(1, 2, 6, 2);
        p.setBrush(QColor(255, 226, 96));
        // With a pen set, drawRect covers one pixel more than its width and height: here x 1 to 15
        // and y 4 to 14, which just fits the 16 pixels.
        p.drawRect(1, 4, 14, 10);
        p.setPen(QColor(255, 244, 170));
        p.drawLine(2, 5, 14, 5);
        break;
    }
    case 2: // dark square emblem with a bronze U-shaped mark
        p.fillRect(1, 1, 14, 14, QColor(10, 10, 16));
        p.fillRect(2, 2, 12, 12, kTileDark);
        p.fillRect(4, 4, 2, 7, kBronze);
        p.fillRect(10, 4, 2, 7, kBronze);
        p.fillRect(5, 10, 6, 2, kBronze);
        // Turns the two outer pixels where legs and bar meet back to the background, which rounds
        // the lower corners.
        p.fillRect(4, 10, 1, 1, kTileDark);
        p.fillRect(11, 10, 1, 1, kTileDark);
        break;
    default: { // white page, folded corner, small coloured blocks
        const QColor edge(96, 96, 96);
        p.fillRect(3, 1, 8, 14, Qt::white);
        // Starts at y = 4, not 1, so the corner cut off by the fold stays transparent.
        p.fillRect(11, 4, 2, 11, Qt::white);
        p.setPen(edge);
        p.drawLine(2, 1, 2, 15);
        p.drawLine(2, 15, 13, 15);
        p.drawLine(13, 15, 13, 4);
        p.drawLine(2, 1, 10, 1);
        p.drawLine(10, 1, 13, 4);
        p.drawLine(10, 1, 10, 4);
        p.drawLine(10, 4, 13, 4);
        p.fillRect(4, 6, 3, 2, QColor(0, 96, 200));
        p.fillRect(8, 6, 3, 2, QColor(200, 40, 40));
        p.fillRect(4, 9, 3, 2, QColor(40, 160, 40));
        p.fillRect(8, 9, 3, 2, QColor(230, 170, 0));
        p.fillRect(4, 12, 7, 1, QColor(160, 160, 160));
        break;
    }
    }
    return img;
}

} // namespace pictures
