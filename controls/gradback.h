#pragma once

#include "platform/syscolors.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

// A drawn-only background: fills its whole rectangle with a colour gradient in
// one of six styles and draws its caption centred on top, plain, raised or inset.
//
// Every paint is composed in an off-screen image that the control keeps between
// paints and copies to the screen in one step, so a half-built gradient is never
// seen. The control is opaque: its container doesn't erase beneath it.
//
// Colours: BeginColor and EndColor are read by their three low bytes, even
// when they name a system colour; TxtHiliteClr and TxtShadowClr resolve system
// colours. The font colour is the palette's WindowText (active group, so a
// disabled control paints exactly like an enabled one).
//
// Pixels that a paint leaves alone (the outer ring of gsRectangle, corners
// outside the first ellipse, or everything when no gradient is drawn) keep
// what the previous paint put there. An image that is new, or the part by
// which it grew, starts out UnpaintedColor: the window's own silver, so such
// pixels blend with the form instead of flashing black.
//
// gsElliptic and gsRectangle need at least one nesting step (Lines >= 2);
// with Lines -1, 0 or 1 they draw no gradient at all.
class TGradBack : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TColor TxtHiliteClr READ TxtHiliteClr WRITE setTxtHiliteClr)
    Q_PROPERTY(TColor TxtShadowClr READ TxtShadowClr WRITE setTxtShadowClr)
    Q_PROPERTY(TColor BeginColor READ BeginColor WRITE setBeginColor)
    Q_PROPERTY(TColor EndColor READ EndColor WRITE setEndColor)
    Q_PROPERTY(TGradientStyle GradientStyle READ GradientStyle WRITE setGradientStyle)
    Q_PROPERTY(TTextStyle TextStyle READ TextStyle WRITE setTextStyle)
    Q_PROPERTY(TShadeType TextShadeType READ TextShadeType WRITE setTextShadeType)
    Q_PROPERTY(qint32 Lines READ Lines WRITE setLines)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(AlignMode Align READ Align WRITE setAlign)

public:
    enum TGradientStyle : quint8 { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
    Q_ENUM(TGradientStyle)
    enum TTextStyle : quint8 { tsNormal, tsRaised, tsInset };
    Q_ENUM(TTextStyle)
    enum TShadeType : quint8 { stLight, stHeavy };
    Q_ENUM(TShadeType)
    // Placement in the container's client area (its contentsRect): AlignClient
    // fills it, the edge alignments span one side and keep the control's
    // thickness. Re-applied whenever the client area changes. Aligned
    // siblings aren't stacked against each other.
    enum AlignMode : quint8 { AlignNone, AlignTop, AlignBottom, AlignLeft, AlignRight, AlignClient };
    Q_ENUM(AlignMode)

    static constexpr TColor UnpaintedColor = colors::Silver;

    // Creation values: blue to black, vertical, 255 lines, no caption,
    // fuchsia font, 75 x 25, filling the container's client area.
    explicit TGradBack(QWidget *parent = nullptr);

    TColor TxtHiliteClr() const { return m_txtHiliteClr; }
    void setTxtHiliteClr(TColor c);
    TColor TxtShadowClr() const { return m_txtShadowClr; }
    void setTxtShadowClr(TColor c);
    TColor BeginColor() const { return m_beginColor; }
    void setBeginColor(TColor c);
    TColor EndColor() const { return m_endColor; }
    void setEndColor(TColor c);
    TGradientStyle GradientStyle() const { return m_gradientStyle; }
    void setGradientStyle(TGradientStyle s);
    TTextStyle TextStyle() const { return m_textStyle; }
    void setTextStyle(TTextStyle s);
    TShadeType TextShadeType() const { return m_textShadeType; }
    void setTextShadeType(TShadeType s);
    qint32 Lines() const { return m_lines; }
    void setLines(qint32 lines);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    AlignMode Align() const { return m_align; }
    void setAlign(AlignMode align);

    // The off-screen image as the last paint left it.
    const QImage &offscreenImage() const { return m_image; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    template <typename T> void store(T &field, T value);
    void prepareImage();
    void followContainer();
    void realign();

    // Each draws on the off-screen image only; (R, G, B) is the begin colour,
    // (dR, dG, dB) the difference to the end colour.
    void DrawHorizontal(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB);
    void DrawVertical(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB);
    void DrawElliptic(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB);
    void DrawRectangle(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB);
    void DrawVertCenter(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB);
    void DrawHorizCenter(QPainter &canvas, int R, int G, int B, int dR, int dG, int dB);
    void DrawNormalText(QPainter &canvas);
    void DrawRaisedText(QPainter &canvas);
    void DrawInsetText(QPainter &canvas);

    TColor m_txtHiliteClr = colors::BtnHighlight;
    TColor m_txtShadowClr = colors::BtnShadow;
    TColor m_beginColor = colors::Blue;
    TColor m_endColor = colors::Black;
    TGradientStyle m_gradientStyle = gsVertical;
    TTextStyle m_textStyle = tsNormal;
    TShadeType m_textShadeType = stLight;
    QImage m_image;
    qint32 m_lines = 255;
    QString m_caption;
    AlignMode m_align = AlignClient;
    QPointer<QWidget> m_container;
};
