#include "controls/gradback.h"

#include <QPainter>

TGradBack::TGradBack(QWidget *parent)
    : QWidget(parent)
{
    // Opaque: the container need not erase beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, platform::rawColor(colors::Fuchsia));
    setPalette(pal);
    resize(75, 25);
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

void TGradBack::paintEvent(QPaintEvent *)
{
    // Placeholder until the gradient drawing lands: a plain fill in the begin colour.
    QPainter p(this);
    p.fillRect(rect(), platform::rawColor(m_beginColor));
}
