#include "platform/regularfile.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace platform {
namespace {

// What stands at `path` (a native path) instead of a disk file, or empty for
// a disk file; false with the system's error code when nothing could be
// looked at there.
bool kindAt(const QString &path, QString *kind, DWORD *errorCode)
{
    kind->clear();
    // No access asked for: only its kind is wanted. FILE_FLAG_BACKUP_SEMANTICS
    // opens a folder too, so that it can be named.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *errorCode = GetLastError();
        return false;
    }
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            *kind = QStringLiteral("a folder");
        break;
    }
    case FILE_TYPE_PIPE:
        *kind = QStringLiteral("a FIFO");
        break;
    default:
        *kind = QStringLiteral("a device");
        break;
    }
    CloseHandle(h);
    return true;
}

} // namespace

QString nonFileKind(const QString &path)
{
    QString kind;
    DWORD errorCode = 0;
    if (path.isEmpty() || !kindAt(QDir::toNativeSeparators(path), &kind, &errorCode))
        return {};
    return kind;
}

bool openRegularFile(QFile &file, QString *whatItIs, QString *error)
{
    const auto fail = [&](const QString &kind, const QString &why) {
        if (whatItIs)
            *whatItIs = kind;
        if (error)
            *error = why;
        return false;
    };
    // The file is looked at by the same (wide) name QFile opens it by: an
    // ANSI spelling could name another file or none.
    const QString path = QDir::toNativeSeparators(file.fileName());
    if (path.isEmpty())
        return fail({}, qt_error_string(ERROR_FILE_NOT_FOUND));
    QString kind;
    DWORD errorCode = 0;
    if (!kindAt(path, &kind, &errorCode))
        return fail({}, qt_error_string(int(errorCode)));
    if (!kind.isEmpty())
        return fail(kind, QStringLiteral("It is %1, not a file").arg(kind));
    // Opening a disk file never waits on Windows, so it is opened by name.
    if (!file.open(QIODevice::ReadOnly))
        return fail({}, file.errorString());
    if (whatItIs)
        whatItIs->clear();
    return true;
}

} // namespace platform
