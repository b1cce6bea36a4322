#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace platform {

// The mark of a file that its writer is still at: held by whoever creates
// a temporary file, for as long as the file is its own, so that a later run
// cleaning up after runs that were stopped (killed, out of memory, the
// machine gone down) leaves it alone. A lock on the file itself, taken at
// once or not at all: on POSIX flock() on a descriptor of its own, on
// Windows a byte range far beyond the end of the file. It belongs to this
// object alone (a second claim in the same process is refused too), is not
// handed to child processes, and goes with the object or with the process,
// however that ends.
class FileClaim
{
public:
    // Claims the file at `path`; see held().
    explicit FileClaim(const QString &path);
    ~FileClaim();
    FileClaim(const FileClaim &) = delete;
    FileClaim &operator=(const FileClaim &) = delete;

    // False where no lock can be had (no such file, a file system without
    // locks): then only the file's age keeps it from a cleaner.
    bool held() const { return m_handle != -1; }
    // Gives the claim up before the object goes: before the file is renamed
    // into another's place (a claim on Windows would hold that up).
    void release();

private:
    qintptr m_handle = -1; // a descriptor, or a HANDLE; -1: none
};

// Deletes the file at `path` when its writer is gone: it is a regular file
// (not a link, which is never followed; not a folder, a FIFO or a device),
// not written for at least `age`, and nobody holds a FileClaim on it (this
// takes one itself for the deletion, so none can come meanwhile). On
// Windows a file its writer still has open can't be deleted either. True
// when it was deleted.
bool removeAbandoned(const QString &path, std::chrono::seconds age);

} // namespace platform
