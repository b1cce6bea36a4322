#include "platform/packagelock.h"

#include "platform/pastend_win.h"

#include <windows.h>

namespace platform {

PackageLock::PackageLock(const QString &path)
{
    if (path.isEmpty())
        return;
    // Opened as the file's stamp is (platform::stampFile), by its full name:
    // shared for everything, so the compressor, the verification and the
    // user's own programs open it as before. Not inheritable: a compressor
    // started meanwhile doesn't keep the lock alive. A directory doesn't
    // open without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    // A lock belongs to its handle: a second handle to the file, in this
    // process or another, is refused while this one holds it.
    OVERLAPPED at = pastTheEnd();
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        m_handle = reinterpret_cast<qintptr>(h);
        m_state = State::Held;
        return;
    }
    m_state = GetLastError() == ERROR_LOCK_VIOLATION ? State::Busy : State::Unavailable;
    CloseHandle(h);
}

PackageLock::~PackageLock()
{
    if (m_handle == -1)
        return;
    HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    OVERLAPPED at = pastTheEnd();
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
}

} // namespace platform
