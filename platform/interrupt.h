#pragma once

#include <QObject>

#include <memory>

namespace platform {

// The user's request to stop a console program: Ctrl+C, a termination
// request or the end of its terminal (SIGINT, SIGTERM, SIGHUP on POSIX;
// Ctrl+C, Ctrl+Break and the console closing on Windows). The system
// delivers them at any moment and, on Windows, on a thread of its own; this
// hands each over to the thread that made the watcher, as the signal below,
// so that whatever follows may do anything.
//
// One watcher at a time. While it exists the program no longer ends of
// these requests by itself; once it is gone they act as before. On POSIX a
// request the program was started with ignored stays ignored (nohup, a job a
// script runs in the background), and a closed output (SIGPIPE) makes a
// write fail instead of ending the program. On Windows the system ends a
// program as soon as it has answered the console's closing (or some seconds
// after it was told): the answer waits until the watcher is gone, so the
// program has that long to clean up.
class InterruptWatcher : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // False when the requests couldn't be caught (then they end the program
    // as usual); errorString() says why.
    bool isWatching() const;
    QString errorString() const;

    class Backend;

signals:
    // Another request came; `count` is how many have come so far. Signals
    // that arrived together come as one.
    void interrupted(int count);

private:
    // Runs on the watcher's thread for each request that arrived.
    Q_INVOKABLE void deliver();

    std::unique_ptr<Backend> m_backend;
    int m_count = 0;
};

} // namespace platform
