#include "platform/drives.h"

#include <windows.h>
#include <winnetwk.h>

namespace platform {
namespace {

DriveType typeOf(UINT type)
{
    switch (type) {
    case DRIVE_REMOVABLE: return DriveType::Removable;
    case DRIVE_FIXED: return DriveType::Fixed;
    case DRIVE_REMOTE: return DriveType::Network;
    case DRIVE_CDROM: return DriveType::CdRom;
    case DRIVE_RAMDISK: return DriveType::RamDisk;
    default: return DriveType::Unknown;
    }
}

QString volumeName(const QByteArray &root)
{
    char name[MAX_PATH + 1] = {};
    // A drive without a medium fails quietly instead of asking for a disk.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL ok = GetVolumeInformationA(root.constData(), name, sizeof name, nullptr, nullptr,
                                          nullptr, nullptr, 0);
    SetErrorMode(previous);
    return ok ? QString::fromLocal8Bit(name) : QString();
}

QString networkName(const QByteArray &letterColon)
{
    char remote[MAX_PATH + 1] = {};
    DWORD size = sizeof remote;
    return WNetGetConnectionA(letterColon.constData(), remote, &size) == NO_ERROR
        ? QString::fromLocal8Bit(remote)
        : QString();
}

} // namespace

std::vector<Drive> drives()
{
    std::vector<Drive> out;
    char buffer[4 * 26 + 2] = {};
    const DWORD length = GetLogicalDriveStringsA(sizeof buffer, buffer);
    if (length == 0 || length > sizeof buffer)
        return out;
    // "C:\", "D:\", ... each ended by a zero, the list by another.
    for (const char *p = buffer; *p; p += strlen(p) + 1) {
        const QByteArray root(p);
        Drive d;
        const QChar letter = QChar::fromLatin1(root.at(0)).toLower();
        d.name = QString(letter) + QLatin1Char(':');
        d.root = d.name + QLatin1Char('\\');
        d.type = typeOf(GetDriveTypeA(root.constData()));
        if (d.type == DriveType::Network)
            d.volume = networkName(root.left(2));
        else if (d.type != DriveType::Removable) // don't spin up a floppy or card reader for a name
            d.volume = volumeName(root);
        out.push_back(d);
    }
    return out;
}

} // namespace platform
