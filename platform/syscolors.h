#pragma once

#include <QColor>
#include <QtGlobal>

// A window-system colour value: either RGB as 0x00BBGGRR (red in the lowest
// byte) or a system colour, 0x80000000 plus an index into the system's colour table.
using TColor = quint32;

namespace colors {
constexpr TColor SystemFlag = 0x80000000u;
constexpr TColor Black = 0x000000;
constexpr TColor Gold = 183293; // red 253, green 203, blue 2: the program's own colour
constexpr TColor Grey = 0x808080;
constexpr TColor Silver = 0xC0C0C0;
constexpr TColor Fuchsia = 0xFF00FF;
constexpr TColor Blue = 0xFF0000;
constexpr TColor WindowText = SystemFlag | 8;
constexpr TColor BtnFace = SystemFlag | 15;
constexpr TColor BtnShadow = SystemFlag | 16;
constexpr TColor BtnHighlight = SystemFlag | 20;
constexpr TColor DkShadow3D = SystemFlag | 21;
constexpr TColor Light3D = SystemFlag | 22;
} // namespace colors

namespace platform {

// The system colour table entry `index` (COLOR_WINDOWTEXT = 8, COLOR_BTNFACE =
// 15, COLOR_BTNSHADOW = 16, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21,
// COLOR_3DLIGHT = 22, ...).
QColor systemColor(int index);

// RGB values as they stand, system colours looked up in the table.
QColor resolveColor(TColor color);

// The RGB that the three low bytes of `color` spell, whatever the high byte says.
inline QColor rawColor(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

} // namespace platform
