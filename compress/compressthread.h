#pragma once

#include "compress/compressionrun.h"
#include "platform/childprocess.h"
#include "platform/fileaccess.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

// Compresses one file: on a thread of its own it runs the game's compressor
// ("ucc.exe compress <file>") hidden, waits for it to end and keeps its exit
// code, then verifies the .uz and copies it to the redirect folder; or it
// makes the .uz itself with Gromble's own compressor (builtin::compress()).
// With skipping on, a .uz that is up to date already is only checked. When the
// worker is done, the completion event runs on the thread that created the
// worker (the user-interface thread) while the worker's own thread waits
// until it has returned.
//
// A worker is never deleted directly: release() gives it up once nothing
// refers to it any more, and it deletes itself as soon as its thread has ended.
class TCompressThread : public QThread, public CompressionWorker
{
    Q_OBJECT

public:
    using Completion = std::function<void(TCompressThread *Sender)>;

    // Which compressor makes the .uz.
    enum class Compressor {
        Game,    // the game's, a process of its own under the game directory
        Builtin, // Gromble's own, on this thread
    };

    // Stores the file, the game directory (read by the thread for the
    // compressor's path) and the completion event, then starts the thread, so
    // the event is in place before the body can begin.
    TCompressThread(const QString &FileName, const QString &UTDir, Completion OnTerminate,
                    const CompressionOptions &options = {}, Compressor compressor = Compressor::Game);

    // Full path of the file to compress.
    const QString FFileName;

    QString fileName() const override { return FFileName; }
    // The compressor's exit code, or -1 when it couldn't be started or no
    // process did the work (Gromble's own compressor). Set before the
    // completion event runs.
    int exitCode() const { return FExitCode.load(std::memory_order_acquire); }
    // Set before the completion event runs, which orders it before any read there.
    CompressionOutcome outcome() const override { return m_outcome; }

    // The game's: ends the compressor with exit code 1 while the worker
    // waits for it; before it has started and once it has ended this does
    // nothing. Gromble's own: the file is cancelled unless its .uz is in
    // place already; the encode stops within milliseconds.
    void cancel() override
    {
        m_stop.request_stop();
        m_process.terminate();
    }
    bool compressorRunning() const override { return m_process.running() || m_encoding.load(); }

    // Gives a worker up (nullptr is ignored): its completion event will not
    // run any more (a completion that is waiting is dropped and its thread
    // goes on), and the object is deleted once its thread has ended, now or
    // later, whenever the compressor ends. Call on the user-interface thread,
    // once per worker.
    static void release(TCompressThread *worker);
    // Workers given up whose threads have not ended yet.
    static int releasedStillRunning();

    // The compressor has ended, the outcome is decided and the completion
    // waits to run.
    bool completionWaiting() const;

    // For a program about to end: waits up to `ms` milliseconds for the
    // threads of the workers that are done (their completion has run, or
    // they were given up after it) to end as well, so that none is cut off
    // in the toolkit's last steps of a thread (under Wine that left a lock
    // of the window system held, and the program's own end waited on it for
    // ever); so too for workers abandoned (abandonAll()) and given up, which
    // end on their own within moments. Other workers still at work are not
    // waited for. On the thread that made the workers.
    static void waitForEndingThreads(int ms);

    // For a program that has to end before its workers have (told to stop
    // a second time): ends every compressor now, waits a few seconds at most
    // for them to be gone and for file work under way to stop (a .uz being
    // judged, a copy into the redirect folder), then removes what they leave
    // unfinished: each compressor's home folder, and each .uz a compressor
    // changed that hasn't been judged. After this no worker touches a file;
    // those still running end as cancelled. Gromble's own compressor stops
    // and its temporary file goes. Any thread.
    static void abandonAll();

protected:
    void run() override;
    bool event(QEvent *e) override;

private:
    ~TCompressThread() override;

    void RunCompressor();
    // The game's compressor on the file, then the judgement of its .uz; false
    // when abandoned meanwhile (nothing more is done then).
    bool RunGameCompressor(std::unique_lock<std::mutex> &work);
    int ExecuteAndWait(const QString &ProgramPath, const QStringList &Arguments, quint16 ShowWindow);
    void finishCompletion();
    // abandonAll()'s part for this worker, once its file work has stopped.
    void removeLeftovers();

    const QString m_utDir;
    const CompressionOptions m_options;
    const Compressor m_compressor;
    // Set by a cancel (and abandonAll()): Gromble's own compressor stops.
    std::stop_source m_stop;
    // Gromble's own compressor is at work.
    std::atomic<bool> m_encoding{false};
    std::atomic<int> FExitCode{-1};
    CompressionOutcome m_outcome;
    // The compressor; holds the process handle while the worker waits for it.
    platform::ChildProcess m_process;

    enum class Stage { Working, Completing, Completed };
    mutable std::mutex m_mutex;
    std::condition_variable m_stageChanged;
    Stage m_stage = Stage::Working; // under m_mutex
    Completion m_onTerminate;     // under m_mutex
    QEvent *m_completionEvent;      // until posted; under m_mutex
    // Set as the thread body's last step: everything it did happened before.
    std::atomic<bool> m_bodyDone{false};

    // Held by the thread while it changes files (the up-to-date check with
    // its copy, the compressor's home, judging the .uz, the redirect copy),
    // not while the compressor runs; none of that starts once abandoned.
    std::mutex m_fileWork;
    std::stop_source m_abandoned;
    // From just before the compressor is started until the wait for it has
    // returned.
    std::atomic<bool> m_inCompressor{false};
    // What abandonAll() would have to remove: the compressor's home while it
    // exists, the .uz from the compressor's start until it is judged, the
    // temporary file of Gromble's own compressor.
    std::mutex m_leftoverLock;
    QString m_home;                                // under m_leftoverLock
    QString m_temporary;                           // under m_leftoverLock
    bool m_uzPending = false;                      // under m_leftoverLock
    std::optional<platform::FileStamp> m_uzBefore; // under m_leftoverLock
};

// Makes TCompressThread workers for a run that runs the game's compressor.
class CompressThreadFactory : public WorkerFactory
{
public:
    QString compressorProblem(const QString &utDir) const override;
    CompressionWorker *start(const CompressionJob &job, Completion done) override;
    void release(CompressionWorker *worker) override;
};

// Makes TCompressThread workers that compress with Gromble's own compressor:
// no game needed.
class BuiltinCompressorFactory : public WorkerFactory
{
public:
    QString compressorProblem(const QString &utDir) const override;
    QString compressorName() const override;
    CompressionWorker *start(const CompressionJob &job, Completion done) override;
    void release(CompressionWorker *worker) override;
};
