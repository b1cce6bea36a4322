#pragma once

#include "compress/compressionrun.h"
#include "compress/compressor.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

class WorkerSet;

// Compresses one file on a thread of its own: runs compressFile() with its
// compressor (the game's or Gromble's own) and hands the outcome over, by
// value, to the thread that created the worker (the user-interface thread),
// where the completion event runs while the worker's own thread waits until
// it has returned. Made and kept track of by a factory (ThreadWorkerFactory).
//
// A worker is never deleted directly: the factory's release() gives it up
// once nothing refers to it any more, and it deletes itself as soon as its
// thread has ended.
class TCompressThread : public QThread, public CompressionWorker
{
    Q_OBJECT

public:
    using Completion = std::function<void(TCompressThread *Sender)>;

    // Stores the job, the compressor and the completion event, then starts
    // the thread, so the event is in place before the body can begin.
    TCompressThread(const CompressionJob &job, std::unique_ptr<Compressor> compressor, Completion OnTerminate,
                    std::shared_ptr<WorkerSet> set);

    // Full path of the file to compress.
    const QString FFileName;

    QString fileName() const override { return FFileName; }
    // The outcome and the compressor's exit code (-1 when it couldn't be
    // started or no process did the work): on the creating thread, once the
    // completion event has begun.
    CompressionOutcome outcome() const override { return m_outcome; }
    int exitCode() const { return m_outcome.exitCode; }

    // The file is cancelled unless its .uz is in place already: the game's
    // compressor is ended with exit code 1 (or never started), Gromble's own
    // stops within milliseconds. Once the worker is done this does nothing.
    void cancel() override { m_cancel.request_stop(); }
    bool compressorRunning() const override { return m_compressor->running(); }
    qint64 progress() const override { return m_compressor->progress(); }

    // The outcome is decided and the completion waits to run.
    bool completionWaiting() const;

    // Workers given up whose threads have not ended yet, of every factory.
    // On the user-interface thread.
    static int releasedStillRunning();

protected:
    void run() override;
    bool event(QEvent *e) override;

private:
    friend class WorkerSet;
    class CompletionEvent;
    enum class Stage {
        Working,    // compressFile() is under way
        Completing, // done with the file; the completion waits to run
        Completed,  // the completion has run, or the worker was given up
    };

    ~TCompressThread() override;

    void finishCompletion();

    const CompressionJob m_job;
    const std::unique_ptr<Compressor> m_compressor;
    const std::shared_ptr<WorkerSet> m_set;
    std::stop_source m_cancel;  // a cancel, and an abandon
    std::stop_source m_abandon; // the program leaves at once
    CompressionOutcome m_outcome; // on the creating thread, from the completion on

    mutable std::mutex m_mutex;
    std::condition_variable m_stageChanged;
    Stage m_stage = Stage::Working;     // under m_mutex
    Completion m_onTerminate;           // under m_mutex
    CompletionEvent *m_completionEvent; // until posted; under m_mutex
    // Set as the thread body's last step: everything it did happened before.
    std::atomic<bool> m_bodyDone{false};
};

// Makes a run's workers, each a TCompressThread with a compressor of its
// own kind, and answers for them together: giving them up, abandoning them,
// and, as it goes, waiting for the threads of those that are done.
class ThreadWorkerFactory : public WorkerFactory
{
public:
    ThreadWorkerFactory();
    // Waits up to three seconds for the threads of the workers that are
    // done (their completion has run, or they were given up after it, or
    // abandoned), so that none is cut off in the toolkit's last steps of a
    // thread as the program ends (under Wine that left a lock of the window
    // system held, and the program's own end waited on it for ever). Workers
    // still at work (a game's compressor after the window closed) go on.
    ~ThreadWorkerFactory() override;

    CompressionWorker *start(const CompressionJob &job, Completion done) override;
    // The same with the worker's own type and completion.
    TCompressThread *startThread(const CompressionJob &job, TCompressThread::Completion done);
    // The worker's completion will not run any more (a completion that is
    // waiting is dropped and its thread goes on), and the object is deleted
    // once its thread has ended, now or later, whenever the compressor ends.
    // On the user-interface thread, once per worker.
    void release(CompressionWorker *worker) override;
    // Ends every compressor of this factory's workers now and waits a few
    // seconds at most for each worker to be done with its file: what it
    // began or changed and didn't finish is gone then (a compressor's home
    // folder, a .uz it changed, a temporary file, a copy under way). After
    // this none of them touches a file; those still running end as
    // cancelled. Any thread.
    void abandonAll() override;

protected:
    // The compressor of one file.
    virtual std::unique_ptr<Compressor> makeCompressor() const = 0;

private:
    std::shared_ptr<WorkerSet> m_set;
};

// Workers that run the game's compressor, a process per file.
class CompressThreadFactory : public ThreadWorkerFactory
{
public:
    QString compressorProblem(const QString &utDir) const override;

protected:
    std::unique_ptr<Compressor> makeCompressor() const override;
};

// Workers that compress with Gromble's own compressor: no game needed.
class BuiltinCompressorFactory : public ThreadWorkerFactory
{
public:
    QString compressorProblem(const QString &utDir) const override;
    QString compressorName() const override;

protected:
    std::unique_ptr<Compressor> makeCompressor() const override;
};
