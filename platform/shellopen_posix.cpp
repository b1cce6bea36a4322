/*
 * Opens addresses through Qt's desktop services, dropping the success result.
 */
#include "platform/shellopen.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

void openWithSystem(const QString &address)
{
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace platform
