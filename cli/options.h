#pragma once

#include "settings/settings.h"
#include "uz/uzcodec.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What gromble-cli is told on its command line and in the settings file,
// and the files that makes: free of the console, so that tests drive it.
namespace cli {

inline const QString ProgramName = QStringLiteral("gromble-cli");

// The usage text, ending with a line break.
QString usageText();

// The line under a usage error, where the whole usage would bury it:
// "Try 'gromble-cli --help' for more.", no line break.
QString usageHint();

// What --version prints: the program's name and `version`, its licence;
// ending with a line break.
QString versionText(const QString &version);

// The command line as given. Unset options take their value from the
// settings file (or the built-in defaults).
struct Arguments
{
    bool help = false;
    bool version = false;
    std::optional<int> threads;
    std::optional<QString> gameDir;
    std::optional<bool> skipUpToDate;
    std::optional<QString> redirectDir; // empty: no redirect folder
    std::optional<bool> builtinCompressor; // --compressor builtin (true) or game (false)
    std::optional<uz::Signature> signature; // --newformat (5678) or --no-newformat (1234)
    bool recursive = false;
    // --decompress: the paths are .uz files (or folders of them) to make
    // back into packages, beside them, into `outputDir` (-o) or, with
    // `install`, into the game's folders; `force` replaces a different file.
    bool decompress = false;
    std::optional<QString> outputDir;
    bool install = false;
    bool force = false;
    QStringList paths;
};

struct ParsedArguments
{
    Arguments arguments;
    QString error; // empty when the command line is good

    bool ok() const { return error.isEmpty(); }
};

// Reads the command line after the program's name. Options and paths may
// mix; "--" makes everything after it a path. Errors: an unknown option, a
// missing or bad value, -j outside 1..9, a compressor other than "game" or
// "builtin", and no path (unless --help or --version was given); -o,
// --install and --force without --decompress, -o with --install, and an
// option of compression's with --decompress.
ParsedArguments parseArguments(const QStringList &words);

// What the run uses.
struct Settings
{
    QString utDir;
    int threads = 3;
    bool skipUpToDate = false;
    QString redirectDir;
    // Gromble's own compressor instead of the game's: no game needed.
    bool builtinCompressor = false;
    uz::Signature signature = uz::Signature::S1234;
    // The command line or the settings file asked for `signature`: skipping
    // keeps a .uz of the other one no longer.
    bool signatureAsked = false;
    QString outputDir; // -o, absolute; empty: beside each .uz
    // Values of the settings file that the run would use and that their
    // reading doesn't know (settings::FileValues::unknownValue()), a line
    // each; none that an option overrides, none when decompressing.
    QStringList unknownValues;
};

// The command line first, then the settings file, then the defaults;
// `discover` (the game's discovery) is asked only when neither names a game
// and the game's compressor is the one to run, or packages are to be
// installed into the game. Relative folders are taken from the working
// directory.
Settings resolveSettings(const Arguments &arguments, const settings::FileValues &ini,
                         const std::function<QString()> &discover);

// The files the paths name: a file as given; a folder its files whose names
// `wanted` takes (by default the packages' extensions, .unr .umx .uax .u
// .utx, any case), in its subfolders too when `recursive`. Full native paths in the order found,
// each file once however many paths lead to it (links to it or to a folder
// on the way, hard links): under the first.
struct Expansion
{
    struct File
    {
        QString path;
        qint64 size = 0;
    };
    std::vector<File> files;
    // Lines for the console, the names in them escaped():
    // one per path that is no file or folder ("...: no such file or
    // folder", "...: a FIFO, not a file or folder");
    QStringList errors;
    // packages found in a folder that are left out, and said so: a name that
    // is no text in this system's encoding (no path can name it), or a
    // package's name on something other than a file ("...: a FIFO, not a
    // file"), which reading could wait on for ever.
    QStringList refused;
};

// True for a file name with a package's extension.
bool isPackageName(const QString &name);
// True for a file name ending in ".uz", any case.
bool isUzName(const QString &name);

Expansion expandPaths(const QStringList &paths, bool recursive,
                      const std::function<bool(const QString &)> &wanted = isPackageName);

} // namespace cli
