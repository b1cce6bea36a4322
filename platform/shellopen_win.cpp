#include "platform/shellopen.h"
#include "platform/ansi.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

void openWithSystem(const QString &address)
{
    // The normal show state: the browser or mail program the user asked for
    // must come up visible.
    // An address the ANSI code page can't hold exactly would open another one.
    const std::optional<QByteArray> ansi = toAnsi(address);
    if (!ansi)
        return;
    ShellExecuteA(nullptr, "open", ansi->constData(), "", "", SW_SHOWNORMAL);
}

} // namespace platform
