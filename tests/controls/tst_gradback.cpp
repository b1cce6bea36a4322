/*
 * Checks what the gradient control paints by grabbing it into an image and comparing pixels.
 * Linear gradients are reduced to runs of equal lines, even fills are compared with one colour,
 * centred and nested gradients are sampled at chosen points, and captions are rebuilt from the
 * glyph pixels of a plain rendering. Other tests cover creation values, alignment in a parent, the
 * image kept from one paint to the next, repaints on property changes, and the four gradients of
 * the main window. Most tests make their own control; the repaint rows share one that lives for
 * the whole run, so they set a known value before counting.
 */
#include "app/mainwindow.h"
#include "controls/gradback.h"
#include "controls/panel.h"
#include "platform/syscolors.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>

namespace {

using G = TGradBack;

// The silver a new control's image starts out with. Seeing it in a grab means that no gradient
// reached that pixel.
const QRgb Unpainted = qRgb(192, 192, 192);

// RGB32 has no alpha of its own and reads back as opaque, so pixels can be compared directly with
// qRgb() values.
QImage render(TGradBack &g)
{
    return g.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Distinct pixel values along one axis, with how many pixels each covers;
// every line across the axis must be one colour.
struct Run
{
    // Only neighbouring lines are joined: a colour that comes back further on starts a run of its
    // own.
    QRgb rgb;
    int length;
};

// Walks along the gradient's axis and compares each line across it with its first pixel. Rows of
// black, black and white give the runs {black, 2} and {white, 1}. On an uneven line it fills
// `error` and returns an empty list; on success `error` is left as it was, so callers pass an
// empty string and look at it first.
QList<Run> runsAlong(const QImage &img, bool vertical, QString *error)
{
    QList<Run> runs;
    const int length = vertical ? img.height() : img.width();
    const int across = vertical ? img.width() : img.height();
    for (int p = 0; p < length; ++p) {
        const QRgb first = vertical ? img.pixel(0, p) : img.pixel(p, 0);
        for (int q = 1; q < across; ++q) {
            if ((vertical ? img.pixel(q, p) : img.pixel(p, q)) != first) {
                *error = QStringLiteral("line %1 isn't one colour").arg(p);
                return {};
            }
        }
        if (!runs.isEmpty() && runs.last().rgb == first)
            ++runs.last().length;
        else
            runs.append({first, 1});
    }
    return runs;
}

// Decimal red, green and blue, in the order of the qRgb() calls in the tables.
QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// A colour the whole image should show, or the first pixel that doesn't.
QString unevenPixel(const QImage &img, QRgb expected)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != expected)
                return QStringLiteral("(%1, %2) is %3, not %4")
                    .arg(x)
                    .arg(y)
                    .arg(describe(img.pixel(x, y)), describe(expected));
    return {};
}

// One pixel, in the control's coordinates, and the colour it must have.
struct Probe
{
    int x;
    int y;
    QRgb rgb;
};

// One drawing of the caption: its colour and its offset from the centred position. In a list,
// later copies lie over earlier ones.
struct Copy
{
    QRgb rgb;
    int dx;
    int dy;
};

QFont captionFont()
{
    // Without antialiasing every glyph pixel is exactly the pen colour, so the
    // copies can be told apart by colour.
    QFont f(QStringLiteral("Arial"));
    // A size in pixels doesn't depend on the screen's resolution, as one in points would.
    f.setPixelSize(16);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

void setFontColour(QWidget &w, const QColor &c)
{
    QPalette pal = w.palette();
    // Without a colour group this sets the active, inactive and disabled colours alike, so the
    // disabled caption row can expect the same red.
    pal.setColor(QPalette::WindowText, c);
    w.setPalette(pal);
}


} // namespace

Q_DECLARE_METATYPE(QList<Probe>)
Q_DECLARE_METATYPE(QList<Copy>)

class TestGradBack : public QObject
{
    Q_OBJECT

    std::unique_ptr<TGradBack> m_shown;
    // Event filter on m_shown. The count goes on over all rows, so repaints() resets it before
    // each measurement.
    testsupport::PaintCounter m_paints;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void creation();
    void alignment_data();
    void alignment();
    void stripes_data();
    void stripes();
    void fills_data();
    void fills();
    void probes_data();
    void probes();
    void caption_data();
    void caption();
    void imageKeptBetweenPaints();
    void repaints_data();
    void repaints();
    void mainWindow_data();
    void mainWindow();
};

void TestGradBack::initTestCase()
{
    // Shown without a window on the screen: it paints on update() like any
    // shown widget, but windows of other programs can't expose it and add
    // paints of their own.
    m_shown = std::make_unique<TGradBack>();
    m_shown->setAttribute(Qt::WA_DontShowOnScreen);
    m_shown->show();
    m_shown->installEventFilter(&m_paints);
}

// Deletes the widget while its event filter m_paints still exists; left to the members'
// destructors, the filter would go first, being declared last.
void TestGradBack::cleanupTestCase()
{
    m_shown.reset();
}

void TestGradBack::creation()
{
    // Declared before the control so that it is destroyed after it. The other way round the
    // container would delete its child, which lives on the stack.
    QWidget container;
    TGradBack g;
    QCOMPARE(g.size(), QSize(75, 25));
    QCOMPARE(g.TxtHiliteClr(), TColor(0x80000014));
    QCOMPARE(g.TxtShadowClr(), TColor(0x80000010));
    // A TColor has red in its lowest byte, so 0xFF0000 is blue, as the first stripe below
    // confirms.
    QCOMPARE(g.BeginColor(), TColor(0xFF0000));
    QCOMPARE(g.EndColor(), TColor(0));
    QCOMPARE(g.GradientStyle(), G::gsVertical);
    QCOMPARE(g.TextStyle(), G::tsNormal);
    QCOMPARE(g.TextShadeType(), G::stLight);
    QCOMPARE(g.Lines(), 255);
    QCOMPARE(g.Caption(), QString());
    QCOMPARE(g.Align(), G::AlignClient);
    QCOMPARE(g.palette().color(QPalette::WindowText), QColor(255, 0, 255));
    // Opaque: its container doesn't erase beneath it.
    QVERIFY(g.testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(!g.autoFillBackground());

    // Placed in a container, it fills the client area: blue at the top to
    // black at the bottom in 256 stripes, no text.
    container.resize(300, 300);
    container.setContentsMargins(3, 4, 5, 6);
    g.setParent(&container);
    // The contents margins are kept free: 300 - 3 - 5 = 292 wide and 300 - 4 - 6 = 290 high,
    // starting at (3, 4).
    QCOMPARE(g.geometry(), QRect(3, 4, 292, 290));
    QString error;
    const QList<Run> runs = runsAlong(render(g), true, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // 255 lines make 256 steps with both ends counted, and 290 rows are enough for each to keep a
    // row.
    QCOMPARE(runs.size(), 256);
    QCOMPARE(runs.first().rgb, qRgb(0, 0, 255));
    QCOMPARE(runs.last().rgb, qRgb(0, 0, 0));
}

// Raised and lowered bevels take one pixel each, so the usable area starts at (2, 2) and is 96 x
// 76, later 116 x 86. Unaligned sides keep the creation size of 75 x 25.
void TestGradBack::alignment_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<QRect>("placed");  // in a 100 x 80 panel with two bevels
    QTest::addColumn<QRect>("resized"); // after the panel grows to 120 x 90

    QTest::newRow("none keeps its place") << int(G::AlignNone) << QRect(0, 0, 75, 25)
                                          << QRect(0, 0, 75, 25);
    QTest::newRow("client fills inside the bevels") << int(G::AlignClient) << QRect(2, 2, 96, 76)
                                                    << QRect(2, 2, 116, 86);
    QTest::newRow("top keeps its height") << int(G::AlignTop) << QRect(2, 2, 96, 25)
                                          << QRect(2, 2, 116, 25);
    // The bottom edge stays 2 pixels from the panel's: 80 - 2 - 25 = 53, and 90 - 2 - 25 = 63
    // after growing.
    QTest::newRow("bottom keeps its height") << int(G::AlignBottom) << QRect(2, 53, 96, 25)
                                             << QRect(2, 63, 116, 25);
    QTest::newRow("left keeps its width") << int(G::AlignLeft) << QRect(2, 2, 75, 76)
                                          << QRect(2, 2, 75, 86);
    // Likewise from the right: 100 - 2 - 75 = 23, then 120 - 2 - 75 = 43.
    QTest::newRow("right keeps its width") << int(G::AlignRight) << QRect(23, 2, 75, 76)
                                           << QRect(43, 2, 75, 86);
}

// The alignment is set while the control has no parent, so the first check shows that setParent()
// places it, and the second that it follows the panel's resizing.
void TestGradBack::alignment()
{
    QFETCH(int, align);
    QFETCH(QRect, placed);
    QFETCH(QRect, resized);
    Panel panel;
    panel.setBevels(Panel::Raised, Panel::Lowered);
    panel.resize(100, 80);
    // Hidden widgets hold back their resize events; this one takes part
    // without a window on the screen.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    // On the heap, as the panel owns it after setParent() and deletes it.
    auto *g = new TGradBack;
    g->setAlign(G::AlignMode(align));
    g->setParent(&panel);
    QCOMPARE(g->geometry(), placed);
    panel.resize(120, 90);
    QCOMPARE(g->geometry(), resized);
}

// `count` is the number of visible stripes, and `widest` the most pixels one of them may cover.
void TestGradBack::stripes_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint32>("lines");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first"); // grey level of the first and last stripe
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("widest");

    // Black to white: with 255 lines step i is grey level i.
    QTest::newRow("vertical, 255 lines on 355 rows: 256 stripes, end colour at the bottom")
        << true << QSize(20, 355) << 255 << 256 << 0 << 255 << 2;
    // The last step would start at column 433, just past the edge, so the end colour itself is
    // missing and grey stops at 254. The vertical style does reach its end colour.
    QTest::newRow("horizontal, 255 lines on 433 columns: right edge one step short")
        << false << QSize(433, 19) << 255 << 255 << 0 << 254 << 2;
    // About a hundred steps fall on each row and one grey per row is left, so neither end is pure.
    // The top row's 13 fits a step near 50, as 50 * 255 / 1000 = 12.75.
    QTest::newRow("vertical, more lines than rows") << true << QSize(5, 10) << 1000 << 10 << 13
                                                    << 242 << 1;
    QTest::newRow("horizontal, more lines than columns") << false << QSize(10, 5) << 1000 << 10
                                                         << 12 << 242 << 1;
    // Seven rows shared by two colours make stripes of 3 and 4, hence a widest of 4.
    QTest::newRow("vertical, one line: two halves") << true << QSize(5, 7) << 1 << 2 << 0 << 255
                                                    << 4;
    // Step 1 of 1 would start at column 7, outside the 7 columns, so black covers them all.
    QTest::newRow("horizontal, one line: the end stripe is outside")
        << false << QSize(7, 5) << 1 << 1 << 0 << 0 << 7;
}

void TestGradBack::stripes()
{
    QFETCH(bool, vertical);
    QFETCH(QSize, size);
    QFETCH(qint32, lines);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, widest);
    TGradBack g;
    g.resize(size);
    g.setBeginColor(0x000000);
    g.setEndColor(0xFFFFFF);
    g.setLines(lines);
    g.setGradientStyle(vertical ? G::gsVertical : G::gsHorizontal);
    QString error;
    const QList<Run> runs = runsAlong(render(g), vertical, &error);
    // Must come before the runs are used: on an error the list is empty, and first() and last()
    // need at least one entry.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(runs.size(), count);
    QCOMPARE(runs.first().rgb, qRgb(first, first, first));
    QCOMPARE(runs.last().rgb, qRgb(last, last, last));
    // Starts below black so that the first stripe, grey 0, passes the strictly rising check. Red
    // alone will do, since the first and last stripes are checked as pure greys and the gradient
    // is black to white.
    int grey = -1;
    for (const Run &run : runs) {
        QVERIFY(run.length <= widest);
        QVERIFY2(qRed(run.rgb) > grey, "stripes run from begin to end");
        grey = qRed(run.rgb);
    }
}

// Every row expects one colour over the whole control, either a gradient colour or the untouched
// silver. The rows are mostly edge cases: Lines at zero or below, sizes too small to divide, and
// equal colours.
void TestGradBack::fills_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<qint32>("lines");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<TColor>("begin");
    QTest::addColumn<TColor>("end");
    QTest::addColumn<QRgb>("expected"); // every pixel of a newly created control

    const QSize size(40, 20);
    const TColor a = 0x800010; // red 0x10, green 0, blue 0x80
    // Lowest byte first: red 0xF0, green 0xE0, blue 0x20, which is bRgb below.
    const TColor b = 0x20E0F0;
    const QRgb bRgb = qRgb(0xF0, 0xE0, 0x20);

    // Each channel of `a` loses one by itself: red 0x10 gives 0x0F, blue 0x80 gives 0x7F, and
    // green 0 wraps round to 0xFF without borrowing from its neighbour.
    QTest::newRow("vertical, Lines 0: begin minus one, 0 wraps to 255")
        << int(G::gsVertical) << 0 << size << a << b << qRgb(0x0F, 0xFF, 0x7F);
    // Unlike the vertical style with the same Lines, the horizontal one leaves the control
    // untouched at 0.
    QTest::newRow("horizontal, Lines 0: nothing painted")
        << int(G::gsHorizontal) << 0 << size << a << b << Unpainted;
    QTest::newRow("horizontal, negative Lines") << int(G::gsHorizontal) << -1 << size << a << b
                                                << Unpainted;
    QTest::newRow("vertical, negative Lines") << int(G::gsVertical) << -7 << size << a << b
                                              << Unpainted;
    // Below two lines the nested styles draw nothing. This fits a count of Lines / 2 in whole
    // numbers, where 1 / 2 gives 0.
    for (qint32 lines : {-2, -1, 0, 1}) {
        QTest::addRow("elliptic, Lines %d: no gradient", lines)
            << int(G::gsElliptic) << lines << size << a << b << Unpainted;
        QTest::addRow("rectangle, Lines %d: no gradient", lines)
            << int(G::gsRectangle) << lines << size << a << b << Unpainted;
    }
    QTest::newRow("elliptic, Lines 2: end colour only")
        << int(G::gsElliptic) << 2 << size << a << b << bRgb;
    // 3 / 2 is 1 in whole numbers, the same single shape as with 2 lines, and that one already has
    // the end colour.
    QTest::newRow("elliptic, Lines 3: end colour only")
        << int(G::gsElliptic) << 3 << QSize(17, 33) << a << b << bRgb;
    // Only the low three bytes count here: 0x14 is red 20, with green and blue 0. The caption's
    // shading colours are treated differently and do get resolved, see caption_data().
    QTest::newRow("system colour read raw as a gradient colour")
        << int(G::gsVertical) << 255 << size << TColor(0x80000014) << TColor(0x80000014)
        << qRgb(20, 0, 0);
    const struct
    {
        G::TGradientStyle style;
        const char *name;
    } even[] = {{G::gsHorizontal, "horizontal"},
                {G::gsVertical, "vertical"},
                {G::gsVertCenter, "vertical centre"},
                {G::gsHorizCenter, "horizontal centre"}};
    // With begin and end the same, any gap between stripes would show up as silver.
    for (const auto &s : even)
        QTest::addRow("%s, equal colours fill evenly", s.name)
            << int(s.style) << 255 << size << b << b << bRgb;
    // One row can't be split into two halves, so nothing is painted; from two rows on, the middle
    // gets the end colour.
    QTest::newRow("vertical centre, height 1: nothing")
        << int(G::gsVertCenter) << 255 << QSize(40, 1) << a << b << Unpainted;
    QTest::newRow("horizontal centre, width 1: nothing")
        << int(G::gsHorizCenter) << 255 << QSize(1, 20) << a << b << Unpainted;
    QTest::newRow("vertical centre, height 2: end colour")
        << int(G::gsVertCenter) << 255 << QSize(40, 2) << a << b << bRgb;
    QTest::newRow("horizontal centre, width 2: end colour")
        << int(G::gsHorizCenter) << 255 << QSize(2, 20) << a << b << bRgb;
    // A negative Lines stops the plain vertical style above, but here the result is the same as
    // with 255.
    QTest::newRow("centre styles ignore Lines")
        << int(G::gsVertCenter) << -3 << QSize(40, 2) << a << b << bRgb;
}

// Uses a new control for each row, because unpainted pixels keep what an earlier paint left there
// and silver could not be expected otherwise.
void TestGradBack::fills()
{
    QFETCH(int, style);
    QFETCH(qint32, lines);
    QFETCH(QSize, size);
    QFETCH(TColor, begin);
    QFETCH(TColor, end);
    QFETCH(QRgb, expected);
    TGradBack g;
    g.resize(size);
    g.setBeginColor(begin);
    g.setEndColor(end);
    g.setLines(lines);
    g.setGradientStyle(G::TGradientStyle(style));
    const QString uneven = unevenPixel(render(g), expected);
    QVERIFY2(uneven.isEmpty(), qPrintable(uneven));
}

// Expected colours are the end colour times the fraction of the way, rounded. One third gives red
// 128 / 3 = 43 (0x2B), green 64 / 3 = 21 (0x15), blue 255 / 3 = 85 (0x55); two thirds give 85, 43
// and 170, or 0x55, 0x2B and 0xAA.
void TestGradBack::probes_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<qint32>("lines");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<Probe>>("probes");

    // Gradients from black to 0xFF4080 (red 0x80, green 0x40, blue 0xFF).
    const QRgb begin = qRgb(0, 0, 0);
    const QRgb end = qRgb(0x80, 0x40, 0xFF);
    QTest::newRow("vertical centre, height 3: begin, end, begin")
        << int(G::gsVertCenter) << 255 << QSize(4, 3)
        << QList<Probe>{{0, 0, begin}, {3, 0, begin}, {0, 1, end}, {3, 1, end}, {0, 2, begin}};
    QTest::newRow("vertical centre, height 4: both middle rows end")
        << int(G::gsVertCenter) << 255 << QSize(4, 4)
        << QList<Probe>{{0, 0, begin}, {0, 1, end}, {0, 2, end}, {0, 3, begin}};
    // Rows 1 and 3 are halfway: red 0x40, green 0x20, and blue 255 / 2 = 127.5 rounded up to 0x80.
    QTest::newRow("vertical centre, height 5: steps of 2")
        << int(G::gsVertCenter) << 255 << QSize(4, 5)
        << QList<Probe>{{0, 0, begin},
                        {0, 1, qRgb(0x40, 0x20, 0x80)},
                        {0, 2, end},
                        {0, 3, qRgb(0x40, 0x20, 0x80)},
                        {0, 4, begin}};
    QTest::newRow("horizontal centre, width 3: begin, end, begin")
        << int(G::gsHorizCenter) << 255 << QSize(3, 4)
        << QList<Probe>{{0, 0, begin}, {1, 0, end}, {1, 3, end}, {2, 3, begin}};
    // The centre is (429 / 2, 355 / 2) = (214, 177) in whole numbers; its diagonal neighbours are
    // probed too, so that a single coloured pixel isn't enough.
    QTest::newRow("elliptic, 255 lines on the about panel: end colour in the middle")
        << int(G::gsElliptic) << 255 << QSize(429, 355)
        << QList<Probe>{{214, 177, end}, {213, 176, end}, {215, 178, end}};
    // n = 3, steps of 6.67: rectangles from 6, 13 and 20 pixels in.
    QTest::newRow("rectangle leaves its outer ring alone")
        << int(G::gsRectangle) << 6 << QSize(40, 40)
        << QList<Probe>{{0, 0, Unpainted},
                        {5, 20, Unpainted},
                        {39, 39, Unpainted},
                        {33, 20, Unpainted},
                        {6, 6, qRgb(0x2B, 0x15, 0x55)},
                        {32, 32, qRgb(0x2B, 0x15, 0x55)},
                        {13, 13, qRgb(0x55, 0x2B, 0xAA)},
                        {25, 14, qRgb(0x55, 0x2B, 0xAA)}};
}

// The gradient always runs from black to 0xFF4080, whose three channels differ, so a mix-up of
// red, green and blue would show.
void TestGradBack::probes()
{
    QFETCH(int, style);
    QFETCH(qint32, lines);
    QFETCH(QSize, size);
    QFETCH(QList<Probe>, probes);
    TGradBack g;
    g.resize(size);
    g.setBeginColor(0x000000);
    g.setEndColor(0xFF4080);
    g.setLines(lines);
    g.setGradientStyle(G::TGradientStyle(style));
    const QImage img = render(g);
    for (const Probe &p : probes)
        QVERIFY2(img.pixel(p.x, p.y) == p.rgb,
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(p.x)
                                .arg(p.y)
                                .arg(describe(img.pixel(p.x, p.y)), describe(p.rgb))));
}

// Each row lists the caption's copies in painting order. The light shade adds one copy to the
// font-coloured one, the heavy shade two, and the font-coloured copy always comes last and lies on
// top.
void TestGradBack::caption_data()
{
    QTest::addColumn<int>("textStyle");
    QTest::addColumn<int>("shade");
    QTest::addColumn<QString>("caption");
    // A default QSize is -1 x -1 and counts as empty, which tells caption() to size the control to
    // its text.
    QTest::addColumn<QSize>("size"); // empty: room around the caption
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("systemColours"); // TxtHiliteClr and TxtShadowClr left at creation
    QTest::addColumn<QList<Copy>>("copies"); // first to last

    // Font colour red, highlight green, shadow blue, over an even black.
    const QRgb font = qRgb(255, 0, 0), hilite = qRgb(0, 255, 0), shadow = qRgb(0, 0, 255);
    const QString text = QStringLiteral("Hg");
    for (int shade : {int(G::stLight), int(G::stHeavy)})
        QTest::addRow("normal, %s shade", shade ? "heavy" : "light")
            << int(G::tsNormal) << shade << text << QSize() << true << false
            << QList<Copy>{{font, 0, 0}};
    QTest::newRow("raised, light") << int(G::tsRaised) << int(G::stLight) << text << QSize()
                                   << true << false
                                   << QList<Copy>{{hilite, -1, -1}, {font, 0, 0}};
    // The heavy shade adds a shadow at the opposite corner. Raised has the highlight at the upper
    // left and the shadow at the lower right.
    QTest::newRow("raised, heavy") << int(G::tsRaised) << int(G::stHeavy) << text << QSize()
                                   << true << false
                                   << QList<Copy>{{hilite, -1, -1}, {shadow, 1, 1}, {font, 0, 0}};
    QTest::newRow("inset, light") << int(G::tsInset) << int(G::stLight) << text << QSize() << true
                                  << false << QList<Copy>{{hilite, 1, 1}, {font, 0, 0}};
    // Inset swaps the corners. The upper-left copy is still drawn first, so here the shadow comes
    // before the highlight, and the highlight wins where they overlap.
    QTest::newRow("inset, heavy") << int(G::tsInset) << int(G::stHeavy) << text << QSize() << true
                                  << false
                                  << QList<Copy>{{shadow, -1, -1}, {hilite, 1, 1}, {font, 0, 0}};
    // The creation values 0x80000014 and 0x80000010 stand for system colours and must come out as
    // the platform's highlight and shadow, not as the raw bytes a gradient colour would use.
    QTest::newRow("shading colours resolve system colours")
        << int(G::tsInset) << int(G::stHeavy) << text << QSize() << true << true
        << QList<Copy>{{platform::resolveColor(colors::BtnShadow).rgb(), -1, -1},
                       {platform::resolveColor(colors::BtnHighlight).rgb(), 1, 1},
                       {font, 0, 0}};
    // The text is larger than 31 x 9, so its centred origin is negative and parts of the copies
    // fall outside on all sides.
    QTest::newRow("caption wider and taller than the control is clipped")
        << int(G::tsRaised) << int(G::stHeavy) << QStringLiteral("WMWMWM") << QSize(31, 9)
        << true << false << QList<Copy>{{hilite, -1, -1}, {shadow, 1, 1}, {font, 0, 0}};
    QTest::newRow("disabled paints like enabled")
        << int(G::tsRaised) << int(G::stHeavy) << text << QSize() << false << false
        << QList<Copy>{{hilite, -1, -1}, {shadow, 1, 1}, {font, 0, 0}};
    QTest::newRow("empty caption draws nothing")
        << int(G::tsInset) << int(G::stHeavy) << QString() << QSize(40, 20) << true << false
        << QList<Copy>{};
}

// Takes the glyph pixels from a plain rendering, then stamps them at each copy's offset and colour
// to build the expected image. This checks the number, order, place and colour of the copies
// without knowing the font's shapes.
void TestGradBack::caption()
{
    QFETCH(int, textStyle);
    QFETCH(int, shade);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QFETCH(bool, enabled);
    QFETCH(bool, systemColours);
    QFETCH(QList<Copy>, copies);

    // Both controls must share font, caption and colours, or the glyph pixels taken from one would
    // not fit the other. Equal gradient colours give an even black, from which the text stands
    // out.
    const auto prepare = [&](TGradBack &g) {
        g.setBeginColor(0);
        g.setEndColor(0);
        g.setFont(captionFont());
        setFontColour(g, QColor(255, 0, 0));
        g.setCaption(caption);
    };
    // The caption's glyphs, relative to its top-left corner, from a plain
    // copy with room all round.
    TGradBack plain;
    prepare(plain);
    const QFontMetrics fm = plain.fontMetrics();
    const QSize text(fm.horizontalAdvance(caption), fm.height());
    // An even 40 pixels more in each direction puts the text exactly 20 pixels in, clear of the
    // edges.
    plain.resize(text + QSize(40, 40));
    const QImage plainImg = render(plain);
    QList<QPoint> glyph;
    for (int y = 0; y < plainImg.height(); ++y) {
        for (int x = 0; x < plainImg.width(); ++x) {
            const QRgb c = plainImg.pixel(x, y);
            if (c == qRgb(0, 0, 0))
                continue;
            // Any third colour means blended edges, and then the pixels could no longer be
            // assigned to one copy.
            QCOMPARE(c, qRgb(255, 0, 0));
            glyph.append(QPoint(x, y) - QPoint((plainImg.width() - text.width()) / 2,
                                               (plainImg.height() - text.height()) / 2));
        }
    }
    // Guards against a font that draws nothing: with no glyph pixels the comparison below would
    // pass whatever the offsets.
    QCOMPARE(glyph.isEmpty(), caption.isEmpty());

    TGradBack g;
    prepare(g);
    // Ten extra pixels leave 5 on each side, enough for copies moved by one.
    g.resize(size.isEmpty() ? text + QSize(10, 10) : size);
    g.setTextStyle(G::TTextStyle(textStyle));
    g.setTextShadeType(G::TShadeType(shade));
    if (!systemColours) {
        g.setTxtHiliteClr(0x00FF00);
        // Blue, not red: the lowest byte of a TColor is red.
        g.setTxtShadowClr(0xFF0000);
    }
    g.setEnabled(enabled);

    QImage expected(g.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    // Whole-number division cuts towards zero, also when the text is larger: a 40 wide text in 31
    // columns starts at (31 - 40) / 2 = -4. The glyph positions above use the same formula.
    const QPoint origin((g.width() - text.width()) / 2, (g.height() - text.height()) / 2);
    for (const Copy &copy : copies) {
        for (const QPoint &p : glyph) {
            const QPoint at = origin + QPoint(copy.dx, copy.dy) + p;
            // Pixels outside the control are dropped, as the control clips them.
            if (expected.rect().contains(at))
                expected.setPixel(at, copy.rgb);
        }
    }
    const QImage got = render(g);
    if (got != expected) {
        got.save(QDir::temp().filePath(QStringLiteral("tst_gradback_caption.png")));
        QFAIL("caption copies differ (got image saved as tst_gradback_caption.png in the temp dir)");
    }
}

// Each step builds on the image the previous one left, so their order matters. Lines stays at -1
// from the second paint on, and from there no gradient covers up what was kept.
void TestGradBack::imageKeptBetweenPaints()
{
    TGradBack g;
    g.resize(40, 30);
    g.setBeginColor(0x000000);
    g.setEndColor(0xFFFFFF);
    const QImage first = render(g);
    // The kept image must be the very picture shown on the widget.
    QCOMPARE(g.offscreenImage().convertToFormat(QImage::Format_RGB32), first);

    // A paint that draws no gradient leaves the last paint's pixels.
    g.setLines(-1);
    QCOMPARE(render(g), first);

    // Grown, the old part keeps them and the new part starts out silver.
    g.resize(50, 35);
    // The old area is 40 x 30, so the new part is checked as a strip of 10 columns on the right
    // and one of 5 rows below; the two overlap in the corner.
    const QImage grown = render(g);
    QCOMPARE(grown.copy(0, 0, 40, 30), first);
    QCOMPARE(unevenPixel(grown.copy(40, 0, 10, 35), Unpainted), QString());
    QCOMPARE(unevenPixel(grown.copy(0, 30, 50, 5), Unpainted), QString());

    // Shrunk, it keeps the part that still fits.
    g.resize(20, 10);
    QCOMPARE(render(g), first.copy(0, 0, 20, 10));
}

// `other` must differ from `value`, as the step from one to the other has to cause a paint.
void TestGradBack::repaints_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("other");

    QTest::newRow("TxtHiliteClr") << QByteArray("TxtHiliteClr") << QVariant(TColor(0x80000014))
                                  << QVariant(TColor(0x00FF00));
    QTest::newRow("TxtShadowClr") << QByteArray("TxtShadowClr") << QVariant(TColor(0x80000010))
                                  << QVariant(TColor(0x0000FF));
    QTest::newRow("BeginColor") << QByteArray("BeginColor") << QVariant(TColor(0xFF0000))
                                << QVariant(TColor(183293));
    QTest::newRow("EndColor") << QByteArray("EndColor") << QVariant(TColor(0))
                              << QVariant(TColor(0x808080));
    QTest::newRow("GradientStyle") << QByteArray("GradientStyle")
                                   << QVariant::fromValue(G::gsVertical)
                                   << QVariant::fromValue(G::gsElliptic);
    QTest::newRow("TextStyle") << QByteArray("TextStyle") << QVariant::fromValue(G::tsNormal)
                               << QVariant::fromValue(G::tsInset);
    QTest::newRow("TextShadeType") << QByteArray("TextShadeType")
                                   << QVariant::fromValue(G::stLight)
                                   << QVariant::fromValue(G::stHeavy);
    // Even a change to -1, with which no gradient is drawn, must ask for a paint.
    QTest::newRow("Lines") << QByteArray("Lines") << QVariant(qint32(255))
                           << QVariant(qint32(-1));
    QTest::newRow("Caption") << QByteArray("Caption") << QVariant(QStringLiteral("x"))
                             << QVariant(QStringLiteral("y"));
}

// The first assignment only brings the shared control to `value`, whatever earlier rows left, and
// its paint isn't counted. Setting the same value again must cause no paint, and changing to
// `other` exactly one.
void TestGradBack::repaints()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, other);
    TGradBack &g = *m_shown;
    QVERIFY(g.setProperty(property, value));
    QTest::qWait(50);

    m_paints.count = 0;
    QVERIFY(g.setProperty(property, value));
    QCOMPARE(g.property(property), value);
    QTest::qWait(50);
    QCOMPARE(m_paints.count, 0);

    QVERIFY(g.setProperty(property, other));
    QCOMPARE(g.property(property), other);
    QTRY_COMPARE(m_paints.count, 1);
    // Gives a second, unwanted paint time to arrive; the QTRY_COMPARE returns at the first.
    QTest::qWait(50);
    QCOMPARE(m_paints.count, 1);
}

// Names are object names, looked up with findChild(). Only the directory bar is horizontal,
// aligned to the top and written in the window text colour.
void TestGradBack::mainWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("align");
    QTest::addColumn<QColor>("fontColour"); // invalid: window text

    QTest::newRow("directory bar") << "gb_CurrentDirectory" << int(G::gsHorizontal)
                                   << int(G::AlignTop) << QColor();
    QTest::newRow("control column") << "GradBack1" << int(G::gsVertical) << int(G::AlignClient)
                                    << QColor(255, 0, 255);
    QTest::newRow("banner") << "GradBack2" << int(G::gsVertical) << int(G::AlignClient)
                            << QColor(255, 0, 255);
    QTest::newRow("about panel") << "GradBack3" << int(G::gsVertical) << int(G::AlignClient)
                                 << QColor(255, 0, 255);
}

// All four gradients share their colours, line count, text settings and font; just style,
// alignment and font colour come from the table.
void TestGradBack::mainWindow()
{
    QFETCH(QString, name);
    QFETCH(int, style);
    QFETCH(int, align);
    QFETCH(QColor, fontColour);
    testsupport::WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    auto *g = w.findChild<TGradBack *>(name);
    QVERIFY(g);
    QCOMPARE(int(g->GradientStyle()), style);
    QCOMPARE(int(g->Align()), align);
    // 183293 is 0x02CBFD: red 0xFD = 253, green 0xCB = 203, blue 2, which is the pixel expected at
    // (0, 0) below.
    QCOMPARE(g->BeginColor(), TColor(183293));
    QCOMPARE(g->EndColor(), TColor(0x808080));
    QCOMPARE(g->Lines(), 255);
    QCOMPARE(g->Caption(), QString());
    QCOMPARE(g->TextStyle(), G::tsNormal);
    QCOMPARE(g->TxtHiliteClr(), colors::BtnHighlight);
    QCOMPARE(g->TxtShadowClr(), colors::BtnShadow);
    // family() gives the name that was asked for, so this holds even where the font isn't
    // installed and another is drawn in its place.
    QCOMPARE(g->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(g->font().pixelSize(), 11);
    QCOMPARE(g->palette().color(QPalette::Active, QPalette::WindowText),
             fontColour.isValid() ? fontColour : platform::resolveColor(colors::WindowText));
    // Under every other control of its container.
    QCOMPARE(g->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).first(), g);
    // Its client alignment agrees with the place the layout gives it.
    if (align == G::AlignClient)
        QCOMPARE(g->geometry(), g->parentWidget()->contentsRect());

    // Gold at the start, grey at the end (step 254 of 255 is grey too).
    const QImage img = render(*g);
    QCOMPARE(img.pixel(0, 0), qRgb(253, 203, 2));
    // The bar's last column is step 254, not quite the end: red 253 - 125 * 254 / 255 = 128.49,
    // green 203 - 75 * 254 / 255 = 128.29, blue 2 + 126 * 254 / 255 = 127.51. All three round to
    // 128, so one check serves both styles.
    QCOMPARE(img.pixel(img.width() - 1, img.height() - 1), qRgb(128, 128, 128));
}

QTEST_MAIN(TestGradBack)
#include "tst_gradback.moc"
