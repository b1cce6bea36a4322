/*
 * Composes each paint in a retained image: paintEvent fits m_image to the widget, has the drawer
 * for the gradient style fill it, puts the caption copies on top and copies the result to the
 * screen. The gradient functions work out bands and text offsets, which the drawers here turn into
 * fills, ellipses and text. Apart from that, an event filter on the parent widget lets realign
 * keep the geometry tied to its contents rectangle.
 */
#include "controls/gradback.h"

#include "controls/gradientmath.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Fills the boxes the gradient arithmetic hands out, each in its step's colour.
gradient::BandSink filler(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    // The canvas is held by reference, so the sink must not outlive the painter. A channel going
    // from 255 to 0 has delta -255, so step 51 of 255 gives 204.
    return [&canvas, begin = gradient::Channels{R, G, B}, delta = gradient::Channels{dR, dG, dB}](
               const gradient::Band &band) {
        // Empty boxes are common: 255 lines on a height of 25 make 256 stripes for 25 rows.
        if (!band.box.isEmpty())
            canvas.fillRect(band.box, QColor(gradient::stepColor(begin, delta, band.step, band.steps)));
    };
}

} // namespace

TGradBack::TGradBack(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel is painted from the off-screen image: the container need
    // not erase beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, platform::rawColor(colors::Fuchsia));
    setPalette(pal);
    resize(75, 25);
    // A parent set in the base constructor can't reach this class's event(), so it is picked up
    // here. This must follow resize(): with a parent, AlignClient replaces the 75 x 25 by the
    // container's contents rectangle.
    followContainer();
}

template <typename T> void TGradBack::store(T &field, T value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TGradBack::setTxtHiliteClr(TColor c) { store(m_txtHiliteClr, c); }
void TGradBack::setTxtShadowClr(TColor c) { store(m_txtShadowClr, c); }
void TGradBack::setBeginColor(TColor c) { store(m_beginColor, c); }
void TGradBack::setEndColor(TColor c) { store(m_endColor, c); }
void TGradBack::setGradientStyle(TGradientStyle s) { store(m_gradientStyle, s); }
void TGradBack::setTextStyle(TTextStyle s) { store(m_textStyle, s); }
void TGradBack::setTextShadeType(TShadeType s) { store(m_textShadeType, s); }
void TGradBack::setLines(qint32 lines) { store(m_lines, lines); }
void TGradBack::setCaption(const QString &caption) { store(m_caption, caption); }

void TGradBack::setAlign(AlignMode align)
{
    // No update() is needed, as a new size brings its own repaint. AlignNone leaves the geometry
    // as it last was.
    if (align == m_align)
        return;
    m_align = align;
    realign();
}

bool TGradBack::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        followContainer();
    return QWidget::event(event);
}

bool TGradBack::eventFilter(QObject *watched, QEvent *event)
{
    // The container has its new size before its resize event is sent, so realign() can read
    // contentsRect() here. The event still goes on to the container.
    if (watched == m_container
        && (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange))
        realign();
    return QWidget::eventFilter(watched, event);
}

void TGradBack::followContainer()
{
    // The old container must lose the filter first, or its events would keep arriving after a move
    // to another parent. m_container is a QPointer, so a destroyed container reads as null.
    if (m_container)
        m_container->removeEventFilter(this);
    m_container = parentWidget();
    if (m_container)
        m_container->installEventFilter(this);
    realign();
}

void TGradBack::realign()
{
    if (!m_container || m_align == AlignNone)
        return;
    const QRect client = m_container->contentsRect();
    QRect r = client;
    // The thickness comes from the current size, so going from AlignClient to an edge starts with
    // the full client size.
    switch (m_align) {
    case AlignTop:
        r.setHeight(height());
        break;
    case AlignBottom:
        // bottom() is the last row inside, hence the + 1: rows 0 to 99 and a height of 25 give top
        // 75, with the bottom staying at 99.
        r.setTop(client.bottom() + 1 - height());
        break;
    case AlignLeft:
        r.setWidth(width());
        break;
    case AlignRight:
        r.setLeft(client.right() + 1 - width());
        break;
    case AlignClient:
    case AlignNone:
        break;
    }
    setGeometry(r);
}

void TGradBack::prepareImage()
{
    const QSize wanted = size();
    // Keeping the image at an unchanged size is what lets pixels survive from one paint to the
    // next.
    if (m_image.size() == wanted)
        return;
    QImage image(wanted, QImage::Format_RGB32);
    // Point sizes in the font must come out as they do on the screen.
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    // An inch is 0.0254 m, so 96 dots per inch become 3780 per metre.
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    image.fill(platform::rawColor(UnpaintedColor));
    if (!m_image.isNull()) {
        // What the last paint left stays where it was.
        QPainter copy(&image);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        // A smaller new image cuts the old one off. If the control is painted at width 60 and then
        // grows back to 100, columns 60 to 99 start unpainted again.
        copy.drawImage(0, 0, m_image);
    }
    m_image = std::move(image);
}

void TGradBack::paintEvent(QPaintEvent *)
{
    // An empty size would give a null image, on which no painter can start.
    if (width() <= 0 || height() <= 0)
        return;
    prepareImage();
    {
        // This painter must end, at the close of the block, before the image is drawn to the
        // screen.
        QPainter canvas(&m_image);
        canvas.setFont(font());
        const gradient::Channels c0 = gradient::channels(m_beginColor);
        const gradient::Channels c1 = gradient::channels(m_endColor);
        const int dR = c1.r - c0.r, dG = c1.g - c0.g, dB = c1.b - c0.b;
        switch (m_gradientStyle) {
        case gsHorizontal: DrawHorizontal(canvas, c0.r, c0.g, c0.b, dR, dG, dB); break;
        case gsVertical: DrawVertical(canvas, c0.r, c0.g, c0.b, dR, dG, dB); break;
        case gsElliptic: DrawElliptic(canvas, c0.r, c0.g, c0.b, dR, dG, dB); break;
        case gsRectangle: DrawRectangle(canvas, c0.r, c0.g, c0.b, dR, dG, dB); break;
        case gsVertCenter: DrawVertCenter(canvas, c0.r, c0.g, c0.b, dR, dG, dB); break;
        case gsHorizCenter: DrawHorizCenter(canvas, c0.r, c0.g, c0.b, dR, dG, dB); break;
        }
        switch (m_textStyle) {
        case tsNormal: DrawNormalText(canvas); break;
        case tsRaised: DrawRaisedText(canvas); break;
        case tsInset: DrawInsetText(canvas); break;
        }
    }
    QPainter screen(this);
    screen.drawImage(0, 0, m_image);
}

void TGradBack::DrawHorizontal(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    // With Lines = 0 the divisor is 0, both edges come out as -1 and the only box is empty;
    // negative values give no stripe.
    gradient::horizontalBands(width(), height(), m_lines, filler(canvas, R, G, B, dR, dG, dB));
}

void TGradBack::DrawVertical(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    // The divisor is Lines + 1, so the last step is still inside: height 100 and Lines = 3 make
    // four stripes of 25 rows, the last in the end colour.
    gradient::verticalBands(width(), height(), m_lines, filler(canvas, R, G, B, dR, dG, dB));
}

void TGradBack::DrawElliptic(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    const gradient::Channels begin{R, G, B}, delta{dR, dG, dB};
    canvas.setPen(Qt::NoPen);
    // With W = 100 and Lines = 8 there are 4 steps of 18.75. Step 3 closes at the centre and is
    // skipped; step 4 crosses over, has its edges exchanged and paints a box from 31 to 68 in the
    // end colour.
    gradient::ellipticBands(width(), height(), m_lines, [&](const gradient::Band &band) {
        if (band.box.isEmpty())
            return;
        canvas.setBrush(QColor(gradient::stepColor(begin, delta, band.step, band.steps)));
        canvas.drawEllipse(band.box);
    });
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(Qt::SolidLine);
}

void TGradBack::DrawRectangle(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    // With W = 100 and Lines = 8 the first box runs from 12 to 87, and the fourth closes at 50 and
    // paints nothing.
    gradient::rectangleBands(width(), height(), m_lines, filler(canvas, R, G, B, dR, dG, dB));
}

void TGradBack::DrawVertCenter(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    // Lines plays no part: the height sets the steps. At height 24, steps 11 and 12 both paint
    // rows 11 and 12, and the end colour wins.
    gradient::vertCenterBands(width(), height(), filler(canvas, R, G, B, dR, dG, dB));
}

void TGradBack::DrawHorizCenter(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB)
{
    gradient::horizCenterBands(width(), height(), filler(canvas, R, G, B, dR, dG, dB));
}

namespace {

void drawCopies(QPainter &canvas, const QString &caption, QSize control,
                const QList<gradient::TextCopy> &copies, const QColor &font,
                const QColor &hilite, const QColor &shadow)
{
    if (caption.isEmpty())
        return;
    // The metrics come from the canvas, so they match the font and resolution the text is drawn
    // with.
    const QFontMetrics fm = canvas.fontMetrics();
    const QPoint origin =
        gradient::textOrigin(control, QSize(fm.horizontalAdvance(caption), fm.height()));
    // The order matters: the font-coloured copy is last in each list and covers the shifted ones.
    for (const gradient::TextCopy &copy : copies) {
        switch (copy.colour) {
        case gradient::TextCopy::FontColour: canvas.setPen(font); break;
        case gradient::TextCopy::HiliteColour: canvas.setPen(hilite); break;
        case gradient::TextCopy::ShadowColour: canvas.setPen(shadow); break;
        }
        // Positioned by its top-left corner; only the glyphs are painted.
        canvas.drawText(origin + QPoint(copy.dx, copy.dy + fm.ascent()), caption);
    }
}

} // namespace

void TGradBack::DrawNormalText(QPainter &canvas)
{
    // The two empty colours are never used, since the plain style has only a font-coloured copy.
    drawCopies(canvas, m_caption, size(), gradient::normalTextCopies(),
               palette().color(QPalette::Active, QPalette::WindowText), {}, {});
}

void TGradBack::DrawRaisedText(QPainter &canvas)
{
    drawCopies(canvas, m_caption, size(), gradient::raisedTextCopies(m_textShadeType == stHeavy),
               palette().color(QPalette::Active, QPalette::WindowText),
               platform::resolveColor(m_txtHiliteClr), platform::resolveColor(m_txtShadowClr));
}

void TGradBack::DrawInsetText(QPainter &canvas)
{
    // Here the highlight lies at (1, 1), below and to the right; the heavy shade adds the shadow
    // at (-1, -1). Raised text has the two the other way round.
    drawCopies(canvas, m_caption, size(), gradient::insetTextCopies(m_textShadeType == stHeavy),
               palette().color(QPalette::Active, QPalette::WindowText),
               platform::resolveColor(m_txtHiliteClr), platform::resolveColor(m_txtShadowClr));
}
