// The console's control events: Windows calls the handler on a thread of
// its own, which hands each over to the watcher's thread as a queued call.
#include "platform/interrupt.h"

#include <QMetaObject>
#include <QString>

#include <mutex>

#include <windows.h>

namespace platform {

namespace {

std::mutex watcherLock;
InterruptWatcher *watcher = nullptr; // under watcherLock

// Set once the watcher is gone, the program's clean-up done. Never closed: a
// handler may still be waiting on it when the watcher goes.
HANDLE watcherGone()
{
    static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        {
            const std::lock_guard lock(watcherLock);
            if (!watcher)
                return FALSE;
            QMetaObject::invokeMethod(watcher, "deliver", Qt::QueuedConnection);
        }
        // The console is closing: the system ends the process as soon as
        // this returns (or after some seconds of its own), so this holds it
        // until the program has cleaned up.
        if (type == CTRL_CLOSE_EVENT && watcherGone())
            WaitForSingleObject(watcherGone(), INFINITE);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

class InterruptWatcher::Backend
{
public:
    bool installed = false;
    QString error;
};

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent), m_backend(std::make_unique<Backend>())
{
    {
        const std::lock_guard lock(watcherLock);
        if (watcher) {
            m_backend->error = QStringLiteral("another watcher is active");
            return;
        }
        watcher = this;
    }
    if (watcherGone())
        ResetEvent(watcherGone());
    if (!SetConsoleCtrlHandler(onControl, TRUE)) {
        m_backend->error = QStringLiteral("SetConsoleCtrlHandler failed (error %1)").arg(GetLastError());
        const std::lock_guard lock(watcherLock);
        watcher = nullptr;
        return;
    }
    m_backend->installed = true;
}

InterruptWatcher::~InterruptWatcher()
{
    if (!m_backend->installed)
        return;
    SetConsoleCtrlHandler(onControl, FALSE);
    // A handler running now has posted its call already or will find no
    // watcher; a posted call dies with this object.
    {
        const std::lock_guard lock(watcherLock);
        watcher = nullptr;
    }
    if (watcherGone())
        SetEvent(watcherGone());
}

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
    emit interrupted(++m_count);
}

} // namespace platform
