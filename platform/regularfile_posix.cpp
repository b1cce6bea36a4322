#include "platform/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// What a file of mode `mode` is, when it is no regular file.
QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

bool refuse(const QString &kind, QString *whatItIs, QString *error)
{
    if (whatItIs)
        *whatItIs = kind;
    if (error)
        *error = QStringLiteral("It is %1, not a file").arg(kind);
    return false;
}

bool failWith(int errorCode, QString *whatItIs, QString *error)
{
    if (whatItIs)
        whatItIs->clear();
    if (error)
        *error = qt_error_string(errorCode);
    return false;
}

} // namespace

QString nonFileKind(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return kindOf(st.st_mode);
}

bool openRegularFile(QFile &file, QString *whatItIs, QString *error)
{
    const QByteArray native = QFile::encodeName(file.fileName());
    if (native.isEmpty())
        return failWith(ENOENT, whatItIs, error);
    // Looked at first, so that nothing but a regular file is ever opened: a
    // socket doesn't open at all, and opening a device may do something.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return failWith(errno, whatItIs, error);
    if (!S_ISREG(st.st_mode))
        return refuse(kindOf(st.st_mode), whatItIs, error);
    // Something else may take its place meanwhile: the open doesn't wait for
    // a writer if a FIFO did, and what was opened is looked at again.
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failWith(errno, whatItIs, error);
    if (::fstat(fd, &st) != 0) {
        const int why = errno;
        ::close(fd);
        return failWith(why, whatItIs, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(kindOf(st.st_mode), whatItIs, error);
    }
    // Reads block as usual from here.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int why = errno;
        ::close(fd);
        return failWith(why, whatItIs, error);
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (whatItIs)
            whatItIs->clear();
        if (error)
            *error = file.errorString();
        return false;
    }
    if (whatItIs)
        whatItIs->clear();
    return true;
}

} // namespace platform
