#include "uz/parallel.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace uz::parallel {

namespace {

std::atomic<int> busy{0};
std::atomic<bool> helpersAllowed{true};
// Claims this thread holds: only the first counts.
thread_local int claims = 0;

// Counts one more core busy if one is idle.
bool claimIdleCore()
{
    int now = busy.load();
    while (now < cores()) {
        if (busy.compare_exchange_weak(now, now + 1))
            return true;
    }
    return false;
}

} // namespace

int cores()
{
    // The toolkit counts the processors this process may run on.
    static const int count = std::max(1, QThread::idealThreadCount());
    return count;
}

CoreClaim::CoreClaim()
    : m_counted(claims++ == 0)
{
    if (m_counted)
        busy.fetch_add(1);
}

CoreClaim::~CoreClaim()
{
    --claims;
    if (m_counted)
        busy.fetch_sub(1);
}

int busyCores()
{
    return busy.load();
}

int idleCores()
{
    if (!helpersAllowed.load())
        return 0;
    return std::max(0, cores() - busy.load() - (claims == 0 ? 1 : 0));
}

void setHelpersAllowed(bool allowed)
{
    helpersAllowed.store(allowed);
}

void forEach(int count, const std::function<void(int, int)> &work, std::stop_token stop)
{
    if (count <= 0)
        return;
    const CoreClaim caller;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;

    const auto runItems = [&](int participant, bool helper) {
        for (;;) {
            if (stop.stop_requested() || failed.load(std::memory_order_relaxed))
                return;
            // Another file began meanwhile: its thread has the core.
            if (helper && busy.load(std::memory_order_relaxed) > cores())
                return;
            const int item = next.fetch_add(1);
            if (item >= count)
                return;
            try {
                work(item, participant);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true);
                return;
            }
        }
    };

    std::vector<std::thread> helpers;
    if (helpersAllowed.load()) {
        const int wanted = std::min(count - 1, cores() - 1);
        for (int participant = 1; participant <= wanted && claimIdleCore(); ++participant) {
            try {
                helpers.emplace_back([&runItems, participant] {
                    claims = 1; // counted by claimIdleCore()
                    runItems(participant, true);
                    busy.fetch_sub(1);
                });
            } catch (const std::system_error &) {
                // No thread to be had: the ones there are do the work.
                busy.fetch_sub(1);
                break;
            }
        }
    }
    runItems(0, false);
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// The thread that frees large buffers, and what it has yet to free. Made
// once and never destroyed: the program may end while it waits.
struct Releaser
{
    std::mutex lock;
    std::condition_variable more;
    std::deque<QByteArray> queue;

    Releaser()
    {
        std::thread([this] {
            std::unique_lock<std::mutex> held(lock);
            for (;;) {
                more.wait(held, [this] { return !queue.empty(); });
                QByteArray next = std::move(queue.front());
                queue.pop_front();
                held.unlock();
                next = QByteArray();
                held.lock();
            }
        }).detach();
    }
};

} // namespace

void releaseLater(QByteArray &&bytes)
{
    // Smaller ones cost less to free than to hand over.
    constexpr qsizetype Large = qsizetype(8) << 20;
    QByteArray taken = std::move(bytes);
    bytes = QByteArray();
    if (taken.capacity() < Large || !taken.isDetached() || !helpersAllowed.load())
        return;
    static Releaser *releaser = [] {
        try {
            return new Releaser;
        } catch (const std::exception &) {
            return static_cast<Releaser *>(nullptr); // freed here then
        }
    }();
    if (!releaser)
        return;
    {
        const std::lock_guard<std::mutex> held(releaser->lock);
        releaser->queue.push_back(std::move(taken));
    }
    releaser->more.notify_one();
}

} // namespace uz::parallel
