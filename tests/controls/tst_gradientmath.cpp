/*
 * Table-driven checks of the integer arithmetic behind gradients: multiply-and-divide with
 * rounding, the colour of one step, the start of centred text and the edges of stripes. Each data
 * function fills a table, and QtTest then calls the matching test body once per row. The tables
 * pin exact numbers at the awkward spots: halves, negative values, zero divisors and 32-bit
 * limits. The -1 that MulDiv gives for a zero divisor shows up again in the colour and stripe
 * tables.
 */
#include "controls/gradientmath.h"

#include <QTest>

#include <limits>

using gradient::MulDiv;

namespace {
constexpr qint32 Max = std::numeric_limits<qint32>::max();
constexpr qint32 Min = std::numeric_limits<qint32>::min();
} // namespace

// QtTest finds the private slots through the meta-object and pairs X_data with X by name, so the
// two must be renamed together.
class TestGradientMath : public QObject
{
    Q_OBJECT

private slots:
    void mulDiv_data();
    void mulDiv();
    void stepColor_data();
    void stepColor();
    void textOrigin_data();
    void textOrigin();
    void stripeEdges_data();
    void stripeEdges();
};

void TestGradientMath::mulDiv_data()
{
    QTest::addColumn<qint32>("a");
    QTest::addColumn<qint32>("b");
    QTest::addColumn<qint32>("c");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("exact") << 6 << 7 << 3 << 14;
    QTest::newRow("below a half rounds down") << 1 << 1 << 3 << 0;
    QTest::newRow("above a half rounds up") << 2 << 1 << 3 << 1;
    // Halves round away from zero, whichever operand carries the sign: 5 * 1 / 2 is 2.5 and gives
    // 3, 1 * -5 / 2 is -2.5 and gives -3.
    QTest::newRow("positive half rounds up") << 1 << 1 << 2 << 1;
    QTest::newRow("1.5 rounds to 2") << 3 << 1 << 2 << 2;
    QTest::newRow("2.5 rounds to 3, not to even") << 5 << 1 << 2 << 3;
    QTest::newRow("negative half rounds down, a negative") << -1 << 1 << 2 << -1;
    QTest::newRow("negative half rounds down, b negative") << 1 << -5 << 2 << -3;
    QTest::newRow("negative half rounds down, c negative") << 5 << 1 << -2 << -3;
    QTest::newRow("two negatives make a positive half") << -5 << 1 << -2 << 3;
    QTest::newRow("small negative rounds toward zero") << -1 << 1 << 3 << 0;
    // -1 stands for a zero divisor or a quotient outside 32 bits, but it is also an ordinary
    // result, as -1 * 1 / 2 shows above. The value alone doesn't tell a caller which it was.
    QTest::newRow("zero divisor") << 5 << 7 << 0 << -1;
    QTest::newRow("zero divisor, zero product") << 0 << 0 << 0 << -1;
    // The intermediate product needs 64 bits; only the quotient has to fit in 32.
    QTest::newRow("product beyond 32 bits") << Max << Max << Max << Max;
    QTest::newRow("largest negative product") << Min << Min << Min << Min;
    QTest::newRow("half at the top of the range") << Max << 1 << 2 << 1073741824;
    QTest::newRow("quotient too large") << Max << 2 << 1 << -1;
    QTest::newRow("quotient too small") << Min << 2 << 1 << -1;
    // The quotient would be 2147483648, one more than Max.
    QTest::newRow("negating the smallest overflows") << Min << 1 << -1 << -1;
    QTest::newRow("rounding past the top overflows") << Max << 3 << 2 << -1;
    QTest::newRow("smallest fits") << Min << 1 << 1 << Min;
}

void TestGradientMath::mulDiv()
{
    QFETCH(qint32, a);
    QFETCH(qint32, b);
    QFETCH(qint32, c);
    QFETCH(qint32, expected);
    QCOMPARE(MulDiv(a, b, c), expected);
}

void TestGradientMath::stepColor_data()
{
    QTest::addColumn<TColor>("begin");
    QTest::addColumn<TColor>("end");
    QTest::addColumn<qint32>("i");
    QTest::addColumn<qint32>("n");
    QTest::addColumn<QRgb>("expected");

    // 0x00BBGGRR: red in the lowest byte.
    QTest::newRow("step 0 is the begin colour") << TColor(183293) << TColor(0x808080) << 0 << 255
                                                << qRgb(253, 203, 2);
    QTest::newRow("step n is the end colour") << TColor(183293) << TColor(0x808080) << 255 << 255
                                              << qRgb(128, 128, 128);
    // Red moves by 5 * 1 / 2 = 2.5, rounded to 3, green by exactly 5, and blue by 127.5, rounded
    // to 128.
    QTest::newRow("middle step rounds each channel")
        << TColor(0x000000) << TColor(0xFF0A05) << 1 << 2 << qRgb(3, 5, 128);
    // The rounding applies to the change, not to the blended value: -255 * 1 / 2 is -127.5, which
    // becomes -128 and leaves 255 - 128 = 127.
    QTest::newRow("falling channel rounds away from zero")
        << TColor(0x0000FF) << TColor(0x000000) << 1 << 2 << qRgb(127, 0, 0);
    // With n at 0 each channel changes by -1: red 0x10 becomes 0x0F, blue 0x80 becomes 0x7F, and
    // green 0 wraps to 0xFF instead of being clamped.
    QTest::newRow("no steps: begin minus one, zero wraps")
        << TColor(0x800010) << TColor(0xFFFFFF) << 0 << 0 << qRgb(0x0F, 0xFF, 0x7F);
    QTest::newRow("high byte ignored") << TColor(0x80000014) << TColor(0x80000014) << 3 << 7
                                       << qRgb(20, 0, 0);
}

void TestGradientMath::stepColor()
{
    QFETCH(TColor, begin);
    QFETCH(TColor, end);
    QFETCH(qint32, i);
    QFETCH(qint32, n);
    QFETCH(QRgb, expected);
    const gradient::Channels c0 = gradient::channels(begin);
    const gradient::Channels c1 = gradient::channels(end);
    // The second argument holds signed differences, end minus begin, so a falling channel is
    // negative here.
    const QRgb got = gradient::stepColor(c0, {c1.r - c0.r, c1.g - c0.g, c1.b - c0.b}, i, n);
    // QColor built from a QRgb ignores the alpha byte, so only red, green and blue are compared.
    QCOMPARE(QColor(got), QColor(expected));
}

void TestGradientMath::textOrigin_data()
{
    QTest::addColumn<QSize>("control");
    QTest::addColumn<QSize>("text");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("centred, even room") << QSize(75, 25) << QSize(35, 13) << QPoint(20, 6);
    QTest::newRow("odd room rounds down") << QSize(75, 25) << QSize(36, 14) << QPoint(19, 5);
    // The room is 10 - 15 = -5, halved toward zero to -2. A right shift would round down to -3.
    QTest::newRow("5 too wide starts at -2") << QSize(10, 20) << QSize(15, 10) << QPoint(-2, 5);
    QTest::newRow("taller than the control") << QSize(40, 10) << QSize(20, 13) << QPoint(10, -1);
    QTest::newRow("empty caption") << QSize(75, 25) << QSize(0, 13) << QPoint(37, 6);
}

void TestGradientMath::textOrigin()
{
    QFETCH(QSize, control);
    QFETCH(QSize, text);
    QFETCH(QPoint, expected);
    QCOMPARE(gradient::textOrigin(control, text), expected);
}

// The stripes' edges where pixels can't show them: the parts that fall
// outside the area, and the extremes of Lines.
void TestGradientMath::stripeEdges_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("extent");
    QTest::addColumn<qint32>("lines");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("firstBand"); // from, to, step
    QTest::addColumn<QList<int>>("lastBand");

    // The numbers fit edges at i * 433 / 255, rounded: band 255 starts at 433, just past the last
    // pixel column, and ends at 434.7, rounded to 435.
    QTest::newRow("horizontal 255 on 433: the end colour lies right of the control")
        << false << 433 << 255 << 256 << QList<int>{0, 2, 0} << QList<int>{433, 435, 255};
    // Here the numbers fit a divisor one larger, i * 355 / 256: band 255 starts at 353.6, rounded
    // to 354, and ends at exactly 355.
    QTest::newRow("vertical 255 on 355: the end colour reaches the bottom")
        << true << 355 << 255 << 256 << QList<int>{0, 1, 0} << QList<int>{354, 355, 255};
    QTest::newRow("horizontal, Lines 0: both edges -1")
        << false << 433 << 0 << 1 << QList<int>{-1, -1, 0} << QList<int>{-1, -1, 0};
    QTest::newRow("vertical, Lines 0: one stripe over everything")
        << true << 355 << 0 << 1 << QList<int>{0, 355, 0} << QList<int>{0, 355, 0};
    QTest::newRow("negative Lines: no stripes") << true << 355 << -1 << 0 << QList<int>{}
                                                << QList<int>{};
}

void TestGradientMath::stripeEdges()
{
    QFETCH(bool, vertical);
    QFETCH(int, extent);
    QFETCH(qint32, lines);
    QFETCH(int, count);
    QFETCH(QList<int>, firstBand);
    QFETCH(QList<int>, lastBand);
    QList<QList<int>> bands;
    // Records each band's two edges along the gradient and its step. The far edge is start plus
    // size, because QRect's right() and bottom() lie one pixel short of it.
    const auto collect = [&](const gradient::Band &b) {
        bands.append(vertical ? QList<int>{b.box.top(), b.box.top() + b.box.height(), b.step}
                              : QList<int>{b.box.left(), b.box.left() + b.box.width(), b.step});
        QCOMPARE(b.steps, lines);
        // 7 is the size passed below for the other axis, which each band must span in full.
        QCOMPARE(vertical ? b.box.width() : b.box.height(), 7);
    };
    if (vertical)
        gradient::verticalBands(7, extent, lines, collect);
    else
        gradient::horizontalBands(extent, 7, lines, collect);
    QCOMPARE(bands.size(), count);
    // first() and last() need a non-empty list.
    if (count == 0)
        return;
    QCOMPARE(bands.first(), firstBand);
    QCOMPARE(bands.last(), lastBand);
}

// No application object is created; the tests work on plain values only.
QTEST_APPLESS_MAIN(TestGradientMath)
#include "tst_gradientmath.moc"
