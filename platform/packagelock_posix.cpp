#include "platform/packagelock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

PackageLock::PackageLock(const QString &path)
{
    if (path.isEmpty())
        return;
    // Read access is all a package gives some users. O_NONBLOCK: a FIFO
    // under a package's name must not keep the open waiting for a writer.
    // O_CLOEXEC: a compressor started meanwhile must not inherit the
    // description, or the lock would outlive this object.
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    // flock() belongs to the open file description: a second open of the
    // file, in this process or another, is refused while this one holds it.
    int result = -1;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_handle = fd;
        m_state = State::Held;
        return;
    }
    m_state = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
    ::close(fd);
}

PackageLock::~PackageLock()
{
    // Closing the only descriptor of the description releases the lock.
    if (m_handle >= 0)
        ::close(int(m_handle));
}

} // namespace platform
