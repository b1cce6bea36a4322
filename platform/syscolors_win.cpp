/*
 * Reads system colours from Windows' own table.
 */
#include "platform/syscolors.h"

#include <windows.h>

namespace platform {

QColor systemColor(int index)
{
    // An index outside the table gives 0, which comes out as black.
    const COLORREF c = GetSysColor(index);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace platform
