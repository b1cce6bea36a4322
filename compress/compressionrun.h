#pragma once

#include "compress/outcome.h"
#include "compress/runlogic.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QueueModel;

// One file's compression on a thread of its own, as the run sees it.
class CompressionWorker
{
public:
    // Full path of the file it compresses.
    virtual QString fileName() const = 0;
    // What became of the file, its .uz verified; valid once the worker's
    // completion has been called.
    virtual CompressionOutcome outcome() const = 0;
    // Ends the compressor; before it has started and once it has ended this
    // does nothing.
    virtual void cancel() = 0;
    // True while there is a compressor that cancel() would end.
    virtual bool compressorRunning() const = 0;
    // How many bytes of the file are done so far; -1 when that isn't told.
    virtual qint64 progress() const { return -1; }

protected:
    ~CompressionWorker() = default;
};

// Makes the run's workers: the real ones run the game's compressor, the
// tests' ones finish when the test says.
class WorkerFactory
{
public:
    using Completion = std::function<void(CompressionWorker *worker)>;

    virtual ~WorkerFactory() = default;

    // Why the game in `utDir` has no compressor these workers can run; empty
    // when it has one (or they need none).
    virtual QString compressorProblem(const QString &utDir) const = 0;

    // How a run's totals name the compressor; empty for the game's.
    virtual QString compressorName() const { return {}; }

    // Starts on `job`. `done` runs once, on the calling thread, after the
    // worker has ended; never from inside start().
    virtual CompressionWorker *start(const CompressionJob &job, Completion done) = 0;

    // Gives a worker up (nullptr is ignored): its completion won't run any
    // more and the worker goes away once it has ended.
    virtual void release(CompressionWorker *worker) = 0;

    // For a program that has to leave before its workers have ended: stops
    // every worker this factory made, at once, and removes what they began
    // and didn't finish; after this none of them touches a file. Any thread.
    virtual void abandonAll() {}
};

// A compression run over the rows of a queue: hands them out in row order
// to workers, at most as many at a time as the limit allows, each in the
// lowest free of nine slots, and writes each file's result into its row.
// The next row is handed out when a worker ends, when the limit is raised
// and at the start; nothing here waits.
//
// It tells the window what to show through its signals; it never touches
// a widget.
class CompressionRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int SlotCount = runlogic::SlotCount;

    // `limit` is read every time the run decides whether another worker may
    // start, so a change takes effect at once.
    CompressionRun(QueueModel &queue, WorkerFactory &factory, std::function<int()> limit,
                   QObject *parent = nullptr);
    // Gives up every worker it holds: running compressors finish on their
    // own, and nothing reaches the run or the queue any more. Emits nothing.
    ~CompressionRun() override;

    // How the workers go about each file; read at the start of a run.
    void setOptions(const CompressionOptions &options) { m_options = options; }
    // Where the next run's workers come from (the game's compressor or
    // Gromble's own); while no run is active. The workers kept in the slots
    // are given back to the factory they came from.
    void setWorkerFactory(WorkerFactory &factory);
    WorkerFactory &workerFactory() const { return *m_factory; }
    const CompressionOptions &options() const { return m_options; }

    enum class StartResult { Started, CompressorMissing, AlreadyActive, NothingToDo };

    // Begins a run over every queued row with the game in `utDir`. Without
    // the game's compressor nothing changes at all, and `why` (if given)
    // says what is wrong.
    StartResult start(const QString &utDir, QString *why = nullptr);
    // The same over the rows whose last result was a failure, a cancel or a
    // copy that didn't happen, or that an abort kept from starting;
    // NothingToDo when there are none.
    StartResult startFailed(const QString &utDir, QString *why = nullptr);

    // Cancels the worker of slot `slot` (0 to 8), if it has one.
    void cancelSlot(int slot);
    // Hands out no further row and cancels every busy slot; the run ends,
    // "aborted", when the last of them has ended.
    void abortAll();
    // Hands out what the limit allows now (call when it may have risen).
    void dispatch();
    // Hands out no further row, for good: the window is going. Running
    // compressors go on and their results still arrive; the run ends,
    // "aborted", with the last of them.
    void stopHandingOut();

    // From a successful start to the end of the run.
    bool isActive() const { return m_active; }
    int runningCount() const { return RunningCount; }
    int finishedCount() const { return FinishedCount; }
    bool abortRequested() const { return AbortRequested; }
    bool isSlotBusy(int slot) const { return m_slotBusy[slot]; }
    // The file and the worker last given to a slot; kept after the worker
    // has ended.
    const QString &slotFile(int slot) const { return SlotFiles[slot]; }
    CompressionWorker *slotWorker(int slot) const { return SlotThreads[slot]; }
    // The totals of the current or last run.
    const runlogic::RunSummary &summary() const { return m_summary; }

    // Asks the running workers how far they are and writes it into their
    // rows (QueueModel::setProgress()); a few times a second while a run is
    // active, on its own. Only this thread reads a worker's count: the
    // worker's thread only stores it.
    void pollProgress();
    // The bytes the running files have done, as last polled.
    qint64 runningBytes() const;
    // The busy slot whose file has run longest, -1 when none is busy.
    int longestRunningSlot() const;

    // The completion of a worker: counts it, frees its slot, writes its
    // file's result into the queue, hands out the next row and ends the run
    // after the last one.
    void CompressThreadTerminate(CompressionWorker *Sender);

signals:
    void runStarted();
    // `slot` (0 to 8) now compresses `file`.
    void slotTaken(int slot, const QString &file);
    void slotFreed(int slot);
    // Finished files as a whole-number percentage of the run's rows.
    void progressed(qint64 percent);
    // A file's result has been written into its row.
    void fileFinished(const QString &file, const CompressionOutcome &outcome);
    void runEnded(bool aborted);

private:
    StartResult startRows(const QString &utDir, std::vector<int> rows, QString *why);
    void startWorker(int row);
    void recordResult(int row, CompressionOutcome outcome);

    QueueModel &m_queue;
    WorkerFactory *m_factory;
    std::function<int()> m_limit;

    QString m_utDir;
    CompressionOptions m_options;
    bool m_active = false;
    bool m_handingOut = false;
    // The rows of this run, ascending: the queue is locked meanwhile.
    std::vector<int> m_rows;
    int m_rowCount = 0;
    int m_nextRow = 0; // into m_rows
    // Rows whose .uz would take the name in the redirect folder of another
    // row: they keep out of it, and the note says whose name it is.
    QHash<int, QString> m_redirectTaken;

    runlogic::RunSummary m_summary;
    QElapsedTimer m_clock;
    // The folders this run has rid of stopped runs' leftovers, for its jobs.
    std::shared_ptr<files::LeftoverSweep> m_leftovers;

    int RunningCount = 0;
    int FinishedCount = 0;
    bool AbortRequested = false;
    std::array<bool, SlotCount> m_slotBusy{};
    std::array<QString, SlotCount> SlotFiles;
    std::array<CompressionWorker *, SlotCount> SlotThreads{};
    // Per slot: when its file started (in files handed out) and how far it was.
    std::array<qint64, SlotCount> m_slotStart{};
    std::array<qint64, SlotCount> m_slotDone{};
    qint64 m_started = 0;
    QTimer m_progressTick;
};
