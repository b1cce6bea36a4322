/*
 * Compares the bevel control's painting with pictures built from short lists of coloured line
 * segments. A table row gives shape, style, inner border and size together with the segments
 * expected; the bevel is painted into an image with spare room round it, the segments are painted
 * into a second image, and the two are compared pixel by pixel. Further tests check the state of a
 * newly created bevel, the one placed in the main window, and that a property change causes one
 * repaint while setting the same value causes none. The tones must resolve to different colours,
 * which is checked before the other tests.
 */
#include "app/mainwindow.h"
#include "controls/borderbevel.h"
#include "controls/gradback.h"
#include "controls/panel.h"
#include "platform/syscolors.h"
#include "support/testsupport.h"

#include <QPainter>
#include <QTest>

namespace {

using B = TBorderBevel;

// Segments name a tone and not an RGB value, so the expected pictures follow whatever colours the
// platform resolves when the test runs.
enum Tone { Hi, Sh, Light3, Dark3 };

// Resolves at every call, so expectedImage() uses the same source of colours as initTestCase(),
// which checks that the four differ.
QColor toneColour(Tone t)
{
    switch (t) {
    case Hi: return platform::resolveColor(colors::BtnHighlight);
    case Sh: return platform::resolveColor(colors::BtnShadow);
    case Light3: return platform::resolveColor(colors::Light3D);
    case Dark3: return platform::resolveColor(colors::DkShadow3D);
    }
    // Reached only with a value outside the enum; the result is an invalid QColor.
    return {};
}

// A run of pixels from (x1, y1) to (x2, y2), both ends included, horizontal
// or vertical. Runs are painted in the order given.
struct Seg
{
    Tone tone;
    // Both ends count, so {Sh, 0, 0, 0, 49} covers 50 pixels of column 0. An end before its start
    // paints nothing.
    int x1, y1, x2, y2;
};

// The picture the segments make in a W x H bevel, with `margin` untouched
// pixels all round; everything else stays `background`.
QImage expectedImage(QSize size, const QList<Seg> &segs, int margin,
                     const QColor &background = Qt::transparent)
{
    QImage img(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    // Later segments overwrite earlier ones, so the order in a list decides who owns a shared
    // corner. In a 50 x 50 lowered box (49, 0) is Hi, as the top line stops at x = 48 and the
    // right one starts at y = 0.
    for (const Seg &s : segs)
        for (int y = s.y1; y <= s.y2; ++y)
            for (int x = s.x1; x <= s.x2; ++x)
                img.setPixel(x + margin, y + margin, toneColour(s.tone).rgba());
    return img;
}

// Empty means equal. The loops run over the size of `got`, so `expected` must be at least as
// large. Colours are printed as eight hex digits, alpha first, which lets an untouched transparent
// pixel show up as 00000000.
QString firstDifference(const QImage &got, const QImage &expected)
{
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
    return {};
}


} // namespace

// Needed for QTest to carry the segment lists through a table column and QFETCH.
Q_DECLARE_METATYPE(QList<Seg>)

class TestBorderBevel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pixels_data();
    void pixels();
    void creation();
    void mainWindowFrame();
    void repaints_data();
    void repaints();
};

// With two tones alike, a line drawn in the wrong one of them would still match its expected
// picture, so the run fails here first.
void TestBorderBevel::initTestCase()
{
    // The tone checks mean little if two tones share a colour.
    QList<QRgb> tones;
    for (Tone t : {Hi, Sh, Light3, Dark3}) {
        QVERIFY2(!tones.contains(toneColour(t).rgb()), "two system tones are the same colour");
        tones.append(toneColour(t).rgb());
    }
}

// Coordinates are relative to the bevel's own top-left corner; the margin is added by
// expectedImage(). Values in a row must come in the order of the columns.
void TestBorderBevel::pixels_data()
{
    QTest::addColumn<bool>("fresh"); // a new control as created, nothing set
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Seg>>("segs");

    // Shape and style travel as plain ints, and pixels() casts them back to the bevel's enums.
    const int box = B::bsBox, frame = B::bsFrame, lowered = B::bsLowered, raised = B::bsRaised;

    QTest::newRow("new control: lowered box")
        << true << box << lowered << false << QSize(50, 50)
        << QList<Seg>{{Sh, 0, 0, 0, 49}, {Sh, 0, 0, 48, 0}, {Hi, 49, 0, 49, 49}, {Hi, 1, 49, 49, 49}};
    // Top-right corner to the second colour, bottom-left to the first.
    QTest::newRow("BorderBevel1: raised box")
        << false << box << raised << false << QSize(417, 341)
        << QList<Seg>{{Hi, 0, 0, 0, 340}, {Hi, 0, 0, 415, 0}, {Sh, 416, 0, 416, 340}, {Sh, 1, 340, 416, 340}};
    // The inner outline leaves (W - 2, 1) and (2, H - 2) unpainted.
    QTest::newRow("raised box, inner border")
        << false << box << raised << true << QSize(10, 8)
        << QList<Seg>{{Hi, 0, 0, 0, 7}, {Hi, 0, 0, 8, 0}, {Dark3, 9, 0, 9, 7}, {Dark3, 1, 7, 9, 7},
                      {Light3, 1, 1, 1, 6}, {Light3, 1, 1, 7, 1}, {Sh, 8, 2, 8, 6}, {Sh, 3, 6, 8, 6}};
    // As in the raised box, two inner corners stay bare: with W = H = 6 these are (4, 1) and (2,
    // 4).
    QTest::newRow("lowered box, inner border")
        << false << box << lowered << true << QSize(6, 6)
        << QList<Seg>{{Sh, 0, 0, 0, 5}, {Sh, 0, 0, 4, 0}, {Light3, 5, 0, 5, 5}, {Light3, 1, 5, 5, 5},
                      {Dark3, 1, 1, 1, 4}, {Dark3, 1, 1, 3, 1}, {Hi, 4, 2, 4, 4}, {Hi, 3, 4, 4, 4}};
    // Two outlines one pixel apart: lower-right all in tone 2, upper-left all in tone 1 over it.
    QTest::newRow("lowered frame")
        << false << frame << lowered << false << QSize(10, 8)
        << QList<Seg>{{Hi, 1, 1, 1, 7}, {Hi, 1, 1, 8, 1}, {Hi, 9, 1, 9, 7}, {Hi, 2, 7, 9, 7},
                      {Sh, 0, 0, 0, 6}, {Sh, 0, 0, 7, 0}, {Sh, 8, 0, 8, 6}, {Sh, 1, 6, 8, 6}};
    // The lower-right frame comes first and the upper-left one goes over it, each with its inner
    // outline. Pixel (1, 1), for example, is first Sh from the lower-right frame's top line and
    // ends as Light3 from the upper-left frame's inner one.
    QTest::newRow("raised frame, inner border")
        << false << frame << raised << true << QSize(10, 8)
        << QList<Seg>{{Sh, 1, 2, 1, 7}, {Sh, 1, 1, 8, 1}, {Dark3, 9, 1, 9, 6}, {Dark3, 2, 7, 9, 7},
                      {Light3, 2, 3, 2, 6}, {Light3, 2, 2, 7, 2}, {Sh, 8, 3, 8, 5}, {Sh, 4, 6, 8, 6},
                      {Hi, 0, 1, 0, 6}, {Hi, 0, 0, 7, 0}, {Dark3, 8, 0, 8, 5}, {Dark3, 1, 6, 8, 6},
                      {Light3, 1, 2, 1, 5}, {Light3, 1, 1, 6, 1}, {Hi, 7, 2, 7, 4}, {Hi, 3, 5, 7, 5}};
    // Lines and the spacer have no inside, so the same segments are expected with the inner border
    // on and off.
    for (bool inner : {false, true}) {
        const char *with = inner ? ", inner border changes nothing" : "";
        QTest::addRow("top line, lowered%s", with)
            << false << int(B::bsTopLine) << lowered << inner << QSize(10, 4)
            << QList<Seg>{{Sh, 0, 0, 9, 0}, {Hi, 0, 1, 9, 1}};
        // Bottom and right lines are measured from the far edge: with H = 4 the pair lies on rows
        // 2 and 3. Raised puts Hi before Sh, lowered the other way round.
        QTest::addRow("bottom line, raised%s", with)
            << false << int(B::bsBottomLine) << raised << inner << QSize(10, 4)
            << QList<Seg>{{Hi, 0, 2, 9, 2}, {Sh, 0, 3, 9, 3}};
        QTest::addRow("left line, lowered%s", with)
            << false << int(B::bsLeftLine) << lowered << inner << QSize(4, 6)
            << QList<Seg>{{Sh, 0, 0, 0, 5}, {Hi, 1, 0, 1, 5}};
        QTest::addRow("right line, raised%s", with)
            << false << int(B::bsRightLine) << raised << inner << QSize(4, 6)
            << QList<Seg>{{Hi, 2, 0, 2, 5}, {Sh, 3, 0, 3, 5}};
        QTest::addRow("spacer draws nothing%s", with)
            << false << int(B::bsSpacer) << raised << inner << QSize(10, 8) << QList<Seg>{};
    }

    // Tiny controls: only what falls inside the rectangle, nothing for lines
    // of no length.
    QTest::newRow("box 0 x 0") << false << box << lowered << true << QSize(0, 0) << QList<Seg>{};
    QTest::newRow("frame 0 wide") << false << frame << lowered << false << QSize(0, 5) << QList<Seg>{};
    QTest::newRow("top line 0 high") << false << int(B::bsTopLine) << lowered << false
                                     << QSize(10, 0) << QList<Seg>{};
    QTest::newRow("box 1 x 1") << false << box << lowered << false << QSize(1, 1) << QList<Seg>{};
    QTest::newRow("box 1 x 1, inner border") << false << box << lowered << true << QSize(1, 1)
                                             << QList<Seg>{};
    // The two sides fall on one column and the second tone wins where they overlap: rows 0 to 3
    // end as Hi, and only row 4 keeps Sh.
    QTest::newRow("box 1 wide") << false << box << lowered << false << QSize(1, 5)
                                << QList<Seg>{{Sh, 0, 1, 0, 4}, {Hi, 0, 0, 0, 3}};
    // Here the overlap leaves Sh at x = 0 alone, and x = 1 to 4 end as Hi. The result isn't the 1
    // wide case turned on its side.
    QTest::newRow("box 1 high") << false << box << lowered << false << QSize(5, 1)
                                << QList<Seg>{{Sh, 0, 0, 3, 0}, {Hi, 1, 0, 4, 0}};
    // Outer and inner outlines share the same four pixels. The list holds only what is left on
    // top: three Hi and one Dark3, with nothing of the outer tones.
    QTest::newRow("box 2 x 2, inner border")
        << false << box << lowered << true << QSize(2, 2)
        << QList<Seg>{{Hi, 0, 0, 1, 0}, {Hi, 0, 1, 0, 1}, {Dark3, 1, 1, 1, 1}};
    QTest::newRow("top line 1 high") << false << int(B::bsTopLine) << lowered << false
                                     << QSize(10, 1) << QList<Seg>{{Sh, 0, 0, 9, 0}};
    // Of the pair at H - 2 and H - 1, row -1 is outside, so just the second tone remains. For the
    // top line above it is the first tone that remains.
    QTest::newRow("bottom line 1 high") << false << int(B::bsBottomLine) << lowered << false
                                        << QSize(10, 1) << QList<Seg>{{Hi, 0, 0, 9, 0}};
    QTest::newRow("right line 1 wide") << false << int(B::bsRightLine) << raised << false
                                       << QSize(1, 6) << QList<Seg>{{Sh, 0, 0, 0, 5}};
}

// paintBevel() gets the size as arguments, so the bevel itself keeps its creation size and even 0
// x 0 can be tried without resizing a widget.
void TestBorderBevel::pixels()
{
    QFETCH(bool, fresh);
    QFETCH(int, shape);
    QFETCH(int, style);
    QFETCH(bool, inner);
    QFETCH(QSize, size);
    QFETCH(QList<Seg>, segs);
    TBorderBevel bevel;
    // The setters are left out on purpose: this row must show what a new bevel draws by itself,
    // and its size column must agree with the creation size.
    if (fresh) {
        QCOMPARE(bevel.size(), size);
    } else {
        bevel.setShape(B::TBevelShape(shape));
        bevel.setStyle(B::TBevelStyle(style));
        bevel.setInnerBorder(inner);
    }
    // Drawn with two pixels of room all round: nothing may land there.
    const int margin = 2;
    QImage got(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    got.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read. No clip is set, so a stray
        // line would land in the margin and be found.
        QPainter p(&got);
        p.translate(margin, margin);
        bevel.paintBevel(p, size.width(), size.height());
    }
    const QString diff = firstDifference(got, expectedImage(size, segs, margin));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestBorderBevel::creation()
{
    TBorderBevel bevel;
    QCOMPARE(bevel.size(), QSize(50, 50));
    QCOMPARE(bevel.Style(), B::bsLowered);
    QCOMPARE(bevel.Shape(), B::bsBox);
    QCOMPARE(bevel.InnerBorder(), false);
    // Not opaque: what lies beneath shows between the lines.
    QVERIFY(!bevel.testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(!bevel.autoFillBackground());
}

// Checks the bevel in its real surroundings: its properties, its place in the stacking order, its
// own lines, and the gradient showing through it.
void TestBorderBevel::mainWindowFrame()
{
    testsupport::WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    B *bevel = w.BorderBevel1;
    QCOMPARE(bevel->objectName(), QStringLiteral("BorderBevel1"));
    QCOMPARE(bevel->parentWidget(), static_cast<QWidget *>(w.pnl_About));
    QCOMPARE(bevel->geometry(), QRect(8, 8, 417, 341));
    QCOMPARE(bevel->Style(), B::bsRaised);
    QCOMPARE(bevel->Shape(), B::bsBox);
    QCOMPARE(bevel->InnerBorder(), false);
    // Over the panel's gradient, under everything else there.
    const QList<QWidget *> stack = w.pnl_About->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Qt keeps child widgets in stacking order, lowest first, so index 1 means directly above the
    // gradient at index 0.
    QCOMPARE(stack.indexOf(bevel), 1);
    QCOMPARE(stack.indexOf(static_cast<QWidget *>(w.GradBack3)), 0);

    // On screen: the frame's own pixels as listed, the gradient between them.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    w.pnl_About->show();
    // Grabbed alone, it shows its lines over the window's background colour.
    const QImage own = bevel->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The same edges as in the "BorderBevel1: raised box" row, since the geometry checked above is
    // 417 x 341.
    const QList<Seg> edges{{Hi, 0, 0, 0, 340}, {Hi, 0, 0, 415, 0}, {Sh, 416, 0, 416, 340}, {Sh, 1, 340, 416, 340}};
    const QString diff = firstDifference(own, expectedImage(QSize(417, 341), edges, 0, bevel->palette().color(QPalette::Window)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    const QImage panel = w.pnl_About->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage gradient = w.GradBack3->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The bevel starts at (8, 8), so (9, 9) and (423, 347) are its pixels (1, 1) and (415, 339),
    // just inside its corner lines. Subtracting (2, 2) turns panel coordinates into the
    // gradient's.
    for (QPoint p : {QPoint(9, 9), QPoint(308, 208), QPoint(423, 347)})
        QCOMPARE(panel.pixel(p), gradient.pixel(p - QPoint(2, 2)));
}

// `value` must equal what a new bevel already has, as repaints() expects setting it to cause no
// paint.
void TestBorderBevel::repaints_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("other");

    QTest::newRow("Style") << QByteArray("Style") << QVariant::fromValue(B::bsLowered)
                           << QVariant::fromValue(B::bsRaised);
    QTest::newRow("Shape") << QByteArray("Shape") << QVariant::fromValue(B::bsBox)
                           << QVariant::fromValue(B::bsFrame);
    QTest::newRow("InnerBorder") << QByteArray("InnerBorder") << QVariant(false) << QVariant(true);
}

// update() only schedules a paint, so counts are read after the event loop has run.
void TestBorderBevel::repaints()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, other);
    // No window on the screen: nothing but update() makes it paint.
    TBorderBevel bevel;
    bevel.setAttribute(Qt::WA_DontShowOnScreen);
    bevel.show();
    testsupport::PaintCounter paints;
    bevel.installEventFilter(&paints);
    // Lets the paints caused by show() pass before the counter is reset.
    QTest::qWait(50);

    paints.count = 0;
    // setProperty() returns false for a name that isn't a declared property, so a misspelt row
    // fails here and doesn't pass as "no paint".
    QVERIFY(bevel.setProperty(property, value));
    QTest::qWait(50);
    QCOMPARE(paints.count, 0);

    QVERIFY(bevel.setProperty(property, other));
    QCOMPARE(bevel.property(property), other);
    QTRY_COMPARE(paints.count, 1);
    QTest::qWait(50);
    // The second wait catches a late extra paint, which QTRY_COMPARE would miss because it stops
    // as soon as the count is 1.
    QCOMPARE(paints.count, 1);
}

QTEST_MAIN(TestBorderBevel)
#include "tst_borderbevel.moc"
