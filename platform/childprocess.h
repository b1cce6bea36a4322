#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace platform {

// One child program, started without a window of its own and waited for on
// the calling thread, while another thread may end it.
//
// The program gets this process's environment (with the variables set
// here) and working directory, no input, and its output goes nowhere. Each argument reaches it as exactly one
// argument, whatever blanks or quotes it holds: an argument vector on POSIX,
// a command line quoted by the Windows rules on Windows, passed whole however
// long it is.
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` (a full path, never looked up elsewhere) with
    // `arguments` and waits until it has ended. Returns its exit code, or -1
    // when it couldn't be started: on Windows also when the program's path or
    // an argument can't be written exactly in the ANSI code page (see
    // toAnsi()). `showWindow` is the Windows show mode of its console (0
    // hides it); POSIX has no console to show.
    //
    // A child ended by terminate() reports 1. On POSIX a child that died of
    // any other signal reports 128 plus the signal's number.
    int executeAndWait(const QString &program, const QStringList &arguments, int showWindow = 0);

    // Ends the child with exit code 1 while executeAndWait() is waiting for
    // it; on POSIX together with everything in the process group it leads
    // (what it started and left in it). Before the child exists it keeps the
    // next executeAndWait() from starting one (or ends it the moment it
    // exists); once a wait has returned it does nothing, so it can never
    // reach another process that took over the child's number. Any thread.
    void terminate();

    // Gives the next children `value` as the environment variable `name`
    // instead of this process's own. POSIX only: Windows children get this
    // process's environment as it is.
    void setEnvironmentVariable(const QString &name, const QString &value);

    // True while executeAndWait() holds a child it can end.
    bool running() const;

    // How the last executeAndWait() ended; read on its thread once it has
    // returned. Why the child couldn't be started (empty when it was):
    QString startError() const { return m_startError; }
    // terminate() ended it, or kept it from starting (then the result is -1).
    bool wasTerminated() const;
    // It died of a signal (POSIX) or an unhandled exception (Windows)
    // rather than exiting.
    bool crashed() const { return m_crashed; }

private:
    // The start of executeAndWait(): false (and the call over) when a
    // cancel came before it.
    bool beginWait();
    // The end of executeAndWait(), however it returns: a cancel from now on
    // has nothing to end.
    void endWait();

    mutable std::mutex m_lock;
    bool m_terminated = false; // terminate() ended this child; under m_lock
    bool m_cancelRequested = false; // terminate() came before the child existed; under m_lock
    bool m_waited = false;     // executeAndWait() has returned; under m_lock
    QString m_startError;
    bool m_crashed = false;
    QStringList m_environment; // "NAME=value" replacing this process's own
#ifdef _WIN32
    void *m_process = nullptr; // process handle; cleared under m_lock
#else
    long m_pid = 0;            // set until the child is known to have ended; under m_lock
#endif
};

// The Windows command line that hands `program` and then each of `arguments`
// to the started program unchanged, by the rules that the C runtime and
// CommandLineToArgvW use to split it.
QString windowsCommandLine(const QString &program, const QStringList &arguments);

// One argument of such a command line: unchanged when it holds no blank, tab,
// line break or quote; otherwise in quotes, with the backslashes in front of
// a quote (and in front of the closing quote) doubled and each quote escaped.
QString quoteWindowsArgument(const QString &argument);

} // namespace platform
