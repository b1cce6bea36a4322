#pragma once

#include "uz/uzcodec.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>
#include <vector>

// A ".uz" made back into its package: the other direction of the codec,
// for players who download maps and admins who check a redirect folder.
// The package is written under the .uz file's own name without ".uz": the
// name stored inside the file is only compared with it, never used as a
// path. Qt Core only; decompress() may run on any thread.
namespace decompression {

// Where a package goes.
struct Target
{
    enum class Place {
        BesideUz,   // the .uz file's own folder
        Folder,     // `folder`
        GameFolder, // the folder of `gameDir` for the package's kind (gameFolderName())
    };
    Place place = Place::BesideUz;
    QString folder;
    QString gameDir;
};

struct Options
{
    Target target;
    // A different file of the package's name is replaced; without it the
    // package is refused and that file stays.
    bool force = false;
    // Decoding stops once the package would pass this many bytes.
    qsizetype maxPackageSize = uz::MaxPackageSize;
    // Told the temporary file the package goes into once it is made, and
    // an empty path once it is gone: a test does there what another
    // program could do meanwhile. Called on decompress()'s thread.
    std::function<void(const QString &temporaryPath)> temporaryNote;
    // Told how many bytes of the package have been decoded (compared with
    // the file there or written), rising, a megabyte or more apart, and
    // the package's size once it is whole. Called on decompress()'s thread.
    std::function<void(qint64 decoded)> progress;
};

struct Result
{
    enum class Kind {
        Decompressed,
        AlreadyThere, // a file with the package's very bytes is there already
        Failed,
        Cancelled, // told to stop: nothing written
    };
    Kind kind = Kind::Failed;
    QString uzPath;
    // Where the package is or would go; empty when that isn't known (the
    // .uz's name leaves no package name).
    QString packagePath;
    qint64 uzSize = -1;      // -1 when the .uz wasn't read
    qint64 packageSize = -1; // -1 when it wasn't decoded
    QString reason;          // Failed: why, for people to read
    // Set when the name stored in the .uz is not the package's: what it
    // stores, as stored.
    QString storedName;
};

// The package's name for the .uz file named `uzFileName` (without folders):
// that name without its ".uz" (any case). Empty, with `reason`, when there
// is none or this system's folders can't hold it: no ".uz" at the end,
// nothing or "." or ".." before it, a folder separator, bytes that are no
// text in the system's encoding; on Windows also a device's name (CON,
// NUL, COM1...), a name ending in a dot or a blank, and the characters
// Windows refuses.
QString packageNameOf(const QString &uzFileName, QString *reason = nullptr);

// The folder of the game for packages like `packageName`, by its extension
// in any case: Maps (.unr), Music (.umx), Sounds (.uax), Textures (.utx),
// System (.u). Empty for any other name.
QString gameFolderName(const QString &packageName);

// That folder in the game directory `gameDir`, as the disk spells it
// ("maps" where it is so named). Empty, with `reason`, for a package of
// another kind or a game directory without that folder.
QString gameFolderOf(const QString &gameDir, const QString &packageName, QString *reason = nullptr);

// Decodes `uzPath` and writes its package where `options` say, through a
// temporary file beside it that is renamed into place once complete:
// - Decompressed, or AlreadyThere when a file there holds the package's
//   bytes already (also one that another program, decompressing the same
//   .uz, put there meanwhile); with `force` a link to nowhere there is
//   replaced by the package, the link and not what it names;
// - Failed with the reason, and nothing written or changed, for a name that
//   leaves no package name, a .uz that can't be read, changes while it is
//   read or is not one the reader takes (cut short, corrupt, foreign,
//   empty), a package over the size limit ("too large"), a target folder
//   that is missing, read-only or full, and, without `force`, a different
//   file of that name (or something other than a file there at all, a link
//   to nowhere included);
// - Cancelled once `stop` is requested (checked a few milliseconds of work apart).
Result decompress(const QString &uzPath, const Options &options, std::stop_token stop = {});

// The files of a batch whose package goes where an earlier one's goes: for
// each of `uzPaths`, the index of the first file before it whose
// package goes to the same path, or to one that the folder there takes for
// the same because it ignores letter case (platform::folderIgnoresCase()),
// and -1 for a file that is the first to give its package, or that gives
// none (refused on its own). Decided from the names and the target
// folders, before anything is decoded, so that the batch's order says which
// file's package is written.
std::vector<qsizetype> earlierWithSameTarget(const QStringList &uzPaths, const Options &options);

// The result of `uzPath`, refused unread because `firstUzPath`, before it in
// the batch, gives a package of the same place (earlierWithSameTarget());
// `firstWrote` says whether that one was written. Its reason names both.
Result refusedForSameTarget(const QString &uzPath, const QString &firstUzPath, bool firstWrote, const Options &options);

// The folder a window offers first for the packages of a batch whose first
// .uz is `firstUzPath`: the folder of the game directory `gameDir` for that
// package's kind (gameFolderOf()) when the game directory is known and has
// it, else the .uz file's own folder.
QString folderToOffer(const QString &gameDir, const QString &firstUzPath);

} // namespace decompression
