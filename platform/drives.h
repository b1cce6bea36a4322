#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace platform {

enum TDriveType { dtUnknown, dtRemovable, dtFixed, dtNetwork, dtCDROM, dtRAM };

// A place the drive list offers: choosing it lists `root`.
struct Drive
{
    QString root;   // "c:\" on Windows; a mount point ending with "/" elsewhere
    QString name;   // what the list shows first: "c:", or the mount point
    QString volume; // volume label, network name or device; may be empty
    TDriveType type = dtUnknown;
};

// The machine's drives. Windows: every logical drive, its letter in lower
// case. Elsewhere: the mounted file systems a person would browse, leaving
// out the kernel's pseudo file systems and what is mounted for the system's
// own use (under /proc, /sys, /dev, /run).
std::vector<Drive> drives();

// The browsable mounts described by the text of /proc/self/mountinfo, in
// mount order; a mount point mounted over keeps only its latest mount.
// `labels` maps a device ("/dev/sdb1") to its file system label.
std::vector<Drive> browsableMounts(const QByteArray &mountinfo,
                                   const QHash<QString, QString> &labels = {});

} // namespace platform
