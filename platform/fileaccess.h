#pragma once

#include <QString>

#include <optional>

namespace platform {

// Opens the file for reading, shared with others for reading and writing
// (not for deleting), takes its size in bytes and closes it again. Empty when
// it can't be opened; a directory never opens.
std::optional<qint64> measureFile(const QString &path);

// True when a file (not a directory) exists at `path`.
bool isFile(const QString &path);

// Deletes the file; false when it couldn't be deleted.
bool deleteFile(const QString &path);

} // namespace platform
