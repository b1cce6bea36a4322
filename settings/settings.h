#pragma once

#include "uz/uzcodec.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace platform {
class Registry;
}

// The rules behind the settings file and the game directory, free of widgets.
namespace settings {

inline const QString FileName = QStringLiteral("Gromble.ini");
inline const QString Section = QStringLiteral("general");
inline const QString UTDirKey = QStringLiteral("utdir");
inline const QString MaxThreadsKey = QStringLiteral("MaxThreads");
inline const QString CheckVersionKey = QStringLiteral("CheckVersion");
inline const QString SkipUpToDateKey = QStringLiteral("SkipUpToDate");
inline const QString RedirectDirKey = QStringLiteral("RedirectDir");
// Which compressor makes the .uz files, and in which form.
inline const QString CompressorKey = QStringLiteral("Compressor");
inline const QString NewFormatKey = QStringLiteral("NewFormat");
inline const QString BuiltinCompressor = QStringLiteral("builtin");
inline const QString GameCompressor = QStringLiteral("game");

constexpr int DefaultMaxThreads = 3;
constexpr int MinThreads = 1;
constexpr int MaxThreads = 9;

// The game's uninstall entry under HKEY_LOCAL_MACHINE, and its value.
inline const QString UninstallKey =
    QStringLiteral("\\software\\microsoft\\windows\\currentversion\\uninstall\\unrealtournament");
inline const QString UninstallValue = QStringLiteral("UninstallString");

// Where newer installers of the game note its folder when there is no
// uninstall entry of the old name, and the value holding the folder.
inline const QString InstalledAppsKey =
    QStringLiteral("\\SOFTWARE\\Unreal Technology\\Installed Apps\\UnrealTournament");
inline const QString InstalledAppsValue = QStringLiteral("Folder");

// The folder under the user's data home (XDG_DATA_HOME) where the game's
// community installer puts the game on Linux.
inline const QString DefaultGameFolder = QStringLiteral("OldUnreal/UnrealTournament");

// An integer written the way users of the Windows tools write one: leading
// blanks, a sign, then decimal digits, or hexadecimal digits after "$" or
// "0x". Anything else, or a number that doesn't fit in 32 bits, is not an
// integer. Hexadecimal up to eight digits wraps into the negative, as
// "$FFFFFFFF" is -1.
std::optional<int> parseInteger(QStringView text);

// The largest number of parallel compressions, brought into 1..9.
int clampMaxThreads(int value);

// Whether a Compressor value asks for Gromble's own compressor: "builtin",
// letters in any case, blanks around it ignored. Anything else (none,
// "game", a word it doesn't know) is the game's.
bool isBuiltinCompressor(QStringView value);
// Whether it names one at all: "builtin" or "game", as read above.
bool isKnownCompressor(QStringView value);

// The values of the settings file, as written there (empty when absent),
// and what both programs make of them.
struct FileValues
{
    QString utDir;
    QString maxThreads;
    QString skipUpToDate;
    QString redirectDir;
    QString compressor;
    QString newFormat;
    // Why the file wasn't read although something stands at its path (a
    // FIFO, a folder...), for the user; empty otherwise.
    QString problem;
    QString checkVersion;

    // MaxThreads brought into 1..9, the default for anything but a number.
    int threads() const;
    // SkipUpToDate, CheckVersion: a number other than 0 is on; anything
    // else the default (off, on).
    bool skipsUpToDate() const;
    bool checksVersion() const;
    bool builtinCompressor() const { return isBuiltinCompressor(compressor); }
    // NewFormat: a number other than 0 asks for 5678, 0 for 1234; anything
    // else asks for neither, and 1234 is written.
    uz::Signature signature() const;
    bool asksSignature() const;

    // What the value of `key` (MaxThreadsKey, SkipUpToDateKey,
    // CheckVersionKey, NewFormatKey, CompressorKey) is taken for when it is
    // none of those its reading knows, for the user, the value escaped:
    // "Compressor=foo is not game or builtin; using the game's compressor",
    // "MaxThreads=many is not a number; using 3". Empty for a value it
    // knows, an absent or blank one, and any other key.
    QString unknownValue(const QString &key) const;
};

// Reads the settings file. Something that is no file at its path (a FIFO,
// which would hold every read until something wrote into it; a folder; a
// device) is not read, and `problem` says so.
FileValues readFile(const QString &settingsFile);

// The game's base directory from its uninstall command, which names a file in
// the game's "system" folder: the command's directory part (up to the last
// "\" or ":") without a closing "system\" (any letter case), ending with "\".
// A program path in double quotes is the text between them (arguments after
// it don't count). Empty when the command has no directory part.
QString utDirFromUninstallString(const QString &command);

// The game's base directory from a value that names the folder itself:
// the folder with a closing "\"; empty when `folder` is empty.
QString utDirFromFolder(const QString &folder);

// The settings file in the program's folder `programDir`, spelled with the
// system's separators.
QString settingsPath(const QString &programDir);

// True for a folder where the system installs programs, which a program
// doesn't write into even when run by an administrator who could: under /usr,
// /bin or /sbin on Linux, under the Program Files folders on Windows.
bool isSystemProgramFolder(const QString &dir);

// The settings file to use for the whole run: beside the program when a
// Gromble.ini file is there (a FIFO, a folder or a device of that name
// doesn't count) or the program's folder takes new files (a portable
// copy), otherwise Gromble.ini in `userConfigDir` (an installed program: in a
// system program folder, or in a folder only an administrator may change).
// Tries to create a file in `programDir` to find out, and removes it again.
QString chooseSettingsFile(const QString &programDir, const QString &userConfigDir);

// The per-user folder for the settings of an installed program:
// $XDG_CONFIG_HOME/Gromble (~/.config/Gromble), %APPDATA%\Gromble on Windows.
QString userConfigDir();

// The user's data home ($XDG_DATA_HOME, ~/.local/share); empty on Windows,
// where the registry tells where the game is.
QString dataHome();

// The game's base directory when the settings don't name it: from the
// game's uninstall entry in `registry`, else the folder newer installers
// note there, else (with a `dataHome`) where the community installer puts
// the game under it, when a compressor is there. Empty when none tells.
QString discoverUtDir(const platform::Registry *registry, const QString &dataHome);

// What the first listing shows: the game directory, or else the program's own
// folder with its closing separator. Lower-cased where file names ignore case
// (Windows); elsewhere another case would name another directory.
QString firstListing(const QString &utdir, const QString &programDir);

} // namespace settings
