#include "app/services.h"

#include "app/settings.h"
#include "platform/registry.h"
#include "platform/shellopen.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>

namespace {

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home directory.
[[maybe_unused]] QString xdgDir(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::home().filePath(fallback);
}

} // namespace

QString Services::userConfigDir()
{
#ifdef Q_OS_WIN
    const QString appData = qEnvironmentVariable("APPDATA");
    return appData.isEmpty() ? QString() : QDir(appData).filePath(QStringLiteral("Gromble"));
#else
    return QDir(xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config"))).filePath(QStringLiteral("Gromble"));
#endif
}

Services Services::standard()
{
    Services s;
    s.shell = &platform::systemShellOpener();
    s.programDir = QCoreApplication::applicationDirPath();
    s.settingsFile = settings::chooseSettingsFile(s.programDir, userConfigDir());
    s.registry = &platform::systemRegistry();
#ifndef Q_OS_WIN
    s.dataHome = xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
#endif
    s.execDialog = [](QDialog &dialog) { return dialog.exec(); };
    s.versionHosts = {QStringLiteral(GROMBLE_VERSION_HOST_PRIMARY),
                      QStringLiteral(GROMBLE_VERSION_HOST_FALLBACK)};
    return s;
}
