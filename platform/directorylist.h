#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace platform {

// One entry of a directory as the file system reports it.
struct DirectoryEntry
{
    QString name;
    bool directory = false;
};

// Every entry of `directory` (its text ends with a separator), hidden and
// system ones included, in the order the file system returns them; empty
// optional when the enumeration can't start (missing, no medium, refused).
// Windows: a search for `directory` followed directly by "*.*" admitting
// every attribute, so "." and ".." come as the file system reports them (a
// drive's root has neither). Elsewhere: "." is left out and ".." is listed
// except where it leads back to the directory itself (the root).
std::optional<std::vector<DirectoryEntry>> enumerateDirectory(const QString &directory);

// Makes `directory` the process's working directory; false when it can't.
bool setWorkingDirectory(const QString &directory);

// The process's working directory, in the platform's own spelling.
QString workingDirectory();

} // namespace platform
