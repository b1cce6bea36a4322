#include "platform/fileclaim.h"

#include <QFile>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A descriptor of the file itself, read-only: never through a link
// (O_NOFOLLOW), never waiting on a FIFO (O_NONBLOCK), never a child's
// (O_CLOEXEC: a compressor started meanwhile would keep the lock alive).
int openUnfollowed(const QByteArray &path)
{
    int fd = -1;
    do
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// flock() belongs to the open file description: a second open of the file,
// in this process or another, is refused while this one holds it.
bool lockAtOnce(int fd)
{
    int result = -1;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

FileClaim::FileClaim(const QString &path)
{
    if (path.isEmpty())
        return;
    const int fd = openUnfollowed(QFile::encodeName(path));
    if (fd < 0)
        return;
    if (lockAtOnce(fd))
        m_handle = fd;
    else
        ::close(fd);
}

FileClaim::~FileClaim()
{
    release();
}

void FileClaim::release()
{
    // Closing the only descriptor of the description releases the lock.
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

bool removeAbandoned(const QString &path, std::chrono::seconds age)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = openUnfollowed(name);
    if (fd < 0)
        return false; // a link (ELOOP), gone, or not ours to read
    bool removed = false;
    struct stat st = {};
    struct stat there = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::time(nullptr) - st.st_mtime >= age.count()
        && lockAtOnce(fd)) {
        // Still the file that was looked at, not one put at its name meanwhile.
        if (::lstat(name.constData(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino)
            removed = ::unlink(name.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

} // namespace platform
