#include "compress/compressionrun.h"

#include "compress/queuemodel.h"
#include "compress/runlogic.h"

#include <exception>

CompressionRun::CompressionRun(QueueModel &queue, WorkerFactory &factory, std::function<int()> limit,
                               QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_factory(factory)
    , m_limit(std::move(limit))
{
}

CompressionRun::~CompressionRun()
{
    for (CompressionWorker *&worker : SlotThreads) {
        m_factory.release(worker);
        worker = nullptr;
    }
}

CompressionRun::StartResult CompressionRun::start(const QString &utDir, QString *why)
{
    if (m_active)
        return StartResult::AlreadyActive;
    const QString problem = m_factory.compressorProblem(utDir);
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        return StartResult::CompressorMissing;
    }

    m_utDir = utDir;
    m_active = true;
    m_handingOut = true;
    AbortRequested = false;
    RunningCount = 0;
    FinishedCount = 0;
    m_summary = {};
    m_clock.start();
    emit runStarted();
    m_queue.clearResults();
    m_rowCount = m_queue.rowCount();
    m_nextRow = 0;
    dispatch();
    return StartResult::Started;
}

void CompressionRun::dispatch()
{
    while (m_handingOut && m_nextRow < m_rowCount) {
        if (AbortRequested || !runlogic::mayStartAnother(m_limit(), RunningCount))
            return;
        startWorker(m_nextRow++);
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
    emit slotTaken(slot, file);
    // The slot's previous worker has had its completion; nothing reaches it now.
    m_factory.release(SlotThreads[slot]);
    SlotThreads[slot] = m_factory.start(file, m_utDir, [this](CompressionWorker *worker) {
        CompressThreadTerminate(worker);
    });
    ++RunningCount;
}

void CompressionRun::cancelSlot(int slot)
{
    if (CompressionWorker *worker = SlotThreads[slot])
        worker->cancel();
}

void CompressionRun::abortAll()
{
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
    m_handingOut = false;
    AbortRequested = true;
}

void CompressionRun::recordResult(int row, const CompressionOutcome &outcome)
{
    // Nothing here may keep the run from ending: a row that can't be written
    // (no memory left) stays as it is.
    try {
        const QString before = m_queue.text(row, QueueModel::Before);
        const runlogic::RowResult result = runlogic::rowResult(outcome, before);
        m_queue.setText(row, QueueModel::After, result.after);
        m_queue.setText(row, QueueModel::Ratio, result.ratio);
        m_queue.setHint(row, result.hint);
        m_queue.setRatioWarning(row, result.ratioWarning);
        m_summary.add(outcome, before.toLongLong());
    } catch (const std::exception &) {
    }
}

void CompressionRun::CompressThreadTerminate(CompressionWorker *Sender)
{
    --RunningCount;
    ++FinishedCount;
    if (m_rowCount > 0)
        emit progressed(runlogic::roundedPercent(FinishedCount, m_rowCount));

    if (Sender) {
        const QString file = Sender->fileName();
        for (int k = 0; k < SlotCount; ++k) {
            if (m_slotBusy[k] && SlotFiles[k] == file) {
                m_slotBusy[k] = false;
                emit slotFreed(k);
            }
        }
        const int row = m_queue.findCaption(file);
        if (row >= 0)
            recordResult(row, Sender->outcome());
    }
    m_summary.elapsedMs = m_clock.elapsed();

    if (RunningCount == 0 && (FinishedCount == m_rowCount || AbortRequested)) {
        m_active = false;
        m_handingOut = false;
        emit runEnded(AbortRequested);
        return;
    }
    dispatch();
}
