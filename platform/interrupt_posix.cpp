// SIGINT, SIGTERM and SIGHUP through a pipe written by the handler (the one
// thing a handler may safely do) and read by the event loop.
#include "platform/interrupt.h"

#include <QSocketNotifier>
#include <QString>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// A hang-up (the terminal or the ssh session closed) ends the program as a
// termination request does.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's write end, for the handler (on whichever thread the signal
// lands); -1 while no watcher exists. Lock-free, so safe in a handler.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int)
{
    const int saved = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe drops the byte: enough are waiting to be read.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool makePipe(int fds[2])
{
    if (::pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0
            || ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
    }
    return true;
}

} // namespace

class InterruptWatcher::Backend
{
public:
    int fds[2] = {-1, -1};
    struct sigaction previous[std::size(Signals)] = {};
    bool caught[std::size(Signals)] = {};
    struct sigaction previousPipe = {};
    bool installed = false;
    std::unique_ptr<QSocketNotifier> notifier;
    QString error;

    ~Backend()
    {
        if (installed) {
            for (size_t i = 0; i < std::size(Signals); ++i) {
                if (caught[i])
                    ::sigaction(Signals[i], &previous[i], nullptr);
            }
            ::sigaction(SIGPIPE, &previousPipe, nullptr);
        }
        writeEnd = -1;
        notifier.reset();
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent), m_backend(std::make_unique<Backend>())
{
    Backend &b = *m_backend;
    if (writeEnd >= 0) {
        b.error = QStringLiteral("another watcher is active");
        return;
    }
    if (!makePipe(b.fds)) {
        b.error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    b.notifier = std::make_unique<QSocketNotifier>(b.fds[0], QSocketNotifier::Read);
    connect(b.notifier.get(), &QSocketNotifier::activated, this, &InterruptWatcher::deliver);
    writeEnd = b.fds[1];

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Whichever of them comes, the others wait until the handler is done.
    for (const int signal : Signals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i) {
        // One the program was started with ignored stays ignored: nohup
        // asks that of a hang-up, a script of Ctrl+C for what it runs in
        // the background.
        if (::sigaction(Signals[i], nullptr, &b.previous[i]) == 0 && b.previous[i].sa_handler == SIG_IGN)
            continue;
        b.caught[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
    }
    // A closed output (a pipe whose reader has gone) makes a write fail
    // instead of ending the program.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &b.previousPipe);
    b.installed = true;
}

InterruptWatcher::~InterruptWatcher() = default;

bool InterruptWatcher::isWatching() const
{
    return m_backend->installed;
}

QString InterruptWatcher::errorString() const
{
    return m_backend->error;
}

void InterruptWatcher::deliver()
{
    char bytes[64];
    ssize_t n;
    int arrived = 0;
    while ((n = ::read(m_backend->fds[0], bytes, sizeof bytes)) > 0)
        arrived += int(n);
    // Signals that arrived together are one request.
    if (arrived > 0)
        emit interrupted(++m_count);
}

} // namespace platform
