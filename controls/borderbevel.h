#pragma once

#include <QWidget>

// A drawn-only bevel: one-pixel lines in the system's 3D shading colours that
// show a raised or lowered box, frame or edge line. With InnerBorder on, box
// and frame get a second outline one pixel inside the first.
// Not opaque: every pixel that isn't a line shows what lies beneath.
class TBorderBevel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(TBevelStyle Style READ Style WRITE setStyle)
    Q_PROPERTY(TBevelShape Shape READ Shape WRITE setShape)
    Q_PROPERTY(bool InnerBorder READ InnerBorder WRITE setInnerBorder)

public:
    enum TBevelShape : quint8 { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
    Q_ENUM(TBevelShape)
    enum TBevelStyle : quint8 { bsLowered, bsRaised };
    Q_ENUM(TBevelStyle)

    explicit TBorderBevel(QWidget *parent = nullptr);

    TBevelStyle Style() const { return m_style; }
    void setStyle(TBevelStyle style);
    TBevelShape Shape() const { return m_shape; }
    void setShape(TBevelShape shape);
    bool InnerBorder() const { return m_innerBorder; }
    void setInnerBorder(bool on);

    // Draws the bevel for a W x H area onto `p`, origin at the top-left corner,
    // touching nothing outside that area.
    void paintBevel(QPainter &p, int W, int H) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawBevelOutline(QPainter &p, int L, int T, int R, int B, const QColor &first,
                          const QColor &second, const QColor &tone3, const QColor &tone4) const;

    TBevelStyle m_style = bsLowered;
    TBevelShape m_shape = bsBox;
    bool m_innerBorder = false;
};
