#include "platform/directorylist.h"

#include <windows.h>

namespace platform {

std::optional<std::vector<DirectoryEntry>> enumerateDirectory(const QString &directory)
{
    // No separator is added: the caller hands over a directory ending with one.
    const QByteArray pattern = (directory + QStringLiteral("*.*")).toLocal8Bit();
    WIN32_FIND_DATAA found{};
    // FindFirstFileA filters by no attribute: read-only, hidden, system,
    // volume label, directory and archive entries all come (mask 63).
    HANDLE search = FindFirstFileA(pattern.constData(), &found);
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
    return SetCurrentDirectoryA(directory.toLocal8Bit().constData()) != 0;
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
