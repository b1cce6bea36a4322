#include "platform/syscolors.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {

// There is no system colour table here, so the entries the program uses are
// taken from the window system's palette, role for role as Qt itself fills its
// palette from the table on Windows:
//   COLOR_WINDOWTEXT (8)    -> QPalette::WindowText
//   COLOR_BTNFACE (15)      -> QPalette::Button
//   COLOR_BTNSHADOW (16)    -> QPalette::Dark
//   COLOR_BTNHIGHLIGHT (20) -> QPalette::Light
//   COLOR_3DDKSHADOW (21)   -> QPalette::Shadow
//   COLOR_3DLIGHT (22)      -> QPalette::Midlight
// Any other index gives the window text colour.
QColor systemColor(int index)
{
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 15: return pal.color(QPalette::Active, QPalette::Button);
    case 16: return pal.color(QPalette::Active, QPalette::Dark);
    case 20: return pal.color(QPalette::Active, QPalette::Light);
    case 21: return pal.color(QPalette::Active, QPalette::Shadow);
    case 22: return pal.color(QPalette::Active, QPalette::Midlight);
    default: return pal.color(QPalette::Active, QPalette::WindowText);
    }
}

} // namespace platform
