#pragma once

#include <QByteArray>

#include <functional>
#include <stop_token>

// Sharing the machine's cores among the encodes and decodes of one process.
// Each thread that codes a file counts as one busy core while it does
// (CoreClaim); work that falls into independent pieces (the BWT blocks of a
// large package) is also taken on by helper threads, but only while cores
// are idle: with every slot of a run busy, each file is coded on its own
// thread alone, as if there were no helpers.
namespace uz::parallel {

// The cores this process may use: those it is allowed to run on.
int cores();

// Marks the constructing thread as busy on a core until destruction. A
// thread that holds one (or is inside forEach()) is not counted twice.
class CoreClaim
{
public:
    CoreClaim();
    ~CoreClaim();
    CoreClaim(const CoreClaim &) = delete;
    CoreClaim &operator=(const CoreClaim &) = delete;

private:
    bool m_counted;
};

// How many cores are counted busy now.
int busyCores();
// How many are idle now, the calling thread's counted busy.
int idleCores();

// Runs work(item, participant) for every item of 0 .. count - 1, each once,
// on the calling thread and on up to `count - 1` helper threads while cores
// are idle; `participant` (0 .. cores() - 1) tells the threads apart, for
// scratch space of their own (the caller is 0). A helper leaves when the
// cores become busy meanwhile. Once `stop` is requested no further item begins.
// Returns when every item begun has ended; an exception thrown by an item
// is thrown here, once every thread has stopped.
void forEach(int count, const std::function<void(int item, int participant)> &work, std::stop_token stop = {});

// With false, forEach() runs everything on the calling thread and
// releaseLater() frees there too: no thread is started. For measuring, and
// for a process that must start none. Any thread.
void setHelpersAllowed(bool allowed);

// Lets `bytes` go. A large buffer is freed on a thread kept for that: the
// system takes tens of milliseconds to take a quarter of a gigabyte back,
// which neither a cancel nor the next file should wait for. Any thread.
void releaseLater(QByteArray &&bytes);

// Lets `bytes` go with releaseLater() when it goes out of scope, however
// the scope is left.
class ReleaseOnExit
{
public:
    explicit ReleaseOnExit(QByteArray &bytes) : m_bytes(bytes) {}
    ~ReleaseOnExit() { releaseLater(std::move(m_bytes)); }
    ReleaseOnExit(const ReleaseOnExit &) = delete;
    ReleaseOnExit &operator=(const ReleaseOnExit &) = delete;

private:
    QByteArray &m_bytes;
};

} // namespace uz::parallel
