#pragma once

#include "platform/syscolors.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <functional>

// The arithmetic behind TGradBack: scaling, the colour of each step and the
// bands of the six gradient styles, kept apart from the widget so that it can
// be checked number by number.
namespace gradient {

// a × b / c with a 64-bit product, rounded to nearest, halves away from zero.
// -1 when c is 0 or the quotient doesn't fit in 32 bits, as the Windows call
// answers; the gradients rely on that -1 for their degenerate cases.
qint32 MulDiv(qint32 a, qint32 b, qint32 c);

// Red, green and blue as signed numbers: a colour's channels or the
// differences between two colours.
struct Channels
{
    qint32 r = 0;
    qint32 g = 0;
    qint32 b = 0;
};

// The three low bytes of `color`, read raw: a system colour is not looked up,
// so button highlight (0x80000014) reads as red 20, green 0, blue 0.
Channels channels(TColor color);

// Each channel of step i of n: begin + MulDiv(i, delta, n), kept modulo 256.
QRgb stepColor(const Channels &begin, const Channels &delta, qint32 i, qint32 n);

// One band of a gradient: `box` is filled (a rectangle) or holds the ellipse
// (elliptic style) in the colour of step `step` of `steps`. Boxes include
// their left and top edge and exclude their right and bottom one; an empty
// box paints nothing.
struct Band
{
    QRect box;
    qint32 step = 0;
    qint32 steps = 0;
};
using BandSink = std::function<void(const Band &)>;

// The bands of each style for a W x H area, in painting order (later bands
// paint over earlier ones). `lines` is the control's Lines.
//
// Stripes, W / L wide from left to right: stripe L lies right of the area,
// so the right edge shows step L - 1.
void horizontalBands(int W, int H, qint32 lines, const BandSink &sink);
// Stripes, H / (L + 1) high from top to bottom: begin colour at the top, end
// colour at the bottom.
void verticalBands(int W, int H, qint32 lines, const BandSink &sink);
// Nested ellipses from a box one and a half times the area inwards; with
// fewer than 2 lines there is no step to take and nothing is drawn.
void ellipticBands(int W, int H, qint32 lines, const BandSink &sink);
// Nested rectangles from the area's edge inwards, steps 1 to Lines div 2;
// nothing with fewer than 2 lines. The ring outside the first rectangle is
// left alone.
void rectangleBands(int W, int H, qint32 lines, const BandSink &sink);
// One-pixel rows from the top and bottom edge towards the middle.
void vertCenterBands(int W, int H, const BandSink &sink);
// One-pixel columns from the left and right edge towards the middle.
void horizCenterBands(int W, int H, const BandSink &sink);

// Where a caption of `text` size sits centred in `control`: both halvings
// truncate toward zero, so a caption 5 pixels too wide starts at -2.
QPoint textOrigin(QSize control, QSize text);

// One copy of the caption: drawn at the origin moved by (dx, dy).
struct TextCopy
{
    enum Colour { FontColour, HiliteColour, ShadowColour };
    Colour colour;
    int dx;
    int dy;
    bool operator==(const TextCopy &) const = default;
};

// The copies of each text style, first to last.
QList<TextCopy> normalTextCopies();
QList<TextCopy> raisedTextCopies(bool heavy);
QList<TextCopy> insetTextCopies(bool heavy);

} // namespace gradient
