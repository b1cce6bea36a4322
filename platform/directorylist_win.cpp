#include "platform/directorylist.h"
#include "platform/ansi.h"

#include <windows.h>

namespace platform {

std::optional<std::vector<DirectoryEntry>> enumerateDirectory(const QString &directory)
{
    // No separator is added: the caller hands over a directory ending with one.
    // A name the ANSI code page can't hold exactly would list another folder.
    const std::optional<QByteArray> pattern = toAnsi(directory + QStringLiteral("*.*"));
    if (!pattern)
        return std::nullopt;
    WIN32_FIND_DATAA found{};
    // FindFirstFileA filters by no attribute: read-only, hidden, system,
    // volume label, directory and archive entries all come (mask 63).
    HANDLE search = FindFirstFileA(pattern->constData(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    do {
        entries.push_back({QString::fromLocal8Bit(found.cFileName),
                           (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return entries;
}

bool setWorkingDirectory(const QString &directory)
{
    const std::optional<QByteArray> ansi = toAnsi(directory);
    return ansi && SetCurrentDirectoryA(ansi->constData()) != 0;
}

QString workingDirectory()
{
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    if (needed == 0)
        return {};
    QByteArray buffer(int(needed), '\0');
    const DWORD written = GetCurrentDirectoryA(needed, buffer.data());
    if (written == 0 || written >= needed)
        return {};
    buffer.truncate(int(written));
    return QString::fromLocal8Bit(buffer);
}

} // namespace platform
