#pragma once

#include <QString>

// Where the game keeps its compressor, relative to the game's base directory.
namespace gamedir {

// The compressor of the game whose base directory is `utdir`: `utdir` followed
// by "\system\ucc.exe" on Windows (two backslashes in a row when `utdir` ends
// with one, which the file system takes as one). Elsewhere the game's files
// keep the letter case of the install (System/UCC.exe), so "system" and
// "ucc.exe" are looked up ignoring case, one component at a time; when nothing
// matches, the path as spelled is returned.
QString uccPath(const QString &utdir);

// The compressor under a directory picked in the folder dialog: one separator
// between `dir` and "system", whether or not `dir` ends with one.
QString uccPathUnder(const QString &dir);

} // namespace gamedir
