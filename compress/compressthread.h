#pragma once

#include "compress/compressionrun.h"
#include "platform/childprocess.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// Compresses one file: on a thread of its own it runs the game's compressor
// ("ucc.exe compress <file>") hidden, waits for it to end and keeps its exit
// code, then verifies the .uz and copies it to the redirect folder. With
// skipping on, a .uz that is up to date already is only checked. When the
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

    // Stores the file, the game directory (read by the thread for the
    // compressor's path) and the completion event, then starts the thread, so
    // the event is in place before the body can begin.
    TCompressThread(const QString &FileName, const QString &UTDir, Completion OnTerminate,
                    const CompressionOptions &options = {});

    // Full path of the file to compress.
    const QString FFileName;

    QString fileName() const override { return FFileName; }
    // The compressor's exit code, or -1 when it couldn't be started. Set
    // before the completion event runs.
    int exitCode() const { return FExitCode.load(std::memory_order_acquire); }
    // Set before the completion event runs, which orders it before any read there.
    CompressionOutcome outcome() const override { return m_outcome; }

    // Ends the compressor with exit code 1 while the worker waits for it;
    // before it has started and once it has ended this does nothing.
    void cancel() override { m_process.terminate(); }
    bool compressorRunning() const override { return m_process.running(); }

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

protected:
    void run() override;
    bool event(QEvent *e) override;

private:
    ~TCompressThread() override;

    void RunCompressor();
    int ExecuteAndWait(const QString &ProgramPath, const QStringList &Arguments, quint16 ShowWindow);
    void finishCompletion();

    const QString m_utDir;
    const CompressionOptions m_options;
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
};

// Makes TCompressThread workers for a run.
class CompressThreadFactory : public WorkerFactory
{
public:
    QString compressorProblem(const QString &utDir) const override;
    CompressionWorker *start(const CompressionJob &job, Completion done) override;
    void release(CompressionWorker *worker) override;
};
