#pragma once

#include <QObject>

#include <memory>

namespace platform {

// The user's request to stop a console program: Ctrl+C or a termination
// request (SIGINT, SIGTERM on POSIX; the console's control events on
// Windows). The system delivers them at any moment and, on Windows, on a
// thread of its own; this hands each over to the thread that made the
// watcher, as the signal below, so that whatever follows may do anything.
//
// One watcher at a time. While it exists the program no longer ends of
// these requests by itself; once it is gone they act as before.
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
    // Another request came; `count` is how many have come so far.
    void interrupted(int count);

private:
    // Runs on the watcher's thread for each request that arrived.
    Q_INVOKABLE void deliver();

    std::unique_ptr<Backend> m_backend;
    int m_count = 0;
};

} // namespace platform
