#include "platform/drives.h"
#include "platform/directorylist.h"

#include <QFile>
#include <QStorageInfo>

#include <sys/stat.h>

namespace platform {
namespace {

bool isDirectory(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

Mount mountOf(const QStorageInfo &volume)
{
    return {volume.rootPath(), QString::fromLocal8Bit(volume.device()),
            QString::fromLatin1(volume.fileSystemType()), volume.name()};
}

} // namespace

std::vector<Drive> drives()
{
    std::vector<Mount> mounts;
    // The toolkit reads the mount table and leaves out the kernel's pseudo
    // file systems (those of no size, and what is under /proc, /sys, /dev).
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Single files bind-mounted into place (containers do this) are no
        // place to browse.
        if (isDirectory(volume.rootPath()))
            mounts.push_back(mountOf(volume));
    }
    const QStorageInfo here(workingDirectory());
    return browsableDrives(mounts, here.isValid() ? mountOf(here) : Mount{});
}

} // namespace platform
