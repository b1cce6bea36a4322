#pragma once

#include <QString>

#include <vector>

namespace platform {

enum class DriveType { Unknown, Removable, Fixed, Network, CdRom, RamDisk };

// A place the drive list offers: choosing it lists `root`.
struct Drive
{
    QString root;   // "c:\" on Windows; a mount point ending with "/" elsewhere
    QString name;   // what the list shows first: "c:", or the mount point
    QString volume; // volume label, network name or device; may be empty
    DriveType type = DriveType::Unknown;
};

// The machine's drives. Windows: every logical drive, its letter in lower
// case. Elsewhere: the mounted file systems a person would browse (see
// browsableDrives), always with the root directory and the drive of the
// working directory.
std::vector<Drive> drives();

// A mounted file system as the system reports it.
struct Mount
{
    QString rootPath;       // the mount point: "/", "/media/ada/MAPS STICK"
    QString device;         // "/dev/sdb1", "fileserver:/export/maps", "tmpfs"
    QString fileSystemType; // "ext4", "nfs4", "tmpfs"
    QString label;          // the file system's label; may be empty
};

// The drives offered for `mounts`, the browsable file systems in mount order
// (the kernel's pseudo file systems already left out): without what is
// mounted for the system's own use (under /run, /snap), a mount point mounted
// over keeping only its latest mount. The root directory always comes first
// and `workingDirectoryMount` (empty rootPath: unknown) is always there, also
// when the table has neither (a chroot's holds only /proc, /sys and /dev).
std::vector<Drive> browsableDrives(const std::vector<Mount> &mounts,
                                   const Mount &workingDirectoryMount = {});

} // namespace platform
