#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Keeps other runs off one package while this one works on it: two cron
// jobs, or the window and gromble-cli, on one folder at once would otherwise
// check a .uz the other's compressor has just cut short, call it corrupt and
// delete it.
//
// The lock is on the package file itself, so no lock file appears in a
// folder a web server serves, and runs of two users exclude each other as
// well: on POSIX flock() on a descriptor of its own, on Windows a byte range
// far beyond the end of the file, which leaves every byte the compressor
// reads free. It is taken at once or not at all (never waited for), belongs
// to this object alone (a second lock on the same file in the same process
// is refused too), is not handed to child processes, and goes with the
// object or with the process.
class PackageLock
{
public:
    enum class State {
        Held,        // this object holds the package
        Busy,        // someone else does
        Unavailable, // no lock can be had here (no such file, no read access,
                     // a file system without locks): nobody is kept off
    };

    // Tries to lock the file at `path`; see state().
    explicit PackageLock(const QString &path);
    // Releases the lock.
    ~PackageLock();
    PackageLock(const PackageLock &) = delete;
    PackageLock &operator=(const PackageLock &) = delete;

    State state() const { return m_state; }

private:
    State m_state = State::Unavailable;
    qintptr m_handle = -1; // a descriptor, or a HANDLE; -1: none
};

} // namespace platform
