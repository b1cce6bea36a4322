#include "platform/drives.h"

#include <QSet>

#include <algorithm>

namespace platform {
namespace {

bool under(const QString &path, const QString &dir)
{
    return path == dir || path.startsWith(dir + QLatin1Char('/'));
}

// Places the system mounts for its own use, not for a person to browse.
// (The toolkit already leaves out /proc, /sys, /dev, /var/run and /var/lock.)
bool isSystemPlace(const QString &mountPoint)
{
    if (under(mountPoint, QStringLiteral("/run/media")))
        return false; // where desktops mount sticks and discs
    for (const char *dir : {"/proc", "/sys", "/dev", "/run", "/var/run", "/snap"}) {
        if (under(mountPoint, QLatin1String(dir)))
            return true;
    }
    return false;
}

DriveType typeOf(const QString &fsType, const QString &mountPoint)
{
    static const QSet<QString> network{
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),     QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),    QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("ceph"),     QStringLiteral("glusterfs"),
        QStringLiteral("9p"),         QStringLiteral("davfs"),    QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.davfs2"),
    };
    if (network.contains(fsType))
        return DriveType::Network;
    if (fsType == QLatin1String("iso9660") || fsType == QLatin1String("udf"))
        return DriveType::CdRom;
    if (fsType == QLatin1String("tmpfs") || fsType == QLatin1String("ramfs"))
        return DriveType::RamDisk;
    if (under(mountPoint, QStringLiteral("/media")) || under(mountPoint, QStringLiteral("/run/media")))
        return DriveType::Removable;
    return DriveType::Fixed;
}

Drive driveOf(const Mount &m)
{
    Drive d;
    d.name = m.rootPath;
    d.root = m.rootPath.endsWith(QLatin1Char('/')) ? m.rootPath : m.rootPath + QLatin1Char('/');
    d.type = typeOf(m.fileSystemType, m.rootPath);
    if (!m.label.isEmpty())
        d.volume = m.label;
    else if (d.type == DriveType::Network)
        d.volume = m.device;
    else if (m.device.startsWith(QLatin1String("/dev/")))
        d.volume = m.device.mid(m.device.lastIndexOf(QLatin1Char('/')) + 1);
    else
        d.volume = m.fileSystemType;
    return d;
}

} // namespace

std::vector<Drive> browsableDrives(const std::vector<Mount> &mounts, const Mount &workingDirectoryMount)
{
    std::vector<Drive> out;
    const auto listed = [&](const QString &mountPoint) {
        return std::find_if(out.begin(), out.end(),
                            [&](const Drive &d) { return d.name == mountPoint; });
    };
    for (const Mount &m : mounts) {
        if (!m.rootPath.startsWith(QLatin1Char('/')) || isSystemPlace(m.rootPath))
            continue;
        // A later mount on the same point hides the earlier one.
        if (const auto hidden = listed(m.rootPath); hidden != out.end())
            out.erase(hidden);
        out.push_back(driveOf(m));
    }
    // The root first, also where the table doesn't show it.
    const QString root = QStringLiteral("/");
    if (const auto r = listed(root); r != out.end())
        std::rotate(out.begin(), r, r + 1);
    else
        out.insert(out.begin(), Drive{root, root, {}, DriveType::Fixed});
    // The list starts on the working directory's drive, wherever that is mounted.
    const QString here = workingDirectoryMount.rootPath;
    if (here.startsWith(QLatin1Char('/')) && listed(here) == out.end())
        out.push_back(driveOf(workingDirectoryMount));
    return out;
}

} // namespace platform
