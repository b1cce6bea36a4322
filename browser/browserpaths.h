#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How the browser moves through directories, as text. Every rule takes the
// path style so that both sets are checked on every platform.
namespace browserpath {

enum class PathStyle {
    Windows, // "c:\games\ut\", network shares "\\server\share\"
    Posix,   // "/home/ut/", the root "/"
};

#ifdef Q_OS_WIN
constexpr PathStyle nativeStyle = PathStyle::Windows;
#else
constexpr PathStyle nativeStyle = PathStyle::Posix;
#endif

QChar separator(PathStyle style);

// The directory a listing shows for `directory`: the text itself when it
// ends with a separator, else the text with one added. (A hand-edited game
// directory may lack it; listing "c:\games\ut" as a search pattern would show
// the entries of c:\games that begin with "ut".) Empty stays empty.
QString listedDirectory(const QString &directory, PathStyle style = nativeStyle);

// The directory above `directory`, or nothing where there is no going up.
// Windows: nothing for three characters or fewer (a drive's root); otherwise
// the closing character is dropped and everything up to and including the
// last backslash or colon kept, so a share \\server\share\ leads to
// \\server\ and that to \\, where it stops. Posix: nothing at "/"; otherwise
// the last component goes.
std::optional<QString> parentDirectory(const QString &directory, PathStyle style = nativeStyle);

// The folder a browser caption "[name]" stands for: the caption less its
// first and last characters, brackets inside the name kept.
QString folderName(const QString &caption);

// `directory` followed by the folder of `caption` and a separator.
QString enteredDirectory(const QString &directory, const QString &caption,
                         PathStyle style = nativeStyle);

// Index of the root in `roots` (each ending with a separator) that holds
// `path`: on Windows the drive letter decides, case ignored; on Posix the
// longest root that is `path` or lies above it. -1 when none does.
int rootHolding(const QStringList &roots, const QString &path, PathStyle style = nativeStyle);

} // namespace browserpath
