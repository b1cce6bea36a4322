#pragma once

#include <QString>

// Profile (INI) files, one key at a time: the Windows profile functions on
// Windows, the program's own INI reader and writer (platform/inifile.h)
// elsewhere. Nothing stays open between calls.
namespace platform {

// The value of `key` in `section` of the file at `path` (at most 2047
// characters), or `defaultValue` when the file, the section or the key is missing.
QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &defaultValue);

// Sets `key` in `section` of the file at `path` to `value`, creating the file
// or the section as needed. Returns false with the reason in `error` when the
// file can't be written.
bool writeProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value, QString *error = nullptr);

} // namespace platform
