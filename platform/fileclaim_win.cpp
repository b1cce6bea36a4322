#include "platform/fileclaim.h"

#include "platform/pastend_win.h"

#include <windows.h>

namespace platform {

namespace {

const wchar_t *wide(const QString &s)
{
    return reinterpret_cast<const wchar_t *>(s.utf16());
}

// A lock belongs to its handle: a second handle to the file, in this
// process or another, is refused while this one holds it.
bool lockAtOnce(HANDLE h)
{
    OVERLAPPED at = pastTheEnd();
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void unlock(HANDLE h)
{
    OVERLAPPED at = pastTheEnd();
    UnlockFileEx(h, 0, 1, 0, &at);
}

} // namespace

FileClaim::FileClaim(const QString &path)
{
    if (path.isEmpty())
        return;
    // Shared for everything, so that its writer, its reader and its rename
    // go on as before. Not inheritable: a compressor started meanwhile
    // doesn't keep the claim alive.
    HANDLE h = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    if (lockAtOnce(h))
        m_handle = reinterpret_cast<qintptr>(h);
    else
        CloseHandle(h);
}

FileClaim::~FileClaim()
{
    release();
}

void FileClaim::release()
{
    if (m_handle == -1)
        return;
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    unlock(h);
    CloseHandle(h);
    m_handle = -1;
}

bool removeAbandoned(const QString &path, std::chrono::seconds age)
{
    if (path.isEmpty())
        return false;
    // The entry itself, a link's too (FILE_FLAG_OPEN_REPARSE_POINT), for
    // deleting: a writer that has it open without sharing deletion (as Qt
    // opens files) keeps this from opening it. A folder doesn't open
    // without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = CreateFileW(wide(path), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool removed = false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME &t) { return (qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // File times count 100 ns.
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)
        && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        && ticks(now) - ticks(info.ftLastWriteTime) >= qint64(age.count()) * 10000000 && lockAtOnce(h)) {
        // Deleted by this handle once it is closed; a read-only one (given
        // an older file's mode) loses that first.
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
        if (!removed && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            FILE_BASIC_INFO basic{};
            if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
                basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
                if (basic.FileAttributes == 0)
                    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
                removed = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)
                          && SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
            }
        }
        unlock(h);
    }
    CloseHandle(h);
    return removed;
}

} // namespace platform
