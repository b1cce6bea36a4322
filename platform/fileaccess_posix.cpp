#include "platform/fileaccess.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<qint64> measureFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<qint64> size;
    // open() succeeds on a directory here, unlike on Windows: refuse it.
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        size = qint64(st.st_size);
    ::close(fd);
    return size;
}

bool isFile(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && !S_ISDIR(st.st_mode);
}

bool deleteFile(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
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
