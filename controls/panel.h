#pragma once

#include "platform/syscolors.h"

#include <QWidget>

// A plain container with the classic panel bevels: an outer and an inner
// one-pixel 3D frame, each raised, lowered or absent.
class Panel : public QWidget
{
    Q_OBJECT

public:
    enum Bevel { None, Lowered, Raised };
    Q_ENUM(Bevel)

    explicit Panel(QWidget *parent = nullptr);

    void setBevels(Bevel outer, Bevel inner);
    void setColor(TColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Bevel m_outer = Raised;
    Bevel m_inner = None;
    TColor m_color = colors::Silver;
};
