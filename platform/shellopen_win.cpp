#include "platform/shellopen.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

void openWithSystem(const QString &address)
{
    // The normal show state: the browser or mail program the user asked for
    // must come up visible.
    ShellExecuteA(nullptr, "open", address.toLocal8Bit().constData(), "", "", SW_SHOWNORMAL);
}

} // namespace platform
