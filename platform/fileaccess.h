#pragma once

#include <QString>

#include <optional>

namespace platform {

// Opens the file for reading, shared with others for reading and writing
// (not for deleting), takes its size in bytes and closes it again. Empty when
// it can't be opened. Only a regular file (or a link to one) is opened, and
// nothing is waited on: for anything else (a folder, a FIFO, a socket, a
// device) `whatItIs` says what stands there, as platform::openRegularFile()
// names it; otherwise it is left empty.
std::optional<qint64> measureFile(const QString &path, QString *whatItIs = nullptr);

// True when a regular file (or a link to one) exists at `path`: not a
// directory, a FIFO, a socket or a device.
bool isFile(const QString &path);

// Deletes the file; false when it couldn't be deleted.
bool deleteFile(const QString &path);

// Puts the file `from` in the place of `to` (on the same volume) in one
// step: a file there is replaced, and whoever opens `to` meanwhile finds
// the one or the other, never none. False, with the system's reason in
// `error`, when it can't.
bool replaceFile(const QString &from, const QString &to, QString *error = nullptr);

// Puts the file `from` at `to` (on the same volume) in one step, but only
// where nothing stands at `to`: what another program put there meanwhile
// stays. False, with the system's reason in `error`, when it can't (then
// `from` is where it was).
bool placeNewFile(const QString &from, const QString &to, QString *error = nullptr);

// Whether the folder takes two names that differ only in letter case for
// one file, as Windows does (always, there), and elsewhere a FAT stick, a
// share from Windows or a case-folding folder. Told by a name in the folder
// and the same name in the other case; in a folder with no name to try, by
// a file made and removed again at once. False for a folder that can't be
// looked into or written to (no file can be written there either).
bool folderIgnoresCase(const QString &folder);

// Which file lies at a path, and in what state: the file itself (device and
// inode on POSIX, volume serial number and file index on Windows), its size
// and its last write time. Two stamps of one path are equal while nothing has
// written to the file, cut it short, re-dated it or put another file there.
struct FileStamp
{
    quint64 volume = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modified = 0; // in the system's own units
    bool operator==(const FileStamp &) const = default;
    // Whether `volume` and `file` tell this file from every other: some
    // network file systems give every file the number 0.
    bool hasIdentity() const { return file != 0; }
};

// The stamp of the file at `path`; empty when there is no file there (a
// directory isn't one).
std::optional<FileStamp> stampFile(const QString &path);

} // namespace platform
