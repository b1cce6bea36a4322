/*
 * Fills in the real services in a single function; the QCoreApplication object must exist before
 * it is called, since applicationDirPath() depends on it.
 */
#include "app/services.h"

#include "platform/registry.h"
#include "platform/shellopen.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDialog>

Services Services::standard()
{
    Services s;
    s.shell = &platform::systemShellOpener();
    s.programDir = QCoreApplication::applicationDirPath();
    // Uses programDir, so that has to be set first.
    s.settingsFile = settings::chooseSettingsFile(s.programDir, settings::userConfigDir());
    s.registry = &platform::systemRegistry();
    s.dataHome = settings::dataHome();
    s.execDialog = [](QDialog &dialog) { return dialog.exec(); };
    s.versionHosts = {QStringLiteral(GROMBLE_VERSION_HOST_PRIMARY),
                      QStringLiteral(GROMBLE_VERSION_HOST_FALLBACK)};
    return s;
}
