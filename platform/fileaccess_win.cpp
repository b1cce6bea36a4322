#include "platform/fileaccess.h"

#include "platform/regularfile.h"

#include <windows.h>

namespace platform {

namespace {
const wchar_t *wide(const QString &s)
{
    return reinterpret_cast<const wchar_t *>(s.utf16());
}
} // namespace

std::optional<qint64> measureFile(const QString &path, QString *whatItIs)
{
    if (whatItIs)
        whatItIs->clear();
    if (path.isEmpty())
        return std::nullopt;
    // A folder, a pipe or a device is named, not opened for reading: a
    // pipe's open would wait for its server.
    if (const QString kind = nonFileKind(path); !kind.isEmpty()) {
        if (whatItIs)
            *whatItIs = kind;
        return std::nullopt;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory fails to open, as it should.
    HANDLE h = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    LARGE_INTEGER size{};
    std::optional<qint64> result;
    // Something else may have taken its place meanwhile.
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size))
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

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // The wide function: both names are the file system's own, as Qt made
    // and found them.
    if (MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    if (error)
        *error = qt_error_string(int(GetLastError()));
    return false;
}

bool placeNewFile(const QString &from, const QString &to, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING a file at `to` stays.
    if (MoveFileExW(wide(from), wide(to), 0) != 0)
        return true;
    if (error)
        *error = qt_error_string(int(GetLastError()));
    return false;
}

bool folderIgnoresCase(const QString &)
{
    // As Windows treats its folders: the few marked to tell case apart (for
    // its Linux subsystem) are no place for the game's files.
    return true;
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
