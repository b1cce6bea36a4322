#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;

namespace platform {
class Registry;
class ShellOpener;
} // namespace platform

// What the main window takes from outside: the platform services it talks
// to and the few places where tests stand in for the desktop. standard()
// gives the real ones.
struct Services
{
    // Opens mail and web addresses.
    platform::ShellOpener *shell = nullptr;

    // Folder of the program's executable: the browser starts here when the
    // game directory is unknown.
    QString programDir;

    // The settings file, chosen once when the program starts (see
    // settings::chooseSettingsFile()); empty: Gromble.ini in programDir.
    QString settingsFile;

    // Shows a modal dialog (message boxes included) and returns its result.
    // Tests answer dialogs here instead of a person.
    std::function<int(QDialog &)> execDialog;

    // --- settings and game directory ---

    // Where the game's uninstall entry is looked up when the settings don't
    // name the game directory.
    platform::Registry *registry = nullptr;

    // The user's data home (XDG_DATA_HOME): when nothing else names the game
    // directory, the game is looked for where its community installer puts
    // it under here. Empty: not looked for (Windows, where the registry tells).
    QString dataHome;

    // --- compression ---

    // --- update check ---
    // The version service: primary host, then fallback, and the port. The
    // real ones are the build's; with no host there is no check.
    QStringList versionHosts;
    quint16 versionPort = 80;

    static Services standard();
};
