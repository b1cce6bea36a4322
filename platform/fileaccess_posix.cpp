#include "platform/fileaccess.h"

#include "platform/regularfile.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<qint64> measureFile(const QString &path, QString *whatItIs)
{
    if (whatItIs)
        whatItIs->clear();
    if (path.isEmpty())
        return std::nullopt;
    // A FIFO would hold a plain open until something wrote into it, and
    // opening a device may do something: only a regular file is opened.
    QFile file(path);
    if (!platform::openRegularFile(file, whatItIs))
        return std::nullopt;
    return file.size();
}

bool isFile(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && S_ISREG(st.st_mode);
}

bool deleteFile(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

bool placeNewFile(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int why = 0;
#ifdef __linux__
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    why = errno;
    // Some file systems can't rename that way; a hard link can't replace
    // anything either.
    if (why == EINVAL || why == ENOSYS || why == ENOTSUP)
#endif
    {
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        why = errno;
        // Nor hard links (some network and FUSE file systems): a rename
        // where nothing stands is the best there is.
        struct stat st {};
        if ((why == EPERM || why == ENOTSUP || why == ENOSYS) && ::lstat(target.constData(), &st) != 0
            && errno == ENOENT) {
            if (::rename(source.constData(), target.constData()) == 0)
                return true;
            why = errno;
        }
    }
    if (error)
        *error = qt_error_string(why);
    return false;
}

namespace {

// `name` with each ASCII letter in the other case; other bytes as they are
// (how a file system folds them is its own affair).
QByteArray otherCase(const QByteArray &name)
{
    QByteArray swapped = name;
    for (char &c : swapped) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return swapped;
}

bool exists(const QByteArray &path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

bool folderIgnoresCase(const QString &folder)
{
    // Not by the files' numbers: a FUSE file system may number one file
    // anew for each name it is looked up by.
    const QByteArray dir = QFile::encodeName(folder) + '/';
    DIR *listing = ::opendir(dir.constData());
    if (!listing)
        return false;
    QSet<QByteArray> names;
    while (const dirent *entry = ::readdir(listing))
        names.insert(QByteArray(entry->d_name));
    ::closedir(listing);
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray swapped = otherCase(name);
        if (swapped == name)
            continue;
        // Two names of one file aren't both listed: twins tell case apart.
        if (names.contains(swapped))
            return false;
        return exists(dir + swapped);
    }
    // No name there to try: one of its own, for a moment.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QByteArray name = ".gromble-case-" + QByteArray::number(quint64(::getpid())) + '-'
                                + QByteArray::number(attempt);
        const int fd = ::open((dir + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        ::close(fd);
        const bool found = exists(dir + otherCase(name));
        ::unlink((dir + name).constData());
        return found;
    }
    return false;
}

std::optional<FileStamp> stampFile(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.volume = quint64(st.st_dev);
    stamp.file = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return stamp;
}

} // namespace platform
