#include "compress/compressthread.h"

#include "compress/builtincompressor.h"
#include "compress/verification.h"
#include "gamedir/gamedir.h"
#include "platform/fileaccess.h"
#include "platform/packagelock.h"
#include "uz/parallel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QEvent::Type CompletionEvent = QEvent::Type(QEvent::registerEventType());

// Workers given up while their threads still run. Only the user-interface
// thread touches this; it is never destroyed, so a worker still running when
// the program ends is simply left to the end of the process.
QSet<TCompressThread *> &released()
{
    static auto *set = new QSet<TCompressThread *>;
    return *set;
}

// Set once the application object is going away: a given-up worker whose
// compressor ends after that keeps its thread parked instead of running the
// toolkit's thread shutdown against a half-destroyed application.
std::atomic<bool> applicationGone{false};

void noteApplicationGone()
{
    applicationGone.store(true);
}

// Every worker that exists, for abandonAll().
std::mutex &liveLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

std::set<TCompressThread *> &live()
{
    static auto *set = new std::set<TCompressThread *>;
    return *set;
}

} // namespace

TCompressThread::TCompressThread(const QString &FileName, const QString &UTDir,
                                 Completion OnTerminate, const CompressionOptions &options, Compressor compressor)
    : FFileName(FileName)
    , m_utDir(UTDir)
    , m_options(options)
    , m_compressor(compressor)
    , m_onTerminate(std::move(OnTerminate))
    , m_completionEvent(new QEvent(CompletionEvent))
{
    {
        const std::lock_guard<std::mutex> lock(liveLock());
        live().insert(this);
    }
    // Everything above reaches the thread through this lock (run() takes it
    // first), whatever the toolkit's start does.
    std::lock_guard<std::mutex> lock(m_mutex);
    start();
}

TCompressThread::~TCompressThread()
{
    // Only reached once the thread has ended (see release()); the load pairs
    // with the body's last store.
    {
        const std::lock_guard<std::mutex> lock(liveLock());
        live().erase(this);
    }
    wait();
    (void)m_bodyDone.load(std::memory_order_acquire);
    delete m_completionEvent; // never posted
}

void TCompressThread::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    {
        // This file's work keeps a core busy, whoever does it: the codec's
        // helpers take only the others.
        const uz::parallel::CoreClaim core;
        RunCompressor();
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_onTerminate) {
        m_stage = Stage::Completing;
        // Made on the creating thread: this thread only hands it over.
        QCoreApplication::postEvent(this, std::exchange(m_completionEvent, nullptr));
        m_stageChanged.wait(lock, [this] { return m_stage == Stage::Completed; });
    }
    m_stage = Stage::Completed;
    if (!m_onTerminate && applicationGone.load()) {
        // Given up and the program is ending: wait here for the end of the process.
        for (;;)
            m_stageChanged.wait(lock);
    }
    lock.unlock();
    m_bodyDone.store(true, std::memory_order_release);
}

void TCompressThread::RunCompressor()
{
    // A FIFO, a socket, a device or a folder where the package, its .uz or
    // its copy should be: reading it or the compressor writing into it could
    // wait for ever, and a cancel would delete it. Looked at, never opened;
    // looked at again once the lock (which opens the package) is there, in
    // case one took the package's place meanwhile.
    const auto notAFile = [this] { return verification::notAFile(FFileName, m_options.redirectDir); };
    if (auto refused = notAFile()) {
        m_outcome = *refused;
        return;
    }
    // Another run (a second window, gromble-cli from cron) works on this
    // package: its compressor may be writing the .uz right now, so this one
    // looks at nothing. Held until the copy to the redirect folder is done.
    const platform::PackageLock packageLock(FFileName);
    if (packageLock.state() == platform::PackageLock::State::Busy) {
        m_outcome = verification::busyInAnotherRun();
        return;
    }
    if (auto refused = notAFile()) {
        m_outcome = *refused;
        return;
    }
    const QFileInfo package(FFileName);
    if (package.isFile() && package.size() == 0) {
        m_outcome = verification::emptyPackage();
        return;
    }
    // Abandoned, the worker leaves its files to abandonAll() and stops.
    std::unique_lock<std::mutex> work(m_fileWork);
    if (m_abandoned.stop_requested()) {
        m_outcome = verification::cancelled();
        return;
    }
    // Gromble's own compressor stops at a cancel too; the game's is ended
    // only once it runs.
    const bool builtin = m_compressor == Compressor::Builtin;
    if (m_options.skipUpToDate) {
        if (auto current = verification::upToDate(FFileName, m_options.redirectDir, builtin ? m_stop.get_token() : m_abandoned.get_token())) {
            m_outcome = *current;
            return;
        }
    }
    if (builtin) {
        m_encoding.store(true);
        m_outcome = builtin::compress(FFileName, m_options.newFormat ? uz::Signature::S5678 : uz::Signature::S1234,
                                      m_stop.get_token(), [this](const QString &path) {
                                          const std::lock_guard<std::mutex> lock(m_leftoverLock);
                                          m_temporary = path;
                                      });
        m_encoding.store(false);
        if (m_abandoned.stop_requested()) {
            m_outcome = verification::cancelled();
            return;
        }
    } else if (!RunGameCompressor(work)) {
        return;
    }
    if (m_outcome.hasUz() && !m_options.redirectDir.isEmpty())
        verification::copyToRedirect(m_outcome, FFileName, m_options.redirectDir, m_abandoned.get_token());
}

bool TCompressThread::RunGameCompressor(std::unique_lock<std::mutex> &work)
{
    const QString uzPath = verification::uzPathOf(FFileName);
    CompressorEnd end;
    const gamedir::Compressor compressor = gamedir::findCompressor(m_utDir);
    if (!compressor.found()) {
        end.started = false;
        end.startError = compressor.reason;
        end.exitCode = -1;
    } else {
#ifndef Q_OS_WIN
        // The game's Linux compressor rewrites its settings under ~/.utpg as it
        // starts and ends; several at once in one home read each other's
        // half-written files and fail ("Commandlet compress not found") or
        // crash. Each native one gets a home of its own, gone afterwards (one
        // run through Wine keeps the user's: Wine's own setup lives there).
        std::optional<QTemporaryDir> home;
        if (compressor.leadingArguments.isEmpty()) {
            home.emplace(QDir::temp().filePath(QStringLiteral("gromble-ucc-XXXXXX")));
            if (home->isValid()) {
                m_process.setEnvironmentVariable(QStringLiteral("HOME"), home->path());
                const std::lock_guard<std::mutex> lock(m_leftoverLock);
                m_home = home->path();
            }
        }
#endif
        // What a cancel may delete is what the compressor changed from here on.
        end.uzBefore = platform::stampFile(uzPath);
        {
            const std::lock_guard<std::mutex> lock(m_leftoverLock);
            m_uzBefore = end.uzBefore;
            m_uzPending = true;
        }
        m_inCompressor.store(true);
        work.unlock();
        end.exitCode = ExecuteAndWait(compressor.program,
                                      compressor.compressArguments(FFileName, m_options.newFormat), 0);
        m_inCompressor.store(false);
        end.startError = m_process.startError();
        end.started = end.startError.isEmpty();
        end.cancelled = m_process.wasTerminated();
        end.crashed = m_process.crashed();
        work.lock();
        FExitCode.store(end.exitCode, std::memory_order_release);
        if (m_abandoned.stop_requested()) {
            m_outcome = verification::cancelled();
            return false;
        }
#ifndef Q_OS_WIN
        home.reset();
        const std::lock_guard<std::mutex> lock(m_leftoverLock);
        m_home.clear();
#endif
    }
    FExitCode.store(end.exitCode, std::memory_order_release);
    m_outcome = m_options.verify ? verification::judge(FFileName, end)
                                 : verification::judgeByExitCode(FFileName, end);
    {
        const std::lock_guard<std::mutex> lock(m_leftoverLock);
        m_uzPending = false;
    }
    return true;
}

void TCompressThread::abandonAll()
{
    using Clock = std::chrono::steady_clock;
    // Enough for killed compressors to be gone and for a .uz being judged or
    // copied to be done with. One stuck in the system (a network drive that
    // stopped answering) is not waited for any longer.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    const std::lock_guard<std::mutex> lock(liveLock());
    for (TCompressThread *worker : live()) {
        worker->m_abandoned.request_stop();
        worker->cancel();
    }
    for (TCompressThread *worker : live()) {
        // A compressor being started is ended the moment it exists.
        while (worker->m_inCompressor.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::unique_lock<std::mutex> work(worker->m_fileWork, std::defer_lock);
        while (!work.try_lock() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        worker->removeLeftovers();
    }
}

void TCompressThread::removeLeftovers()
{
    QString home;
    QString temporary;
    bool uzPending;
    std::optional<platform::FileStamp> uzBefore;
    {
        const std::lock_guard<std::mutex> lock(m_leftoverLock);
        home = std::exchange(m_home, QString());
        temporary = std::exchange(m_temporary, QString());
        uzPending = std::exchange(m_uzPending, false);
        uzBefore = m_uzBefore;
    }
    if (!home.isEmpty())
        QDir(home).removeRecursively();
    if (!temporary.isEmpty())
        platform::deleteFile(temporary);
    if (uzPending)
        verification::removeIfChanged(FFileName, uzBefore);
}

int TCompressThread::ExecuteAndWait(const QString &ProgramPath, const QStringList &Arguments,
                                    quint16 ShowWindow)
{
    return m_process.executeAndWait(ProgramPath, Arguments, ShowWindow);
}

bool TCompressThread::event(QEvent *e)
{
    if (e->type() != CompletionEvent)
        return QThread::event(e);
    Completion handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stage != Stage::Completing)
            return true; // given up meanwhile: the thread has been let go
        handler = m_onTerminate;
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

void TCompressThread::release(TCompressThread *worker)
{
    if (!worker)
        return;
    {
        std::lock_guard<std::mutex> lock(worker->m_mutex);
        worker->m_onTerminate = nullptr;
        if (worker->m_stage == Stage::Completing)
            worker->m_stage = Stage::Completed;
    }
    worker->m_stageChanged.notify_all();

    static const bool watching = [] {
        qAddPostRoutine(noteApplicationGone);
        return true;
    }();
    (void)watching;

    released().insert(worker);
    connect(worker, &QObject::destroyed, [worker] { released().remove(worker); });
    // finished() is delivered on this thread once the thread has ended; the
    // destructor then waits only for the toolkit's last steps of it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished())
        worker->deleteLater();
}

bool TCompressThread::completionWaiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stage == Stage::Completing;
}

void TCompressThread::waitForEndingThreads(int ms)
{
    std::vector<TCompressThread *> ending;
    {
        const std::lock_guard<std::mutex> lock(liveLock());
        for (TCompressThread *worker : live()) {
            const std::lock_guard<std::mutex> stage(worker->m_mutex);
            // Abandoned and given up, Gromble's own compressor has stopped
            // or is about to, and nothing holds its thread back.
            if (worker->m_stage == Stage::Completed || (worker->m_abandoned.stop_requested() && !worker->m_onTerminate))
                ending.push_back(worker);
        }
    }
    // Nothing deletes a worker meanwhile: that happens on this thread.
    const QDeadlineTimer deadline(ms);
    for (TCompressThread *worker : ending)
        worker->wait(deadline);
}

int TCompressThread::releasedStillRunning()
{
    return int(released().size());
}

QString CompressThreadFactory::compressorProblem(const QString &utDir) const
{
    return gamedir::findCompressor(utDir).reason;
}

CompressionWorker *CompressThreadFactory::start(const CompressionJob &job, Completion done)
{
    return new TCompressThread(
        job.file, job.utDir, [done = std::move(done)](TCompressThread *worker) { done(worker); },
        job.options);
}

void CompressThreadFactory::release(CompressionWorker *worker)
{
    TCompressThread::release(static_cast<TCompressThread *>(worker));
}

QString BuiltinCompressorFactory::compressorProblem(const QString &) const
{
    return {};
}

QString BuiltinCompressorFactory::compressorName() const
{
    return QStringLiteral("Gromble's own compressor");
}

CompressionWorker *BuiltinCompressorFactory::start(const CompressionJob &job, Completion done)
{
    return new TCompressThread(
        job.file, job.utDir, [done = std::move(done)](TCompressThread *worker) { done(worker); }, job.options,
        TCompressThread::Compressor::Builtin);
}

void BuiltinCompressorFactory::release(CompressionWorker *worker)
{
    TCompressThread::release(static_cast<TCompressThread *>(worker));
}
