/*
 * Lists directories and gets or sets the process's working directory through POSIX calls. Names
 * coming back pass through decodeFileName(), which keeps bytes that are no UTF-8 as marks.
 */
#include "platform/directorylist.h"
#include "platform/filename.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool isDirectoryEntry(int dirFd, const dirent *e)
{
    if (e->d_type == DT_DIR)
        return true;
    // Some file systems report DT_UNKNOWN, and DT_LNK says nothing of the target, so only these
    // two cost a stat call.
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
        return false;
    // A link to a directory is browsed into like one; a dangling link is a file.
    struct stat st {};
    // Flags 0 follow links, and the name is resolved against dirFd, not the working directory.
    return ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers are unique only within one device.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::optional<std::vector<DirectoryEntry>> enumerateDirectory(const QString &directory)
{
    if (directory.isEmpty())
        return std::nullopt;
    DIR *dir = ::opendir(QFile::encodeName(directory).constData());
    if (!dir)
        return std::nullopt;
    const int fd = ::dirfd(dir);
    // At the root ".." is the directory itself: there is nothing above it.
    struct stat self {}, parent {};
    // If either call fails, atRoot is false and ".." stays listed.
    const bool atRoot = ::fstatat(fd, ".", &self, 0) == 0 && ::fstatat(fd, "..", &parent, 0) == 0
        && sameFile(self, parent);

    std::vector<DirectoryEntry> entries;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0)
            continue;
        if (std::strcmp(e->d_name, "..") == 0) {
            if (!atRoot)
                entries.push_back({QStringLiteral(".."), true});
            continue;
        }
        entries.push_back({decodeFileName(e->d_name), isDirectoryEntry(fd, e)});
    }
    ::closedir(dir);
    return entries;
}

bool setWorkingDirectory(const QString &directory)
{
    return !directory.isEmpty() && ::chdir(QFile::encodeName(directory).constData()) == 0;
}

QString workingDirectory()
{
    std::vector<char> buffer(4096);
    // ERANGE means the path didn't fit: 4096 bytes grow to 8192, then 16384. Any other error, such
    // as a removed working directory, gives an empty string.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return decodeFileName(buffer.data());
}

} // namespace platform
