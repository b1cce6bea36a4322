// The run's hand-out rules on workers that end when the test says: limits,
// slots, cancels, aborts and the end of the run, without processes or windows.
#include "compress/compressionrun.h"
#include "compress/queuemodel.h"
#include "text/readable.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

class FakeWorker : public CompressionWorker
{
public:
    FakeWorker(QString file, WorkerFactory::Completion done)
        : m_file(std::move(file))
        , m_done(std::move(done))
    {
    }
    QString fileName() const override { return m_file; }
    CompressionOutcome outcome() const override { return m_outcome; }
    // As a real cancel does: the compressor is killed and its end reported
    // from a later turn of the event loop.
    void cancel() override
    {
        if (!m_running || cancelled)
            return;
        cancelled = true;
        QTimer::singleShot(0, [this] {
            finish({CompressionOutcome::Kind::Cancelled, -1, QStringLiteral("cancelled")});
        });
    }
    bool compressorRunning() const override { return m_running; }
    qint64 progress() const override { return done; }

    // Runs the completion inside this call: when it returns, the run has recorded the result and
    // may already have handed out the next row.
    void finish(const CompressionOutcome &outcome)
    {
        if (!m_running)
            return;
        // State and outcome are set before the completion is called, because the run gets just the
        // worker and asks it for both from within that call.
        m_running = false;
        m_outcome = outcome;
        // A released worker still ends but tells nobody, as the run it belonged to may no longer
        // exist.
        if (!released)
            m_done(this);
    }

    bool cancelled = false;
    bool released = false;
    qint64 done = -1; // what progress() tells

private:
    QString m_file;
    WorkerFactory::Completion m_done;
    CompressionOutcome m_outcome;
    bool m_running = true;
};

// Makes the fake workers and keeps every job and worker ever started, so a test can finish them at
// will and inspect them after the run is over or destroyed.
class FakeFactory : public WorkerFactory
{
public:
    // Any text in `problem` makes the run refuse to start; an empty one means the compressor is
    // there. The directory asked about isn't looked at.
    QString compressorProblem(const QString &) const override { return problem; }
    // Records what it was given before the worker exists. The completion is moved into the worker,
    // which alone can call it.
    CompressionWorker *start(const CompressionJob &job, Completion done) override
    {
        utDirs.append(job.utDir);
        jobs.push_back(job);
        workers.push_back(std::make_unique<FakeWorker>(job.file, std::move(done)));
        // The run gets a plain pointer while ownership stays here. It remains valid when the
        // vector grows, since just the unique_ptrs move and not the workers.
        return workers.back().get();
    }
    // Marks the worker and deletes nothing, so a test can check that it was given back. A null
    // pointer is accepted. The cast holds because start() makes no other kind of worker.
    void release(CompressionWorker *worker) override
    {
        if (worker)
            static_cast<FakeWorker *>(worker)->released = true;
    }
    // Finds the first worker ever started for the file, or null if it was never handed out. When a
    // file runs a second time this is still the old worker, so tests of a second run index
    // `workers` directly.
    FakeWorker *workerOf(const QString &file)
    {
        for (auto &w : workers)
            if (w->fileName() == file)
                return w.get();
        return nullptr;
    }

    QString problem;
    QStringList utDirs;
    std::vector<CompressionJob> jobs;                 // in start order
    std::vector<std::unique_ptr<FakeWorker>> workers; // in start order
};

// Passed through to the workers as it is. It doesn't have to exist, as no compressor is run.
const QString GameDir = QStringLiteral("/games/ut/");

// A queue of `rows` files and a run over it, with a log of what the run
// told the window.
struct RunRig
{
    // The connections are made before any start, so the log holds a run from its first signal on.
    // The lambdas point into this object, so a rig must stay where it was made.
    explicit RunRig(int rows, int limit = 3)
        : limit(limit)
    {
        for (int i = 0; i < rows; ++i) {
            // Padded to two digits so that the queue's sorted order equals the numbering: row 0 is
            // DM-Row01 and row 9 is DM-Row10, which would otherwise sort before DM-Row2. Each row
            // is queued with a size of 1000 bytes.
            files.append(QStringLiteral("/maps/DM-Row%1.unr").arg(i + 1, 2, 10, QLatin1Char('0')));
            queue.add(files.last(), 1000);
        }
        QObject::connect(&run, &CompressionRun::runStarted, [this] { log.append("started"); });
        QObject::connect(&run, &CompressionRun::slotTaken, [this](int slot, const QString &file) {
            // The log counts slots from 1 and rows from 0: "take 1 0" is the first row going into
            // the first slot.
            log.append(QStringLiteral("take %1 %2").arg(slot + 1).arg(files.indexOf(file)));
            // Holds the last slot a row was given; a second run writes over it.
            slotOfRow[files.indexOf(file)] = slot + 1;
        });
        QObject::connect(&run, &CompressionRun::slotFreed,
                         [this](int slot) { log.append(QStringLiteral("free %1").arg(slot + 1)); });
        QObject::connect(&run, &CompressionRun::progressed,
                         [this](qint64 p) { log.append(QStringLiteral("progress %1").arg(p)); });
        QObject::connect(&run, &CompressionRun::runEnded, [this](bool aborted) {
            log.append(aborted ? QStringLiteral("aborted") : QStringLiteral("done"));
        });
        slotOfRow = QList<int>(rows, 0);
    }

    // Carries out one step: "end R" (row R compressed to 400 bytes), "fail
    // R", "busy R" (another run held it), "limit N", "cancel S" (slot S,
    // from 1), "abort", "stop" (the window goes), "at R B" (row R's worker
    // has done B bytes), "poll" (the run looks, as its timer does).
    void step(const QString &text)
    {
        const QStringList words = text.split(QLatin1Char(' '));
        const QString &verb = words[0];
        const int n = words.value(1).toInt();
        if (verb == QLatin1String("end"))
            factory.workerOf(files[n])->finish({CompressionOutcome::Kind::Compressed, 400, {}});
        else if (verb == QLatin1String("fail"))
            factory.workerOf(files[n])->finish(
                {CompressionOutcome::Kind::Failed, -1, QStringLiteral("no .uz written")});
        else if (verb == QLatin1String("busy"))
            factory.workerOf(files[n])->finish(
                {CompressionOutcome::Kind::Busy, -1, QStringLiteral("busy in another run")});
        else if (verb == QLatin1String("limit")) {
            limit = n;
            run.dispatch();
        } else if (verb == QLatin1String("cancel"))
            run.cancelSlot(n - 1);
        else if (verb == QLatin1String("abort"))
            run.abortAll();
        else if (verb == QLatin1String("stop"))
            run.stopHandingOut();
        else if (verb == QLatin1String("at"))
            factory.workerOf(files[n])->done = words.value(2).toLongLong();
        else if (verb == QLatin1String("poll"))
            run.pollProgress();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + text));
        QCoreApplication::processEvents(); // cancels end on a later turn
    }

    // Counts over all slots and not just up to the limit, because after the limit was lowered
    // higher slots may still be in use.
    int busy() const
    {
        int n = 0;
        for (int k = 0; k < CompressionRun::SlotCount; ++k)
            n += run.isSlotBusy(k);
        return n;
    }

    int limit;
    QStringList files;
    QueueModel queue;
    FakeFactory factory;
    // Declared after the queue and the factory, so it is built with both ready and destroyed
    // before them, while its workers can still be given back. The limit is passed as a function
    // because it may change during a run.
    CompressionRun run{queue, factory, [this] { return limit; }};
    QStringList log;
    QList<int> slotOfRow; // 1-based; 0: never handed out
};

} // namespace

class TestCompressionRun : public QObject
{
    Q_OBJECT

private slots:
    void handOut_data();
    void handOut();
    void signalsOfTwoRows();
    void rowResult_data();
    void rowResult();
    void summary();
    void sizeBeforeIsTheLastMeasured_data();
    void sizeBeforeIsTheLastMeasured();
    void progressRoundsHalvesToEven();
    void compressorMissingChangesNothing();
    void secondStartWhileActive();
    void destroyedMidRunReleasesWorkers();
    void anotherFactoryForTheNextRun();
    void retryRunsOnlyWhatFailed();
    void retryAfterAbortTakesRowsNeverStarted();
    void redirectNameTakenByAnEarlierRow();
    void redirectNameOfAPackageLyingThere_data();
    void redirectNameOfAPackageLyingThere();
    void busyRowsAreToBeDoneAgain();
    void progressOfRunningRows_data();
    void progressOfRunningRows();
};

// Each row gives the start state, the steps for RunRig::step(), and what must hold after the last
// of them. `slotOfRow` has one entry per queue row, `cancelledRows` lists row numbers, and
// `finished` counts every row that ended, however it ended.
void TestCompressionRun::handOut_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("slotOfRow");    // 0: never handed out
    QTest::addColumn<QList<int>>("cancelledRows");
    QTest::addColumn<QString>("end");             // "done" or "aborted"
    QTest::addColumn<int>("finished");

    const QList<int> none;
    // Rows 0 and 1 start in slots 1 and 2. "end 1" frees slot 2 for row 2, "end 0" frees slot 1
    // for row 3, and "end 3" frees slot 1 again for row 4: {1, 2, 2, 1, 1}.
    QTest::newRow("five rows, limit 2: an ended slot goes to the next row")
        << 5 << 2 << QStringList{"end 1", "end 0", "end 3", "end 2", "end 4"}
        << QList<int>{1, 2, 2, 1, 1} << none << "done" << 5;
    // Rows 0 to 8 fill the nine slots. Row 4 ends first and its slot 5 goes to row 9; then slot 1
    // goes to row 10 and slot 9 to row 11.
    QTest::newRow("twelve rows, limit 9: the tenth waits for the first end")
        << 12 << 9
        << QStringList{"end 4", "end 0", "end 8", "end 1", "end 2", "end 3",
                       "end 5", "end 6", "end 7", "end 9", "end 10", "end 11"}
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 1, 9} << none << "done" << 12;
    QTest::newRow("limit 1: one after the other in slot 1")
        << 3 << 1 << QStringList{"end 0", "end 1", "end 2"} << QList<int>{1, 1, 1} << none
        << "done" << 3;
    QTest::newRow("failures count as finished")
        << 3 << 3 << QStringList{"fail 0", "end 1", "fail 2"} << QList<int>{1, 2, 3} << none
        << "done" << 3;
    // Raising the limit starts rows 2 and 3 in slots 3 and 4 before anything has ended.
    QTest::newRow("limit raised from 2 to 4: two more start at once")
        << 6 << 2 << QStringList{"limit 4", "end 0", "end 1", "end 2", "end 3", "end 4", "end 5"}
        << QList<int>{1, 2, 3, 4, 1, 2} << none << "done" << 6;
    // After "end 0" and "end 1" slots are free, but one worker still runs and the limit is 1. Row
    // 3 starts only when "end 2" leaves none running, and it takes slot 1, the lowest.
    QTest::newRow("limit lowered to 1: running ones go on, the next waits until none runs")
        << 5 << 3 << QStringList{"limit 1", "end 0", "end 1", "end 2", "end 3", "end 4"}
        << QList<int>{1, 2, 3, 1, 1} << none << "done" << 5;
    QTest::newRow("limit raised after every row was handed out: nothing more")
        << 2 << 2 << QStringList{"limit 9", "end 0", "end 1"} << QList<int>{1, 2} << none << "done"
        << 2;
    // The cancelled row counts as finished and the run goes on to a normal end: cancelling a slot
    // isn't an abort.
    QTest::newRow("cancel one slot while rows wait: the next row takes it")
        << 3 << 2 << QStringList{"cancel 2", "end 0", "end 2"} << QList<int>{1, 2, 2}
        << QList<int>{1} << "done" << 3;
    QTest::newRow("cancel an idle slot: nothing happens")
        << 2 << 1 << QStringList{"cancel 2", "end 0", "end 1"} << QList<int>{1, 1} << none << "done"
        << 2;
    // Both running rows are cancelled and count as finished; the three waiting ones keep slot 0
    // and aren't counted.
    QTest::newRow("abort while rows wait: none of them starts")
        << 5 << 2 << QStringList{"abort"} << QList<int>{1, 2, 0, 0, 0} << QList<int>{0, 1}
        << "aborted" << 2;
    QTest::newRow("abort after every row was handed out")
        << 2 << 2 << QStringList{"abort"} << QList<int>{1, 2} << QList<int>{0, 1} << "aborted" << 2;
    QTest::newRow("abort with only slots 2 and 3 busy cancels exactly those")
        << 3 << 3 << QStringList{"end 0", "abort"} << QList<int>{1, 2, 3} << QList<int>{1, 2}
        << "aborted" << 3;
    // "end 0" has already passed slot 1 on to row 2, so the abort hits rows 1 and 2 while row 3
    // stays unstarted. Finished are the one that ended and the two cancelled.
    QTest::newRow("abort after one row ended: the busy ones are cancelled")
        << 4 << 2 << QStringList{"end 0", "abort"} << QList<int>{1, 2, 1, 0} << QList<int>{1, 2}
        << "aborted" << 3;
    // No worker is cancelled here, yet the run ends as aborted because rows were left over.
    QTest::newRow("window gone: running ones finish, no further row starts")
        << 4 << 2 << QStringList{"stop", "end 0", "end 1"} << QList<int>{1, 2, 0, 0} << none
        << "aborted" << 2;
}

void TestCompressionRun::handOut()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, slotOfRow);
    QFETCH(QList<int>, cancelledRows);
    QFETCH(QString, end);
    QFETCH(int, finished);

    RunRig rig(rows, limit);
    QCOMPARE(rig.run.start(GameDir), CompressionRun::StartResult::Started);
    QVERIFY(rig.run.isActive());
    for (const QString &step : steps) {
        // Never more busy slots than running workers, never a busy slot
        // above what the limit allowed when it was taken.
        QCOMPARE(rig.busy(), rig.run.runningCount());
        rig.step(step);
    }
    QCOMPARE(rig.slotOfRow, slotOfRow);
    QList<int> cancelled;
    for (int r = 0; r < rows; ++r) {
        // Rows that never started have no worker and so can't have been cancelled.
        if (FakeWorker *w = rig.factory.workerOf(rig.files[r]); w && w->cancelled)
            cancelled.append(r);
    }
    QCOMPARE(cancelled, cancelledRows);
    QCOMPARE(rig.run.finishedCount(), finished);
    QCOMPARE(rig.run.runningCount(), 0);
    QCOMPARE(rig.busy(), 0);
    QCOMPARE(rig.run.abortRequested(), end == QLatin1String("aborted"));
    QCOMPARE(rig.run.isActive(), end.isEmpty());
    if (!end.isEmpty())
        QCOMPARE(rig.log.last(), end);
    // The end is reported exactly once, whichever kind it is, and above it was the last thing
    // logged.
    QCOMPARE(rig.log.count(QStringLiteral("done")) + rig.log.count(QStringLiteral("aborted")),
             end.isEmpty() ? 0 : 1);
    // Every worker got the game directory of the start.
    QCOMPARE(rig.factory.utDirs, QStringList(rig.factory.utDirs.size(), GameDir));
    // Handed out in row order: rows that started form a prefix.
    const qsizetype handedOut = rows - slotOfRow.count(0);
    for (qsizetype r = 0; r < rows; ++r)
        QCOMPARE(slotOfRow[r] != 0, r < handedOut);
}

void TestCompressionRun::signalsOfTwoRows()
{
    RunRig rig(2, 1);
    rig.queue.setOutcome(0, {CompressionOutcome::Kind::Compressed, 123, {}});
    rig.run.start(GameDir);
    // The old result is gone before the first file starts.
    QCOMPARE(rig.queue.text(0, QueueModel::After), QString());
    QCOMPARE(rig.queue.text(0, QueueModel::Ratio), QString());
    rig.step(QStringLiteral("end 0"));
    rig.step(QStringLiteral("fail 1"));
    QCOMPARE(rig.log, (QStringList{"started", "take 1 0", "progress 50", "free 1", "take 1 1",
                                   "progress 100", "free 1", "done"}));
    // The slot keeps the file and the worker it was last given.
    QCOMPARE(rig.run.slotFile(0), rig.files[1]);
    QCOMPARE(rig.run.slotWorker(0), rig.factory.workerOf(rig.files[1]));
    // The first slot's earlier worker was given back when the slot was reused.
    QVERIFY(rig.factory.workerOf(rig.files[0])->released);
    QVERIFY(!rig.factory.workerOf(rig.files[1])->released);
    QCOMPARE(rig.queue.text(1, QueueModel::After), QStringLiteral("[ERROR]"));
}

void TestCompressionRun::rowResult_data()
{
    QTest::addColumn<qint64>("before");
    // Travels as an int and is cast back in rowResult().
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("uzSize");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("hint"); // "+oversize": the note, then the oversize warning

    const int compressed = int(CompressionOutcome::Kind::Compressed);
    const int failed = int(CompressionOutcome::Kind::Failed);
    const int cancelled = int(CompressionOutcome::Kind::Cancelled);
    // 1000 of 3000 bytes is 33.3 percent, shown without decimals.
    QTest::newRow("compressed") << 3000LL << compressed << 1000LL << "" << "1000" << "33%" << false << "";
    QTest::newRow("compressed after a crash: the note stays")
        << 3000LL << compressed << 1000LL << "crashed after writing" << "1000" << "33%" << false
        << "crashed after writing";
    // 47 of 20 bytes is 235%. The warning depends on the result being larger than the package, not
    // on a limit for the ratio.
    QTest::newRow("larger than the package: ratio in warning colour")
        << 20LL << compressed << 47LL << "" << "47" << "235%" << true << "+oversize";
    QTest::newRow("the same size is no warning") << 47LL << compressed << 47LL << "" << "47" << "100%"
                                                 << false << "";
    // A ratio to 0 bytes can't be computed, so the cell stays empty, but 47 is still larger than 0
    // and the warning stands.
    QTest::newRow("size before 0: no ratio") << 0LL << compressed << 47LL << "" << "47" << "" << true
                                             << "+oversize";
    // -1 stands for no size. The After cell then shows the error mark and the reason goes into the
    // hint.
    QTest::newRow("failed: the reason as hint")
        << 3000LL << failed << -1LL << "no .uz written" << "[ERROR]" << "" << false << "no .uz written";
    QTest::newRow("cancelled") << 3000LL << cancelled << -1LL << "cancelled" << "[ERROR]" << "" << false
                               << "cancelled";
    QTest::newRow("up to date: sizes as if compressed")
        << 3000LL << int(CompressionOutcome::Kind::UpToDate) << 1000LL << "up to date" << "1000" << "33%"
        << false << "up to date";
}

// Runs a single file to the given outcome and reads the row back, both through the model's methods
// and through the roles a view uses.
void TestCompressionRun::rowResult()
{
    QFETCH(qint64, before);
    QFETCH(int, kind);
    QFETCH(qint64, uzSize);
    QFETCH(QString, note);
    QFETCH(QString, after);
    QFETCH(QString, ratio);
    QFETCH(bool, warning);
    QFETCH(QString, hint);

    QueueModel queue;
    queue.add(QStringLiteral("/maps/DM-Row.unr"), before);
    FakeFactory factory;
    CompressionRun run(queue, factory, [] { return 1; });
    run.start(GameDir);
    // The completion runs inside this call, so the cells are filled when it returns.
    factory.workers[0]->finish({CompressionOutcome::Kind(kind), uzSize, note});
    QCOMPARE(queue.text(0, QueueModel::After), after);
    QCOMPARE(queue.text(0, QueueModel::Ratio), ratio);
    QCOMPARE(queue.ratioWarning(0), warning);
    const QModelIndex ratioCell = queue.index(0, QueueModel::Ratio);
    // The role must give a view the same answer as the method.
    QCOMPARE(ratioCell.data(QueueModel::RatioWarningRole).toBool(), warning);
    // Only the beginning and the end of this hint are fixed, so the words between can change
    // without touching the table.
    if (hint == QLatin1String("+oversize")) {
        QVERIFY(queue.hint(0).startsWith(note));
        QVERIFY(queue.hint(0).endsWith(
            QStringLiteral("clients older than patch 469 may fail to download it")));
    } else {
        QCOMPARE(queue.hint(0), hint);
    }
    QCOMPARE(ratioCell.data(QueueModel::HintRole).toString(), queue.hint(0));

    // The next run starts with clean cells.
    run.start(GameDir);
    QCOMPARE(queue.hint(0), QString());
    QVERIFY(!queue.ratioWarning(0));
}

// All five rows run at once, so they can end in any order and the totals are built up from mixed
// outcomes.
void TestCompressionRun::summary()
{
    RunRig rig(5, 5);
    rig.run.start(GameDir);
    rig.step(QStringLiteral("end 0"));
    rig.step(QStringLiteral("end 1"));
    rig.step(QStringLiteral("fail 2"));
    // Slot 5 holds row 4, since five rows went into five slots in order.
    rig.step(QStringLiteral("cancel 5"));
    rig.step(QStringLiteral("end 3"));
    const runlogic::RunSummary &s = rig.run.summary();
    QCOMPARE(s.compressed, 3);
    QCOMPARE(s.failed, 1);
    QCOMPARE(s.cancelled, 1);
    // Only the three compressed rows count: 3 * 1000 bytes before and 3 * 400 after. The failed
    // and the cancelled one add nothing to either sum.
    QCOMPARE(s.bytesBefore, 3000);
    QCOMPARE(s.bytesAfter, 1200);
    // 3000 bytes shown as 3.0 KB means that a KB is 1000 bytes here. The comparison stops within
    // the time, so a run of up to nine seconds still matches.
    QVERIFY(runlogic::summaryText(s).startsWith(
        QStringLiteral("3 compressed, 1 failed, 1 cancelled: 3.0 KB to 1.2 KB, 1.8 KB saved, in 0:0")));
}

void TestCompressionRun::sizeBeforeIsTheLastMeasured_data()
{
    // Two runs over a package listed at 1000 bytes, each compressing it to
    // 400; what each run read of the package (-1: it didn't).
    QTest::addColumn<qint64>("firstRead");
    QTest::addColumn<qint64>("secondRead");
    QTest::addColumn<qint64>("firstBefore"); // the size before after the first run, and in its totals
    QTest::addColumn<qint64>("secondBefore");

    QTest::newRow("never read: the listed size") << -1LL << -1LL << 1000LL << 1000LL;
    QTest::newRow("grown: the size compressed, still when the next run can't read it")
        << 2000LL << -1LL << 2000LL << 2000LL;
    QTest::newRow("changed again: the newest") << 2000LL << 1600LL << 2000LL << 1600LL;
    QTest::newRow("unchanged") << 1000LL << 1000LL << 1000LL << 1000LL;
}

// The run takes the size before from the row as a number: the package's as
// the run compressed it, else as it was last measured, which the results
// cleared at the start of the next run leave as it is.
void TestCompressionRun::sizeBeforeIsTheLastMeasured()
{
    QFETCH(qint64, firstRead);
    QFETCH(qint64, secondRead);
    QFETCH(qint64, firstBefore);
    QFETCH(qint64, secondBefore);

    RunRig rig(1, 1);
    CompressionOutcome outcome{CompressionOutcome::Kind::Compressed, 400, {}};
    rig.run.start(GameDir);
    outcome.packageSize = firstRead;
    rig.factory.workers.back()->finish(outcome);
    QCOMPARE(rig.queue.sizeBefore(0), firstBefore);
    QCOMPARE(rig.queue.text(0, QueueModel::Before), QString::number(firstBefore));
    QCOMPARE(rig.run.summary().bytesBefore, firstBefore);

    rig.run.start(GameDir);
    QCOMPARE(rig.queue.text(0, QueueModel::Before), QString::number(firstBefore));
    outcome.packageSize = secondRead;
    rig.factory.workers.back()->finish(outcome);
    QCOMPARE(rig.queue.sizeBefore(0), secondBefore);
    QCOMPARE(rig.queue.text(0, QueueModel::Before), QString::number(secondBefore));
    QCOMPARE(rig.queue.text(0, QueueModel::Ratio), readable::percent(400, secondBefore));
    QCOMPARE(rig.run.summary().bytesBefore, secondBefore);
}

// One file of eight is worth 12.5 percent, so every second step lands on a half.
void TestCompressionRun::progressRoundsHalvesToEven()
{
    // With one slot the rows start one by one, which is why the loop may end them in row order.
    RunRig rig(8, 1);
    rig.run.start(GameDir);
    for (int r = 0; r < 8; ++r)
        rig.step(QStringLiteral("end %1").arg(r));
    QStringList progress;
    for (const QString &line : std::as_const(rig.log))
        if (line.startsWith(QLatin1String("progress ")))
            progress.append(line.mid(9));
    // 12.5 goes down to 12, 37.5 up to 38, 62.5 down to 62 and 87.5 up to 88. Rounding halves up
    // would give 13 and 63 instead.
    QCOMPARE(progress, (QStringList{"12", "25", "38", "50", "62", "75", "88", "100"}));
}

void TestCompressionRun::compressorMissingChangesNothing()
{
    RunRig rig(2);
    rig.factory.problem = QStringLiteral("no compressor here");
    rig.queue.setOutcome(0, {CompressionOutcome::Kind::Compressed, 123, {}});
    QString why;
    QCOMPARE(rig.run.start(GameDir, &why), CompressionRun::StartResult::CompressorMissing);
    QCOMPARE(why, QStringLiteral("no compressor here"));
    QVERIFY(!rig.run.isActive());
    QVERIFY(rig.log.isEmpty());
    QVERIFY(rig.factory.workers.empty());
    QCOMPARE(rig.queue.text(0, QueueModel::After), QStringLiteral("123"));

    rig.factory.problem.clear();
    QCOMPARE(rig.run.start(GameDir), CompressionRun::StartResult::Started);
}

// The second start must not touch the run in progress: it creates no worker, although two rows are
// waiting, and sends no second signal.
void TestCompressionRun::secondStartWhileActive()
{
    RunRig rig(3, 1);
    rig.run.start(GameDir);
    QCOMPARE(rig.run.start(GameDir), CompressionRun::StartResult::AlreadyActive);
    QCOMPARE(rig.factory.workers.size(), size_t(1));
    QCOMPARE(rig.log.count(QStringLiteral("started")), 1);
}

// Both workers are still running when the run goes. It gives them back without cancelling, and
// their later end must not reach it.
void TestCompressionRun::destroyedMidRunReleasesWorkers()
{
    QueueModel queue;
    queue.add(QStringLiteral("/maps/a.unr"), 10);
    queue.add(QStringLiteral("/maps/b.unr"), 10);
    FakeFactory factory;
    // Held by pointer so that it can be destroyed in mid-test, while the queue, the factory and
    // the workers live on.
    auto run = std::make_unique<CompressionRun>(queue, factory, [] { return 2; });
    QSignalSpy ended(run.get(), &CompressionRun::runEnded);
    run->start(GameDir);
    QCOMPARE(factory.workers.size(), size_t(2));
    run.reset();
    for (auto &w : factory.workers) {
        QVERIFY(w->released);
        QVERIFY(!w->cancelled); // left to finish on their own
        w->finish({CompressionOutcome::Kind::Compressed, 5, {}}); // and nothing reaches the run any more
    }
    // Destroying an active run isn't reported as its end, and the row isn't filled in afterwards
    // either.
    QCOMPARE(ended.size(), 0);
    QCOMPARE(queue.text(0, QueueModel::After), QString());
}

// The compressor is chosen per run: the workers kept in the slots go back to
// the factory they came from, the next run's come from the other, whose
// compressor alone must be there, and the totals name it. Not while a run
// is active.
void TestCompressionRun::anotherFactoryForTheNextRun()
{
    // Differs from the plain fake in its name alone. That name is what tells in the totals which
    // factory did the run; with the plain one it stays empty.
    struct NamedFactory : FakeFactory
    {
        QString compressorName() const override { return QStringLiteral("the other compressor"); }
    };
    NamedFactory other; // outlives the run, which gives its workers back to it
    RunRig rig(2, 2);
    QCOMPARE(rig.run.start(GameDir), CompressionRun::StartResult::Started);
    // Ignored while the run is active, because the busy slots hold workers that the first factory
    // has to take back.
    rig.run.setWorkerFactory(other); // during the run: not taken
    QCOMPARE(&rig.run.workerFactory(), static_cast<WorkerFactory *>(&rig.factory));
    rig.step(QStringLiteral("end 0"));
    rig.step(QStringLiteral("end 1"));
    QVERIFY(rig.run.summary().compressor.isEmpty());

    // From here the first factory would refuse. The start below succeeds only if the run asks the
    // new one and no longer the old.
    rig.factory.problem = QStringLiteral("no game here"); // the other needs none
    rig.run.setWorkerFactory(other);
    // Finished workers stay in their slots until they are replaced, so the change of factory is
    // the moment they must be handed back.
    for (auto &w : rig.factory.workers)
        QVERIFY(w->released);
    QCOMPARE(rig.run.start(QString()), CompressionRun::StartResult::Started);
    QCOMPARE(other.workers.size(), size_t(2));
    QCOMPARE(rig.factory.workers.size(), size_t(2));
    // Both rows are running already, so finishing one starts no other and the vector doesn't grow
    // under the loop.
    for (auto &w : other.workers)
        w->finish({CompressionOutcome::Kind::Compressed, 5, {}});
    QCOMPARE(rig.run.summary().compressor, QStringLiteral("the other compressor"));
    // One end per run; the ignored change of factory caused none.
    QCOMPARE(rig.log.count(QStringLiteral("done")), 2);
}

// Ten rows: two go wrong (one fails, one is cancelled) and one is compressed
// but its copy to the redirect folder fails. Only those three run again,
// with the same limit, and the other rows keep their results.
void TestCompressionRun::retryRunsOnlyWhatFailed()
{
    RunRig rig(10, 3);
    // Before the first run no row has failed, so there is nothing to repeat.
    QCOMPARE(rig.run.startFailed(GameDir), CompressionRun::StartResult::NothingToDo);
    rig.run.start(GameDir);
    // Rows end in row order. With three slots the row to end has always been started by then.
    for (int r = 0; r < 10; ++r) {
        if (r == 3)
            rig.step(QStringLiteral("fail 3"));
        else if (r == 6)
            rig.step(QStringLiteral("cancel %1").arg(rig.slotOfRow[6]));
        else if (r == 8) {
            // The compression itself worked and has a size, but the flag alone is enough to put
            // the row among the failed ones.
            CompressionOutcome notCopied{CompressionOutcome::Kind::Compressed, 400, {}};
            notCopied.notCopied = true;
            rig.factory.workerOf(rig.files[8])->finish(notCopied);
        } else if (r == 9)
            rig.factory.workerOf(rig.files[9])->finish({CompressionOutcome::Kind::UpToDate, 400, {}});
        else
            rig.step(QStringLiteral("end %1").arg(r));
    }
    QCOMPARE(rig.log.last(), QStringLiteral("done"));
    QCOMPARE(rig.queue.failedRows(), (std::vector<int>{3, 6, 8}));

    // Emptied so that the progress lines read further down belong to the second run alone.
    rig.log.clear();
    // Workers of both runs stand in one list. From this index on they belong to the second.
    const size_t firstRun = rig.factory.workers.size();
    QCOMPARE(rig.run.startFailed(GameDir), CompressionRun::StartResult::Started);
    QStringList retried;
    for (size_t k = firstRun; k < rig.factory.workers.size(); ++k)
        retried.append(rig.factory.workers[k]->fileName());
    QCOMPARE(retried, (QStringList{rig.files[3], rig.files[6], rig.files[8]}));
    // The rows that run again start clean; the others keep their results.
    QCOMPARE(rig.queue.text(3, QueueModel::After), QString());
    QCOMPARE(rig.queue.text(0, QueueModel::After), QStringLiteral("400"));
    QCOMPARE(rig.queue.text(9, QueueModel::After), QStringLiteral("400"));

    // Workers of this run are the newest ones of their files.
    rig.factory.workers[firstRun]->finish({CompressionOutcome::Kind::Compressed, 400, {}});
    // Three rows and a limit of 3: all are running at once, so `firstRun` + 0, 1 and 2 are the
    // workers of rows 3, 6 and 8.
    rig.factory.workers[firstRun + 1]->finish({CompressionOutcome::Kind::Compressed, 400, {}});
    rig.factory.workers[firstRun + 2]->finish({CompressionOutcome::Kind::Failed, -1, QStringLiteral("no .uz written")});
    QStringList progress;
    for (const QString &line : std::as_const(rig.log))
        if (line.startsWith(QLatin1String("progress ")))
            progress.append(line.mid(9));
    // Progress is measured against the three rows of this run, not the ten in the queue: 33.3,
    // 66.7 and 100 percent, rounded.
    QCOMPARE(progress, (QStringList{"33", "67", "100"}));
    QCOMPARE(rig.log.last(), QStringLiteral("done"));
    // The totals start anew with each run, so the seven results that were kept don't count here.
    QCOMPARE(rig.run.summary().compressed, 2);
    QCOMPARE(rig.run.summary().failed, 1);
    // Rows 3 and 6 were compressed this time and drop off the list; row 8 failed again and stays.
    QCOMPARE(rig.queue.failedRows(), (std::vector<int>{8}));
}

void TestCompressionRun::retryAfterAbortTakesRowsNeverStarted()
{
    RunRig rig(5, 2);
    rig.run.start(GameDir);
    rig.step(QStringLiteral("end 0"));
    rig.step(QStringLiteral("abort"));
    QCOMPARE(rig.log.last(), QStringLiteral("aborted"));
    QCOMPARE(rig.queue.failedRows(), (std::vector<int>{1, 2, 3, 4}));
    QCOMPARE(rig.queue.text(3, QueueModel::After), QString());
    QVERIFY(!rig.queue.outcome(3)); // failed without having run
}

// Two queued packages of one name would overwrite each other's .uz in the
// redirect folder: the first in the queue has the name, the other is
// compressed but kept out, and says why.
void TestCompressionRun::redirectNameTakenByAnEarlierRow()
{
    QueueModel queue;
    const QString first = QStringLiteral("/maps/DM-Same.unr");
    const QString second = QStringLiteral("/more/DM-Same.unr");
    const QString other = QStringLiteral("/more/DM-Other.unr");
    for (const QString &f : {first, second, other})
        queue.add(f, 1000);
    FakeFactory factory;
    CompressionRun run(queue, factory, [] { return 3; });
    CompressionOptions options;
    options.skipUpToDate = true;
    options.redirectDir = QStringLiteral("/srv/redirect");
    // Options are set before the start, and each job carries its own copy, which the run can alter
    // for a single row.
    run.setOptions(options);
    QSignalSpy finished(&run, &CompressionRun::fileFinished);
    run.start(GameDir);
    QCOMPARE(factory.jobs.size(), size_t(3));
    for (const CompressionJob &job : factory.jobs) {
        QVERIFY(job.options.skipUpToDate);
        // An empty folder in the job is how a worker is told not to copy. The other options reach
        // it unchanged.
        QCOMPARE(job.options.redirectDir, job.file == second ? QString() : options.redirectDir);
    }
    for (auto &w : factory.workers)
        w->finish({CompressionOutcome::Kind::Compressed, 400, {}});

    // The row is looked up because the queue sorts: /more/DM-Other.unr comes between the two
    // packages of one name.
    const int row = queue.findCaption(second);
    QCOMPARE(queue.hint(row), QStringLiteral("not copied to the redirect folder: %1 has the same name").arg(first));
    QCOMPARE(queue.text(row, QueueModel::After), QStringLiteral("400"));
    QCOMPARE(queue.failedRows(), std::vector<int>{row});
    QCOMPARE(run.summary().notCopied, 1);
    // The row kept out is counted twice, as compressed and as not copied.
    QCOMPARE(run.summary().compressed, 3);
    QCOMPARE(finished.size(), 3);
    for (const QList<QVariant> &args : finished) {
        // The workers reported plain success, so it is the run that sets this flag before it
        // passes the outcome on.
        const auto outcome = args[1].value<CompressionOutcome>();
        QCOMPARE(outcome.notCopied, args[0].toString() == second);
    }

    // Run again, only the one kept out: it is still kept out.
    factory.jobs.clear();
    // The row with the name isn't part of this second run. It still keeps the name, so the check
    // has to look at the whole queue and not just at the rows being run.
    run.startFailed(GameDir);
    QCOMPARE(factory.jobs.size(), size_t(1));
    QCOMPARE(factory.jobs[0].file, second);
    QCOMPARE(factory.jobs[0].options.redirectDir, QString());
}

void TestCompressionRun::redirectNameOfAPackageLyingThere_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("redirect");
    // Per queued row: "copy" (its worker copies into the redirect folder), or
    // the note of a row kept out of it.
    QTest::addColumn<QStringList>("expected");

    // %1 is the name of the .uz, which is the package's name with .uz appended, and %2 the path of
    // the package that owns it.
    const QString belongs = QStringLiteral("not copied to the redirect folder: %1 there belongs to %2");
    const QString sameName = QStringLiteral("not copied to the redirect folder: %1 has the same name");
    // Position in the queue doesn't help /a/X.u here: lying in the redirect folder beats coming
    // first.
    QTest::newRow("the one lying there has the name, though later in the queue")
        << QStringList{"/a/X.u", "/r/X.u"} << "/r"
        << QStringList{belongs.arg("X.u.uz", "/r/X.u"), "copy"};
    // The folder is given with a slash at its end, which must not keep /a/X.u from being
    // recognised as lying in it.
    QTest::newRow("the one lying there has the name, earlier in the queue")
        << QStringList{"/a/X.u", "/b/X.u", "/c/Y.u"} << "/a/"
        << QStringList{"copy", belongs.arg("X.u.uz", "/a/X.u"), "copy"};
    // /r/old/X.u is below the folder but not directly in it, so neither owns the name by its place
    // and the earlier row wins. The note then names that row.
    QTest::newRow("one in a subfolder of it doesn't lie there: the first has the name")
        << QStringList{"/a/X.u", "/r/old/X.u"} << "/r"
        << QStringList{"copy", sameName.arg("/a/X.u")};
    // Both packages elsewhere name the owner as the reason, not each other, although the first
    // also comes before the second.
    QTest::newRow("two elsewhere and the one lying there")
        << QStringList{"/a/X.u", "/b/X.u", "/r/X.u"} << "/r"
        << QStringList{belongs.arg("X.u.uz", "/r/X.u"), belongs.arg("X.u.uz", "/r/X.u"), "copy"};
#ifdef Q_OS_WIN
    // Case and the kind of slash are both ignored when names and folders are compared, but the
    // note spells the .uz the way its owner is spelled.
    QTest::newRow("letter case ignored")
        << QStringList{R"(C:\A\x.U)", R"(C:\UZ\X.u)"} << "c:/uz"
        << QStringList{belongs.arg("X.u.uz", R"(C:\UZ\X.u)"), "copy"};
#endif
}

// A package lying in the redirect folder owns the .uz of its name there,
// queued or not (the workers find those that aren't): a same-named package
// elsewhere never replaces it, and the folder stays as it is run after run.
void TestCompressionRun::redirectNameOfAPackageLyingThere()
{
    QFETCH(QStringList, queued);
    QFETCH(QString, redirect);
    QFETCH(QStringList, expected);

    QueueModel queue;
    for (const QString &f : queued)
        queue.add(f, 1000);
    // `expected` is indexed by row, so a table entry that isn't in sorted order has to fail here
    // and not further down with a misleading message.
    for (int row = 0; row < queued.size(); ++row)
        QCOMPARE(queue.caption(row), queued[row]); // the table is in queue order
    FakeFactory factory;
    // High enough for every row to start at once, which makes the index of a job the number of its
    // row.
    CompressionRun run(queue, factory, [] { return 9; });
    CompressionOptions options;
    options.redirectDir = redirect;
    run.setOptions(options);
    // The second round repeats the first on finished and failed rows alike and must come to the
    // same decision for each of them.
    for (int round = 0; round < 2; ++round) {
        factory.jobs.clear();
        QCOMPARE(run.start(GameDir), CompressionRun::StartResult::Started);
        QCOMPARE(factory.jobs.size(), size_t(queued.size()));
        for (int row = 0; row < queued.size(); ++row) {
            QCOMPARE(factory.jobs[size_t(row)].file, queued[row]);
            QCOMPARE(factory.jobs[size_t(row)].options.redirectDir,
                     expected[row] == QLatin1String("copy") ? redirect : QString());
        }
        // The workers of this round are the last ones: with three rows queued, the second round
        // takes indexes 3 to 5.
        for (size_t k = factory.workers.size() - queued.size(); k < factory.workers.size(); ++k)
            factory.workers[k]->finish({CompressionOutcome::Kind::Compressed, 400, {}});
        QVERIFY(!run.isActive());
        for (int row = 0; row < queued.size(); ++row) {
            const bool copies = expected[row] == QLatin1String("copy");
            // A row that copies has no hint at all; one kept out counts as failed although its
            // compression succeeded.
            QCOMPARE(queue.hint(row), copies ? QString() : expected[row]);
            QCOMPARE(queue.result(row), copies ? QueueModel::Result::Done : QueueModel::Result::Failed);
        }
    }
}

// A file another run held was left alone: it failed to be done, says why,
// counts in the totals and runs again with "Compress failed files again".
void TestCompressionRun::busyRowsAreToBeDoneAgain()
{
    RunRig rig(3, 3);
    rig.run.start(GameDir);
    rig.step(QStringLiteral("end 0"));
    rig.step(QStringLiteral("busy 1"));
    rig.step(QStringLiteral("end 2"));
    QCOMPARE(rig.log.last(), QStringLiteral("done"));
    QCOMPARE(rig.queue.text(1, QueueModel::After), QStringLiteral("[ERROR]"));
    QCOMPARE(rig.queue.hint(1), QStringLiteral("busy in another run"));
    QCOMPARE(rig.run.summary().busy, 1);
    // Busy has its own count and doesn't raise the one for failures, even though the row shows the
    // same error mark.
    QCOMPARE(rig.run.summary().failed, 0);
    // The busy part appears in the text when there is such a row; the text in summary() goes
    // straight from the cancelled count to the sizes.
    QVERIFY(runlogic::summaryText(rig.run.summary())
                .startsWith(QStringLiteral("2 compressed, 0 failed, 0 cancelled, 1 busy in another run: ")));
    QCOMPARE(rig.queue.failedRows(), std::vector<int>{1});

    const size_t firstRun = rig.factory.workers.size();
    QCOMPARE(rig.run.startFailed(GameDir), CompressionRun::StartResult::Started);
    // Just the busy row starts again; the two compressed ones are left alone.
    QCOMPARE(rig.factory.workers.size(), firstRun + 1);
    QCOMPARE(rig.factory.workers.back()->fileName(), rig.files[1]);
    rig.factory.workers.back()->finish({CompressionOutcome::Kind::Compressed, 400, {}});
    QCOMPARE(rig.run.summary().busy, 0);
    QVERIFY(rig.queue.failedRows().empty());
}

// How far the running workers are reaches their rows and the run's count of
// running bytes when the run looks, and goes with the file's end.
void TestCompressionRun::progressOfRunningRows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("progress"); // each row's ProgressRole; -1: none
    QTest::addColumn<qint64>("runningBytes");
    QTest::addColumn<int>("longestRow"); // the file run longest; -1: none

    // Three rows of 1000 bytes, two at a time.
    QTest::newRow("workers that don't tell") << QStringList{"poll"} << QList<int>{-1, -1, -1} << qint64(0) << 0;
    QTest::newRow("told, not yet looked at") << QStringList{"at 0 430"} << QList<int>{-1, -1, -1} << qint64(0) << 0;
    QTest::newRow("a running row's share")
        << QStringList{"at 0 430", "poll"} << QList<int>{43, -1, -1} << qint64(430) << 0;
    QTest::newRow("the whole package is not done until its outcome")
        << QStringList{"at 0 1000", "poll"} << QList<int>{99, -1, -1} << qint64(1000) << 0;
    QTest::newRow("two running: their bytes add up")
        << QStringList{"at 0 100", "at 1 300", "poll"} << QList<int>{10, 30, -1} << qint64(400) << 0;
    QTest::newRow("an ended row's share goes, the next row's comes")
        << QStringList{"at 0 500", "at 1 200", "poll", "end 0", "at 2 50", "poll"} << QList<int>{-1, 20, 5}
        << qint64(250) << 1;
    QTest::newRow("a cancelled row's share goes")
        << QStringList{"at 0 500", "poll", "cancel 1", "poll"} << QList<int>{-1, -1, -1} << qint64(0) << 1;
    QTest::newRow("rising and falling back: as told")
        << QStringList{"at 1 900", "poll", "at 1 100", "poll"} << QList<int>{-1, 10, -1} << qint64(100) << 0;
    QTest::newRow("the run's end") << QStringList{"at 0 500", "poll", "end 0", "end 1", "end 2", "poll"}
                                   << QList<int>{-1, -1, -1} << qint64(0) << -1;
}

void TestCompressionRun::progressOfRunningRows()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, progress);
    QFETCH(qint64, runningBytes);
    QFETCH(int, longestRow);

    RunRig rig(3, 2);
    QCOMPARE(rig.run.start(GameDir), CompressionRun::StartResult::Started);
    for (const QString &step : steps)
        rig.step(step);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(rig.queue.index(row, QueueModel::Ratio).data(QueueModel::ProgressRole).toInt(), progress[row]);
        // The row's state says it as long as the row runs.
        if (progress[row] >= 0)
            QCOMPARE(rig.queue.state(row), QStringLiteral("%1%").arg(progress[row]));
        else
            QVERIFY(!rig.queue.state(row).endsWith(QLatin1Char('%')));
    }
    QCOMPARE(rig.run.runningBytes(), runningBytes);
    const int slot = rig.run.longestRunningSlot();
    QCOMPARE(slot < 0 ? -1 : int(rig.files.indexOf(rig.run.slotFile(slot))), longestRow);
}

// No widget is used here, so the tests run without a display. An application object is still
// needed for the timers and for processEvents(), by which cancelled workers end.
QTEST_GUILESS_MAIN(TestCompressionRun)
#include "tst_compressionrun.moc"
