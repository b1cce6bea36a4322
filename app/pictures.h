#pragma once

#include <QImage>

// The program's own pictures, drawn in code.
namespace pictures {

// Application icon, 16 x 16 or 32 x 32.
QImage appIcon(int size);

// 48 x 48: a clamp squeezing a game-package tile.
QImage programPicture();

// 67 x 253: the product name written upwards over a yellow-to-olive gradient.
QImage banner();

// 16 x 16 list pictures: 0 a plain file, 1 a folder, 2 a game package.
QImage listIcon(int index);

} // namespace pictures
