#include "compress/compressthread.h"

#include "compress/builtincompressor.h"
#include "compress/gamecompressor.h"
#include "gamedir/gamedir.h"
#include "uz/parallel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <chrono>
#include <set>
#include <utility>
#include <vector>

namespace {

const QEvent::Type CompletionEventType = QEvent::Type(QEvent::registerEventType());

// Workers given up while their threads still run, of every factory. Only
// the user-interface thread touches it.
int releasedRunning = 0;

// Set once the application object is going away: a given-up worker whose
// compressor ends after that keeps its thread parked instead of running the
// toolkit's thread shutdown against a half-destroyed application.
std::atomic<bool> applicationGone{false};

void noteApplicationGone()
{
    applicationGone.store(true);
}

} // namespace

// The workers of one factory that exist. Shared by the factory and its
// workers, so that it lasts while any of them does.
class WorkerSet
{
public:
    void add(TCompressThread *worker)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_live.insert(worker);
    }
    void remove(TCompressThread *worker)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_live.erase(worker);
    }

    // See ThreadWorkerFactory::release().
    static void release(TCompressThread *worker)
    {
        {
            std::lock_guard<std::mutex> lock(worker->m_mutex);
            worker->m_onTerminate = nullptr;
            if (worker->m_stage == TCompressThread::Stage::Completing)
                worker->m_stage = TCompressThread::Stage::Completed;
        }
        worker->m_stageChanged.notify_all();

        static const bool watching = [] {
            qAddPostRoutine(noteApplicationGone);
            return true;
        }();
        (void)watching;

        ++releasedRunning;
        QObject::connect(worker, &QObject::destroyed, [] { --releasedRunning; });
        // finished() is delivered on this thread once the thread has ended; the
        // destructor then waits only for the toolkit's last steps of it.
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        if (worker->isFinished())
            worker->deleteLater();
    }

    void abandonAll()
    {
        // Enough for killed compressors to be gone and for a .uz being
        // judged or copied to be done with. One stuck in the system (a
        // network drive that stopped answering) is not waited for longer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        const std::lock_guard<std::mutex> lock(m_lock);
        for (TCompressThread *worker : m_live) {
            worker->m_abandon.request_stop();
            worker->m_cancel.request_stop();
        }
        for (TCompressThread *worker : m_live) {
            std::unique_lock<std::mutex> stage(worker->m_mutex);
            worker->m_stageChanged.wait_until(stage, deadline,
                                              [worker] { return worker->m_stage != TCompressThread::Stage::Working; });
        }
    }

    // The workers whose threads are about to end: done (their completion has
    // run or was dropped), or abandoned and given up.
    std::vector<TCompressThread *> ending()
    {
        std::vector<TCompressThread *> workers;
        const std::lock_guard<std::mutex> lock(m_lock);
        for (TCompressThread *worker : m_live) {
            const std::lock_guard<std::mutex> stage(worker->m_mutex);
            if (worker->m_stage == TCompressThread::Stage::Completed
                || (worker->m_abandon.stop_requested() && !worker->m_onTerminate))
                workers.push_back(worker);
        }
        return workers;
    }

private:
    std::mutex m_lock;
    std::set<TCompressThread *> m_live; // under m_lock
};

// Carries the outcome from the worker's thread to the creating one.
class TCompressThread::CompletionEvent : public QEvent
{
public:
    CompletionEvent() : QEvent(CompletionEventType) {}
    CompressionOutcome outcome;
};

TCompressThread::TCompressThread(const CompressionJob &job, std::unique_ptr<Compressor> compressor,
                                 Completion OnTerminate, std::shared_ptr<WorkerSet> set)
    : FFileName(job.file)
    , m_job(job)
    , m_compressor(std::move(compressor))
    , m_set(std::move(set))
    , m_onTerminate(std::move(OnTerminate))
    , m_completionEvent(new CompletionEvent)
{
    m_set->add(this);
    // Everything above reaches the thread through this lock (run() takes it
    // first), whatever the toolkit's start does.
    std::lock_guard<std::mutex> lock(m_mutex);
    start();
}

TCompressThread::~TCompressThread()
{
    // Only reached once the thread has ended (see release()); the load pairs
    // with the body's last store.
    m_set->remove(this);
    wait();
    (void)m_bodyDone.load(std::memory_order_acquire);
    delete m_completionEvent; // never posted
}

void TCompressThread::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    CompressionOutcome outcome;
    {
        // This file's work keeps a core busy, whoever does it: the codec's
        // helpers take only the others.
        const uz::parallel::CoreClaim core;
        outcome = compressFile(m_job, *m_compressor, {m_cancel.get_token(), m_abandon.get_token()});
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_onTerminate) {
        m_stage = Stage::Completing;
        // Made on the creating thread: this thread only hands it over.
        CompletionEvent *event = std::exchange(m_completionEvent, nullptr);
        event->outcome = std::move(outcome);
        QCoreApplication::postEvent(this, event);
        m_stageChanged.notify_all();
        m_stageChanged.wait(lock, [this] { return m_stage == Stage::Completed; });
    }
    m_stage = Stage::Completed;
    m_stageChanged.notify_all();
    if (!m_onTerminate && applicationGone.load()) {
        // Given up and the program is ending: wait here for the end of the process.
        for (;;)
            m_stageChanged.wait(lock);
    }
    lock.unlock();
    m_bodyDone.store(true, std::memory_order_release);
}

bool TCompressThread::event(QEvent *e)
{
    if (e->type() != CompletionEventType)
        return QThread::event(e);
    Completion handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stage != Stage::Completing)
            return true; // given up meanwhile: the thread has been let go
        handler = m_onTerminate;
        m_outcome = std::move(static_cast<CompletionEvent *>(e)->outcome);
    }
    // The worker's thread goes on however the handler leaves.
    struct Finish
    {
        TCompressThread *worker;
        ~Finish() { worker->finishCompletion(); }
    } finish{this};
    if (handler)
        handler(this);
    return true;
}

void TCompressThread::finishCompletion()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stage = Stage::Completed;
    }
    m_stageChanged.notify_all();
}

bool TCompressThread::completionWaiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stage == Stage::Completing;
}

int TCompressThread::releasedStillRunning()
{
    return releasedRunning;
}

ThreadWorkerFactory::ThreadWorkerFactory() : m_set(std::make_shared<WorkerSet>()) {}

ThreadWorkerFactory::~ThreadWorkerFactory()
{
    // Nothing deletes a worker meanwhile: that happens on this thread.
    const QDeadlineTimer deadline(3000);
    for (TCompressThread *worker : m_set->ending())
        worker->wait(deadline);
}

CompressionWorker *ThreadWorkerFactory::start(const CompressionJob &job, Completion done)
{
    return startThread(job, [done = std::move(done)](TCompressThread *worker) { done(worker); });
}

TCompressThread *ThreadWorkerFactory::startThread(const CompressionJob &job, TCompressThread::Completion done)
{
    return new TCompressThread(job, makeCompressor(), std::move(done), m_set);
}

void ThreadWorkerFactory::release(CompressionWorker *worker)
{
    if (worker)
        m_set->release(static_cast<TCompressThread *>(worker));
}

void ThreadWorkerFactory::abandonAll()
{
    m_set->abandonAll();
}

QString CompressThreadFactory::compressorProblem(const QString &utDir) const
{
    return gamedir::findCompressor(utDir).reason;
}

std::unique_ptr<Compressor> CompressThreadFactory::makeCompressor() const
{
    return std::make_unique<GameCompressor>();
}

QString BuiltinCompressorFactory::compressorProblem(const QString &) const
{
    return {};
}

QString BuiltinCompressorFactory::compressorName() const
{
    return QStringLiteral("Gromble's own compressor");
}

std::unique_ptr<Compressor> BuiltinCompressorFactory::makeCompressor() const
{
    return std::make_unique<BuiltinCompressor>();
}
