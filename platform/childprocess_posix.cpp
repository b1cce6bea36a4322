#include "platform/childprocess.h"

#include <QScopeGuard>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

// Spawn settings for one child; released on every path.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool haveActions = false;
    bool haveAttr = false;
    bool ok = false;

    SpawnSetup()
    {
        haveActions = posix_spawn_file_actions_init(&actions) == 0;
        haveAttr = posix_spawnattr_init(&attr) == 0;
        ok = haveActions && haveAttr;
        // No input, and the output goes nowhere.
        ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0
            && posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0
            && posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // None of our other descriptors reach the child.
        ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
        // A process group of its own (as a console process group on Windows),
        // every signal at its default and none blocked, whatever this thread has.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ok = ok && posix_spawnattr_setpgroup(&attr, 0) == 0
            && posix_spawnattr_setsigmask(&attr, &none) == 0
            && posix_spawnattr_setsigdefault(&attr, &all) == 0
            && posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                                   | POSIX_SPAWN_SETSIGDEF)
                == 0;
    }
    ~SpawnSetup()
    {
        if (haveAttr)
            posix_spawnattr_destroy(&attr);
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

// This process's environment with `overrides` ("NAME=value") in place of
// the variables of their names; the pointers last as long as both do.
std::vector<char *> childEnvironment(std::vector<QByteArray> &overrides)
{
    std::vector<char *> envp;
    for (QByteArray &entry : overrides)
        envp.push_back(entry.data());
    for (char **e = environ; e && *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        const size_t nameLength = eq ? size_t(eq - *e) + 1 : std::strlen(*e);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const QByteArray &entry) {
            return size_t(entry.size()) >= nameLength && std::strncmp(entry.constData(), *e, nameLength) == 0;
        });
        if (!replaced)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    return envp;
}

// With SIGCHLD ignored the system reaps children by itself: the wait below
// fails for every one of them, and a child's number is free for another
// process while it is still held here. A program started with it ignored
// (some launchers and service managers pass that on) sets it back to the
// default before each child; nothing in this program ignores it on purpose.
void takeBackChildSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(SIGCHLD, &byDefault, nullptr);
    }
}

} // namespace

int ChildProcess::executeAndWait(const QString &program, const QStringList &arguments, int)
{
    takeBackChildSignal();

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> args;
    args.reserve(arguments.size() + 1);
    args.push_back(path);
    for (const QString &a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    if (!beginWait())
        return -1;
    const auto ending = qScopeGuard([this] { endWait(); });
    SpawnSetup setup;
    if (program.isEmpty()) {
        m_startError = QStringLiteral("no program given");
        return -1;
    }
    if (!setup.ok) {
        m_startError = QStringLiteral("the system could not prepare a new process");
        return -1;
    }
    std::vector<QByteArray> overrides;
    for (const QString &entry : std::as_const(m_environment))
        overrides.push_back(QFile::encodeName(entry));
    std::vector<char *> envp = childEnvironment(overrides);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: exactly this file, never one found on PATH.
    if (const int error =
            posix_spawn(&pid, path.constData(), &setup.actions, &setup.attr, argv.data(), envp.data())) {
        m_startError = QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pid = pid;
        // A cancel that came while it was being started ends it now.
        if (std::exchange(m_cancelRequested, false)) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            m_terminated = true;
        }
    }

    // Wait for the end without reaping, so that the number stays the child's
    // until terminate() can no longer use it.
    siginfo_t info{};
    int rc;
    do {
        rc = waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);

    bool terminated;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pid = 0;
        terminated = m_terminated;
    }

    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        if (terminated && WTERMSIG(status) == SIGKILL)
            return 1;
        m_crashed = true;
        return 128 + WTERMSIG(status);
    }
    return -1;
}

void ChildProcess::terminate()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_waited)
        return;
    if (m_pid <= 0) {
        m_cancelRequested = true;
        return;
    }
    // The child has not been reaped (m_pid is cleared first), so the number
    // is still its own, even if it has just ended, and so is the number of
    // the process group it leads. The whole group goes, so that nothing the
    // child started (a wrapper's real tool) writes its file after the cancel;
    // the child itself is named as well in case it left its group.
    const bool group = ::kill(-pid_t(m_pid), SIGKILL) == 0;
    const bool child = ::kill(pid_t(m_pid), SIGKILL) == 0;
    if (group || child)
        m_terminated = true;
}

void ChildProcess::setEnvironmentVariable(const QString &name, const QString &value)
{
    const QString prefix = name + QLatin1Char('=');
    m_environment.removeIf([&](const QString &entry) { return entry.startsWith(prefix); });
    m_environment.append(prefix + value);
}

bool ChildProcess::running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pid > 0;
}


} // namespace platform
