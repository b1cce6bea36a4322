/*
 * Takes rows of the queue through a limited number of workers, each in a numbered slot. Both ways
 * to start end in startRows(), which resets the run's state and lets dispatch() fill the slots;
 * each worker's completion frees its slot, records the result, then ends the run or dispatches
 * again. Counters and slot arrays are used without a lock, so completions must come on the thread
 * that owns the run. Row numbers are kept from start to end, so rows must not move in the queue
 * meanwhile.
 */
#include "compress/compressionrun.h"

#include "compress/queuemodel.h"
#include "compress/runlogic.h"
#include "compress/verification.h"
#include "files/temporaryfile.h"
#include "text/readable.h"

#include <exception>

CompressionRun::CompressionRun(QueueModel &queue, WorkerFactory &factory, std::function<int()> limit,
                               QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_factory(&factory)
    , m_limit(std::move(limit))
{
    // Often enough for a percentage to move, seldom enough to cost nothing.
    m_progressTick.setInterval(250);
    connect(&m_progressTick, &QTimer::timeout, this, &CompressionRun::pollProgress);
}

CompressionRun::~CompressionRun()
{
    // A slot keeps its worker after the file is done, so idle slots are released too. Slots
    // without one pass null, which release() has to accept.
    for (CompressionWorker *&worker : SlotThreads) {
        m_factory->release(worker);
        worker = nullptr;
    }
}

void CompressionRun::setWorkerFactory(WorkerFactory &factory)
{
    // Refused during a run. Otherwise the old factory takes back its own workers before the new
    // one is set.
    if (m_active || &factory == m_factory)
        return;
    for (CompressionWorker *&worker : SlotThreads) {
        m_factory->release(worker);
        worker = nullptr;
    }
    m_factory = &factory;
}

CompressionRun::StartResult CompressionRun::start(const QString &utDir, QString *why)
{
    std::vector<int> rows(size_t(m_queue.rowCount()));
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = int(k);
    return startRows(utDir, std::move(rows), why);
}

CompressionRun::StartResult CompressionRun::startFailed(const QString &utDir, QString *why)
{
    if (m_active)
        return StartResult::AlreadyActive;
    std::vector<int> rows = m_queue.failedRows();
    if (rows.empty())
        return StartResult::NothingToDo;
    return startRows(utDir, std::move(rows), why);
}

CompressionRun::StartResult CompressionRun::startRows(const QString &utDir, std::vector<int> rows,
                                                      QString *why)
{
    if (m_active)
        return StartResult::AlreadyActive;
    // Asked before anything is changed: a refused start leaves the last run's summary as it was
    // and emits nothing.
    const QString problem = m_factory->compressorProblem(utDir);
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        return StartResult::CompressorMissing;
    }

    m_utDir = utDir;
    // Set before runStarted() goes out, so a listener that calls start() again gets AlreadyActive.
    m_active = true;
    m_handingOut = true;
    AbortRequested = false;
    RunningCount = 0;
    FinishedCount = 0;
    m_summary = {};
    m_summary.compressor = m_factory->compressorName();
    m_clock.start();
    m_slotDone.fill(-1);
    m_progressTick.start();
    emit runStarted();
    m_queue.clearResults(rows);
    m_rows = std::move(rows);
    m_rowCount = int(m_rows.size());
    m_nextRow = 0;
    m_leftovers = std::make_shared<files::LeftoverSweep>();
    // Whichever rows this run compresses, a name in the redirect folder is
    // had by a queued package lying in that folder itself (the .uz there is
    // its own), else by the first row in the queue with it. Packages lying
    // there unqueued are the workers' to find.
    m_redirectTaken.clear();
    if (!m_options.redirectDir.isEmpty()) {
        QHash<QString, int> owner;
        // Goes from the last row to the first because insert() replaces: of rows 2 and 5 with the
        // same key, row 2 is left as the owner.
        for (int row = m_queue.rowCount() - 1; row >= 0; --row)
            owner.insert(runlogic::redirectKey(m_queue.caption(row)), row);
        // A second pass, so that a package lying in the redirect folder overrules an earlier row
        // from elsewhere.
        for (int row = m_queue.rowCount() - 1; row >= 0; --row) {
            if (runlogic::liesIn(m_queue.caption(row), m_options.redirectDir))
                owner.insert(runlogic::redirectKey(m_queue.caption(row)), row);
        }
        for (const int row : m_rows) {
            // The first pass entered every row's key, so a value is always found here.
            const int first = owner.value(runlogic::redirectKey(m_queue.caption(row)));
            if (first == row)
                continue;
            const QString ownerPath = m_queue.caption(first);
            m_redirectTaken.insert(
                row, runlogic::liesIn(ownerPath, m_options.redirectDir)
                         ? verification::belongsToNote(verification::uzPathOf(runlogic::fileNameOf(ownerPath)),
                                                       ownerPath)
                         : QStringLiteral("not copied to the redirect folder: %1 has the same name").arg(ownerPath));
        }
    }
    dispatch();
    return StartResult::Started;
}

void CompressionRun::dispatch()
{
    while (m_handingOut && m_nextRow < m_rowCount) {
        // The limit is asked anew for each file: a lowered one stops no running worker, it only
        // holds back the next.
        if (AbortRequested || !runlogic::mayStartAnother(m_limit(), RunningCount))
            return;
        startWorker(m_rows[size_t(m_nextRow++)]);
    }
    m_handingOut = false;
}

void CompressionRun::startWorker(int row)
{
    // The limit is at most nine and equals the busy slots: one is free.
    const int slot = runlogic::lowestFreeSlot(m_slotBusy);
    const QString file = m_queue.caption(row);
    m_slotBusy[slot] = true;
    SlotFiles[slot] = file;
    // Only the order of these numbers matters, so they go on from run to run.
    m_slotStart[size_t(slot)] = m_started++;
    m_slotDone[size_t(slot)] = -1;
    emit slotTaken(slot, file);
    // The slot's previous worker has had its completion; nothing reaches it now.
    m_factory->release(SlotThreads[slot]);
    CompressionJob job{file, m_utDir, m_options, m_leftovers};
    // The worker then makes the .uz without copying it; recordResult() adds the reason kept in
    // m_redirectTaken.
    if (m_redirectTaken.contains(row))
        job.options.redirectDir.clear();
    // The completion must not come from inside start(): the worker is stored and counted only
    // after it returns.
    SlotThreads[slot] = m_factory->start(job, [this](CompressionWorker *worker) {
        CompressThreadTerminate(worker);
    });
    ++RunningCount;
}

void CompressionRun::cancelSlot(int slot)
{
    // Only a request: the slot stays busy until the worker's completion arrives.
    if (CompressionWorker *worker = SlotThreads[slot])
        worker->cancel();
}

void CompressionRun::abortAll()
{
    // Set before the cancels, so that no completion they bring starts another file. The last
    // completion ends the run, not this call.
    AbortRequested = true;
    for (int k = 0; k < SlotCount; ++k) {
        if (m_slotBusy[k])
            cancelSlot(k);
    }
}

void CompressionRun::stopHandingOut()
{
    if (!m_active)
        return;
    // The running files are left to finish, but the run still ends as aborted and its unstarted
    // rows as failed.
    m_handingOut = false;
    AbortRequested = true;
}

void CompressionRun::recordResult(int row, CompressionOutcome outcome)
{
    // Nothing here may keep the run from ending: a row that can't be written
    // (no memory left) stays as it is.
    try {
        // An outcome without a .uz keeps its own note: there was nothing to copy.
        if (outcome.hasUz() && m_redirectTaken.contains(row)) {
            outcome.notCopied = true;
            const QString note = m_redirectTaken.value(row);
            outcome.note = outcome.note.isEmpty() ? note : outcome.note + QLatin1Char('\n') + note;
        }
        // The totals go by the size the row shows once it has the outcome:
        // the one compressed, if the package changed since it was queued.
        m_queue.setOutcome(row, outcome);
        m_summary.add(outcome, m_queue.sizeBefore(row));
        emit fileFinished(m_queue.caption(row), outcome);
    } catch (const std::exception &) {
    }
}

void CompressionRun::CompressThreadTerminate(CompressionWorker *Sender)
{
    // The counts change before anything that could fail, since the end of the run depends on them.
    --RunningCount;
    ++FinishedCount;
    if (m_rowCount > 0)
        emit progressed(readable::roundedPercent(FinishedCount, m_rowCount));

    if (Sender) {
        const QString file = Sender->fileName();
        for (int k = 0; k < SlotCount; ++k) {
            // Slots are found by file name. The worker stays in SlotThreads, as its outcome is
            // still read below.
            if (m_slotBusy[k] && SlotFiles[k] == file) {
                m_slotBusy[k] = false;
                m_slotDone[size_t(k)] = -1;
                emit slotFreed(k);
            }
        }
        const int row = m_queue.findCaption(file);
        // A file no longer in the queue has no row to write to, yet it has been counted as
        // finished.
        if (row >= 0)
            recordResult(row, Sender->outcome());
    }
    m_summary.elapsedMs = m_clock.elapsed();

    // An abort with 4 of 10 files finished and 3 running waits for those 3; then 7 are finished
    // and rows 7 to 9 of the list are marked failed.
    if (RunningCount == 0 && (FinishedCount == m_rowCount || AbortRequested)) {
        // Rows an abort kept from starting are as much to do again as the
        // cancelled ones.
        for (int k = m_nextRow; k < m_rowCount; ++k)
            m_queue.setResult(m_rows[size_t(k)], QueueModel::Result::Failed);
        // Cleared before runEnded(), so a listener may start the next run from it; the return
        // keeps this call from touching that run.
        m_active = false;
        m_handingOut = false;
        m_progressTick.stop();
        emit runEnded(AbortRequested);
        return;
    }
    dispatch();
}

void CompressionRun::pollProgress()
{
    for (int k = 0; k < SlotCount; ++k) {
        if (!m_slotBusy[k] || !SlotThreads[k])
            continue;
        const qint64 done = SlotThreads[k]->progress();
        // An unchanged figure doesn't touch the queue.
        if (done == m_slotDone[size_t(k)])
            continue;
        m_slotDone[size_t(k)] = done;
        const int row = m_queue.findCaption(SlotFiles[k]);
        if (row >= 0)
            m_queue.setProgress(row, done);
    }
}

qint64 CompressionRun::runningBytes() const
{
    qint64 bytes = 0;
    for (int k = 0; k < SlotCount; ++k) {
        // Adds up what the last poll saw; -1, not known, is left out. A freed slot goes back to
        // -1, so a finished file's bytes aren't counted here any more.
        if (m_slotBusy[k] && m_slotDone[size_t(k)] > 0)
            bytes += m_slotDone[size_t(k)];
    }
    return bytes;
}

int CompressionRun::longestRunningSlot() const
{
    int longest = -1;
    for (int k = 0; k < SlotCount; ++k) {
        // The lowest start number is the oldest: slots started as 7, 5 and 6 give slot 1. With no
        // slot busy the result is -1.
        if (m_slotBusy[k] && (longest < 0 || m_slotStart[size_t(k)] < m_slotStart[size_t(longest)]))
            longest = k;
    }
    return longest;
}
