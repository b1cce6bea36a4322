#pragma once

#include <QString>

class QFile;

// Opening a file for reading without being held up by what only looks like
// one. A FIFO named like a settings file or a package would block a plain
// open until something writes into it (forever, usually); a device or a
// socket reads as something else entirely, and a folder as nothing.
namespace platform {

// Opens `file` (by its fileName()) for reading when a regular file, or a
// link to one, stands there, and never waits on anything else. Returns false
// when it didn't open `file`; then `whatItIs` says what stands there instead
// of a regular file: "a FIFO", "a socket", "a device" or "a folder" (on
// Windows a named pipe is "a FIFO"), and is empty when nothing does or it
// couldn't be opened at all; `error` says why, for a message: the system's
// reason, or e.g. "It is a FIFO, not a file".
// On POSIX `file` is opened on the descriptor that was checked, and Qt then
// forgets its fileName(): keep the path for messages.
bool openRegularFile(QFile &file, QString *whatItIs = nullptr, QString *error = nullptr);

// What stands at `path` instead of a regular file, named as openRegularFile()
// names it ("a FIFO", "a socket", "a device", "a folder"); empty when a
// regular file (or a link to one) stands there, or nothing does. Opens
// nothing that could wait: for checking a path before a file is read from
// it or written to it.
QString nonFileKind(const QString &path);

} // namespace platform
