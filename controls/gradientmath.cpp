#include "controls/gradientmath.h"

#include <cstdint>
#include <utility>

namespace gradient {

namespace {

// 32-bit arithmetic that wraps, as the stripe loops' "i + 1" and "Lines + 1"
// do at the very top of the range, instead of overflowing.
qint32 wrapped(qint64 v)
{
    return qint32(quint32(quint64(v)));
}

QRect edges(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    // Crossed edges give a negative size, which QRect treats as empty.
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

void stripes(int extent, qint32 lines, qint32 divisor, bool vertical, int across,
             const BandSink &sink)
{
    if (lines < 0)
        return;
    for (qint64 i = 0; i <= lines; ++i) {
        const qint32 from = MulDiv(qint32(i), extent, divisor);
        const qint32 to = MulDiv(wrapped(i + 1), extent, divisor);
        const QRect box = vertical ? edges(0, from, across, to) : edges(from, 0, to, across);
        sink({box, qint32(i), lines});
    }
}

// A floating-point box truncated toward zero, crossed edges exchanged.
QRect truncatedBox(double left, double top, double right, double bottom, bool exchange)
{
    qint64 l = qint64(left), t = qint64(top), r = qint64(right), b = qint64(bottom);
    if (exchange) {
        if (l > r)
            std::swap(l, r);
        if (t > b)
            std::swap(t, b);
    }
    return edges(l, t, r, b);
}

} // namespace

qint32 MulDiv(qint32 a, qint32 b, qint32 c)
{
    if (c == 0)
        return -1;
    const qint64 product = qint64(a) * qint64(b);
    qint64 quotient = product / c;
    const qint64 remainder = product % c;
    const qint64 absRemainder = remainder < 0 ? -remainder : remainder;
    const qint64 absDivisor = c < 0 ? -qint64(c) : qint64(c);
    if (2 * absRemainder >= absDivisor)
        quotient += (product < 0) != (c < 0) ? -1 : 1;
    if (quotient < INT32_MIN || quotient > INT32_MAX)
        return -1;
    return qint32(quotient);
}

Channels channels(TColor color)
{
    return {qint32(color & 0xFF), qint32((color >> 8) & 0xFF), qint32((color >> 16) & 0xFF)};
}

QRgb stepColor(const Channels &begin, const Channels &delta, qint32 i, qint32 n)
{
    const auto channel = [&](qint32 c0, qint32 dc) {
        return int((quint32(c0) + quint32(MulDiv(i, dc, n))) & 0xFF);
    };
    return qRgb(channel(begin.r, delta.r), channel(begin.g, delta.g), channel(begin.b, delta.b));
}

void horizontalBands(int W, int H, qint32 lines, const BandSink &sink)
{
    stripes(W, lines, lines, false, H, sink);
}

void verticalBands(int W, int H, qint32 lines, const BandSink &sink)
{
    stripes(H, lines, wrapped(qint64(lines) + 1), true, W, sink);
}

void ellipticBands(int W, int H, qint32 lines, const BandSink &sink)
{
    const qint32 n = lines / 2;
    // Lines -1, 0 and 1 leave no step to take (n = 0): draw nothing rather
    // than divide by zero.
    if (n <= 0)
        return;
    double left = -W / 4.0, top = -H / 4.0;
    double right = W + W / 4.0, bottom = H + H / 4.0;
    const double sx = (W / 4.0 + W / 2.0) / n;
    const double sy = (H / 4.0 + H / 2.0) / n;
    for (qint32 i = 0; i <= n; ++i) {
        // The box shrinks before it is used, so even the first ellipse lies
        // one step inside the starting box.
        left += sx;
        right -= sx;
        top += sy;
        bottom -= sy;
        sink({truncatedBox(left, top, right, bottom, true), i, n});
    }
}

void rectangleBands(int W, int H, qint32 lines, const BandSink &sink)
{
    const qint32 n = lines / 2;
    if (n <= 0)
        return;
    double left = 0, top = 0, right = W, bottom = H;
    const double sx = (W / 2.0) / n;
    const double sy = (H / 2.0) / n;
    for (qint32 i = 1; i <= n; ++i) {
        left += sx;
        right -= sx;
        top += sy;
        bottom -= sy;
        // When rounding has pushed the last band's truncated edges past each
        // other, the band is empty and paints nothing.
        sink({truncatedBox(left, top, right, bottom, false), i, n});
    }
}

void vertCenterBands(int W, int H, const BandSink &sink)
{
    const int k = H / 2;
    if (k == 0)
        return;
    for (int i = 0; i <= k; ++i) {
        sink({QRect(0, i, W, 1), i, k});
        sink({QRect(0, H - 1 - i, W, 1), i, k});
    }
}

void horizCenterBands(int W, int H, const BandSink &sink)
{
    const int k = W / 2;
    if (k == 0)
        return;
    for (int i = 0; i <= k; ++i) {
        sink({QRect(i, 0, 1, H), i, k});
        sink({QRect(W - 1 - i, 0, 1, H), i, k});
    }
}

QPoint textOrigin(QSize control, QSize text)
{
    return QPoint((control.width() - text.width()) / 2, (control.height() - text.height()) / 2);
}

QList<TextCopy> normalTextCopies()
{
    return {{TextCopy::FontColour, 0, 0}};
}

QList<TextCopy> raisedTextCopies(bool heavy)
{
    if (heavy)
        return {{TextCopy::HiliteColour, -1, -1},
                {TextCopy::ShadowColour, 1, 1},
                {TextCopy::FontColour, 0, 0}};
    return {{TextCopy::HiliteColour, -1, -1}, {TextCopy::FontColour, 0, 0}};
}

QList<TextCopy> insetTextCopies(bool heavy)
{
    if (heavy)
        return {{TextCopy::ShadowColour, -1, -1},
                {TextCopy::HiliteColour, 1, 1},
                {TextCopy::FontColour, 0, 0}};
    return {{TextCopy::HiliteColour, 1, 1}, {TextCopy::FontColour, 0, 0}};
}

} // namespace gradient
