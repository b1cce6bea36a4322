#include "platform/fileaccess.h"

#include <windows.h>

namespace platform {

namespace {
const wchar_t *wide(const QString &s)
{
    return reinterpret_cast<const wchar_t *>(s.utf16());
}
} // namespace

std::optional<qint64> measureFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory fails to open, as it should.
    HANDLE h = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    LARGE_INTEGER size{};
    std::optional<qint64> result;
    if (GetFileSizeEx(h, &size))
        result = qint64(size.QuadPart);
    CloseHandle(h);
    return result;
}

bool isFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const DWORD attrs = GetFileAttributesW(wide(path));
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool deleteFile(const QString &path)
{
    return DeleteFileW(wide(path)) != 0;
}

std::optional<FileStamp> stampFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Attributes only: no share mode stands in the way, whoever holds the
    // file. A directory doesn't open without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = CreateFileW(wide(path), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    const auto join = [](DWORD high, DWORD low) { return (quint64(high) << 32) | low; };
    FileStamp stamp;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.file = join(info.nFileIndexHigh, info.nFileIndexLow);
    stamp.size = qint64(join(info.nFileSizeHigh, info.nFileSizeLow));
    stamp.modified = qint64(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    return stamp;
}

} // namespace platform
