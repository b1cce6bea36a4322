#pragma once

#include "platform/syscolors.h"

#include <QImage>
#include <QWidget>

// A drawn-only background: fills its whole rectangle with a colour gradient in
// one of six styles and draws its caption centred on top, plain, raised or inset.
// Every paint is composed in an off-screen image and copied to the screen in one step.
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

public:
    enum TGradientStyle : quint8 { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
    Q_ENUM(TGradientStyle)
    enum TTextStyle : quint8 { tsNormal, tsRaised, tsInset };
    Q_ENUM(TTextStyle)
    enum TShadeType : quint8 { stLight, stHeavy };
    Q_ENUM(TShadeType)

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

    // The off-screen image as the last paint left it.
    const QImage &offscreenImage() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    template <typename T> void store(T &field, T value);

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
};
