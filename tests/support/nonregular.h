#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// Things that stand where a file is expected but are no regular file, for
// the tests of whatever reads one: a FIFO, a socket, a device, a folder, a
// link to nowhere.
namespace nonregular {

// Makes `kind` at `path` (its folder must exist): "FIFO", "socket", "device",
// "folder", "link to a FIFO", "link to nowhere" (a symbolic link to the
// missing `path` + ".gone", which a write through it would make). Returns the
// reason it can't be made here, empty when it was: on Windows only a folder,
// and a link where the system lets this user make one. The device is a node of
// its own for the null device (only root may make one), never a link to the
// system's: code that wrote over what it found there would replace the
// system's /dev/null.
inline QString make(const QString &kind, const QString &path)
{
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path) ? QString() : QStringLiteral("no folder made at %1").arg(path);
    if (kind == QLatin1String("link to nowhere")) {
        const QString nowhere = path + QStringLiteral(".gone");
#ifdef Q_OS_WIN
        // 0x2, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: in developer mode.
        const auto wide = [](const QString &s) { return reinterpret_cast<const wchar_t *>(s.utf16()); };
        const QString from = QDir::toNativeSeparators(path);
        const QString to = QDir::toNativeSeparators(nowhere);
        if (!CreateSymbolicLinkW(wide(from), wide(to), 0x2))
            return QStringLiteral(
                "no symbolic link made: Windows lets only an administrator or developer mode make one");
#else
        if (::symlink(QFile::encodeName(nowhere).constData(), QFile::encodeName(path).constData()) != 0)
            return qt_error_string(errno);
#endif
        const QFileInfo made(path);
        return made.isSymLink() && !made.exists() ? QString()
                                                  : QStringLiteral("the link made shows as no link to nowhere");
    }
#ifdef Q_OS_WIN
    return QStringLiteral("no %1 on Windows").arg(kind);
#else
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(native.constData(), 0644) == 0 ? QString() : qt_error_string(errno);
    if (kind == QLatin1String("link to a FIFO")) {
        const QString target = path + QStringLiteral(".fifo");
        if (::mkfifo(QFile::encodeName(target).constData(), 0644) != 0)
            return qt_error_string(errno);
        return QFile::link(target, path) ? QString() : QStringLiteral("no link made");
    }
    if (kind == QLatin1String("device"))
        return ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
            ? QString()
            : QStringLiteral("no device node made: %1").arg(qt_error_string(errno));
    if (kind == QLatin1String("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(native.size()) >= sizeof address.sun_path)
            return QStringLiteral("the path is too long for a socket");
        std::copy(native.begin(), native.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The socket's file stays when the socket is closed.
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const QString why = bound ? QString() : qt_error_string(errno);
        if (fd >= 0)
            ::close(fd);
        return why;
    }
    return QStringLiteral("unknown kind %1").arg(kind);
#endif
}

// True when `kind` still stands at `path`: nothing was written over it.
inline bool stillThere(const QString &kind, const QString &path)
{
    const QFileInfo info(path);
    if (kind == QLatin1String("folder"))
        return info.isDir();
    if (kind == QLatin1String("link to nowhere"))
        return info.isSymLink() && !info.exists();
#ifdef Q_OS_WIN
    return false;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (kind == QLatin1String("FIFO") || kind == QLatin1String("link to a FIFO"))
        return S_ISFIFO(st.st_mode) && info.isSymLink() == (kind != QLatin1String("FIFO"));
    if (kind == QLatin1String("socket"))
        return S_ISSOCK(st.st_mode);
    if (kind == QLatin1String("device"))
        return S_ISCHR(st.st_mode) && !info.isSymLink();
    return false;
#endif
}

// Keeps a test from hanging on a FIFO that the code under test opens for
// reading, which waits for a writer: once `patience` has passed, it opens the
// FIFO for writing and closes it again (the reader then finds it empty),
// each time a reader waits, until it is destroyed. rescued() tells the test
// that the code waited.
class FifoRescue
{
public:
    explicit FifoRescue(const QString &path, std::chrono::seconds patience = std::chrono::seconds(60))
    {
#ifdef Q_OS_WIN
        Q_UNUSED(path);
        Q_UNUSED(patience);
#else
        m_thread = std::thread([this, native = QFile::encodeName(path), patience] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, patience, [this] { return m_finished; }))
                return;
            while (!m_done.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_finished; })) {
                // Opens only while a reader waits; fails at once otherwise.
                const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    ++m_rescues;
                }
            }
        });
#endif
    }

    ~FifoRescue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool rescued() const { return m_rescues > 0; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<int> m_rescues{0};
    std::thread m_thread;
};

} // namespace nonregular
