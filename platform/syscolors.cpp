/*
 * Tells system colours from plain RGB values.
 */
#include "platform/syscolors.h"

namespace platform {

QColor resolveColor(TColor color)
{
    // 0x8000000F is looked up as entry 15; any high byte other than 0x80 is ignored.
    if ((color & 0xFF000000u) == colors::SystemFlag)
        return systemColor(int(color & 0xFFu));
    return rawColor(color);
}

} // namespace platform
