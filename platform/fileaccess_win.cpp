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

} // namespace platform
