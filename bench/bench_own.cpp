// Gromble's own compressor, by hand (figures, no pass/fail). Each run goes
// through the core's CompressionRun, verification on, as the window's does.
//   bench_own versus [reps]  200 packages of 4 KB, then 40 map-like ones of 1 MB, at limit 3:
//                            Gromble's own compressor against the game's (when it is here)
//                            Target: at least 100 and 10 times faster.
//   bench_own large [MB]     one package (100 MB) alone at limit 3, on one core and on two
//                            (this program again under taskset); then four of half that
//                            size at limit 2 on two cores, the idle cores helping or not
//                            Target: 1.5 times faster on two cores; no slower with every
//                            slot busy.
//   bench_own cancel [MB]    a slot's cancel at points through a 200 MB package: the time
//                            until its completion, and what is left in the folder
//                            Target: under 100 ms.
//   bench_own memory [MB]    the peak memory of one file's compression (50 MB), and of nine
//                            at once of that size, each in a process of its own so that
//                            nothing else counts. Target: 4 times the package and 32 MB,
//                            for each of the nine too.
#include "benchsupport.h"
#include "codec/samplepackage.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "support/realgame.h"
#include "uz/parallel.h"
#include "uz/uzcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchsupport::median;
using benchsupport::writeBytes;

// Packages in a folder of their own.
struct Folder
{
    // Deletes the packages and whatever was written beside them when the Folder goes out of scope.
    QTemporaryDir dir;
    QStringList files;

    // File i holds bytes(i) and is named by its number in three digits, so the first is
    // DM-Bench000.unr, the name cancelLatency encodes its earlier package under.
    Folder(int count, const std::function<QByteArray(int)> &bytes)
    {
        for (int i = 0; i < count; ++i) {
            const QString f = dir.filePath(QStringLiteral("DM-Bench%1.unr").arg(i, 3, 10, QLatin1Char('0')));
            writeBytes(f, bytes(i));
            files.append(f);
        }
    }
    // Called before each timed run, so that no run finds the output of the one before. Removing a
    // file that isn't there just returns false, so the first call needs no check.
    void removeUz() const
    {
        for (const QString &f : files)
            QFile::remove(f + QStringLiteral(".uz"));
    }
};

// One whole run; wall time in ms, and how many were compressed.
double runOnce(const QStringList &files, WorkerFactory &factory, int limit, const QString &utDir = {},
               int *compressed = nullptr)
{
    // A new queue for each run, declared before the run that refers to it and so destroyed after
    // it.
    QueueModel queue;
    for (const QString &f : files)
        queue.add(f, QFileInfo(f).size());
    CompressionRun run(queue, factory, [limit] { return limit; });
    bool ended = false;
    QObject::connect(&run, &CompressionRun::runEnded, [&] { ended = true; });
    QElapsedTimer t;
    t.start();
    run.start(utDir);
    // The handler is connected before start(), and the flag is tested before each wait, so a run
    // that ended inside start() would not hang here. Otherwise the loop sleeps until an event
    // arrives.
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    if (compressed)
        *compressed = run.summary().compressed;
    return ms;
}

// Each round runs both compressors one after the other on the same files, so that a slow spell of
// the machine tends to hit both. An empty utDir means there is no game to compare with: its times
// are then 0 and stay out of the summary.
void versusGame(const char *what, const Folder &folder, int reps, const QString &utDir)
{
    BuiltinCompressorFactory own;
    CompressThreadFactory game;
    std::vector<double> a, b, r;
    for (int i = 0; i < reps; ++i) {
        int doneOwn = 0, doneGame = 0;
        folder.removeUz();
        const double x = runOnce(folder.files, own, 3, {}, &doneOwn);
        folder.removeUz();
        const double y = utDir.isEmpty() ? 0 : runOnce(folder.files, game, 3, utDir, &doneGame);
        a.push_back(x);
        b.push_back(y);
        // The ratio is taken within each round, and its median reported, not the ratio of the
        // medians. With own times of 20, 40 and 30 ms against 400, 400 and 600 ms, the ratios are
        // 20, 10 and 20, so 20 is printed, where the medians would give 400 / 30 = 13.3.
        r.push_back(y / x);
        std::printf("  round %d: own %.0f ms (%d compressed), the game's %.0f ms (%d compressed)\n", i + 1, x,
                    doneOwn, y, doneGame);
        // When stdout goes to a pipe or a file it is buffered, so without this the rounds would
        // not show as they end.
        std::fflush(stdout);
    }
    if (utDir.isEmpty())
        std::printf("%s: own %.0f ms\n", what, median(a));
    else
        std::printf("%s: own %.0f ms, the game's %.0f ms: %.1f times faster\n", what, median(a), median(b),
                    median(r));
}

int versus(int reps)
{
    QTemporaryDir home;
    // Has to come before RealGame and the runs: whatever looks up HOME from here on, child
    // processes included, gets this empty temporary folder.
    qputenv("HOME", QFile::encodeName(home.path()));
    const RealGame real;
    const QString utDir = real.available() ? real.dir() + QLatin1Char('/') : QString();
    if (!real.available())
        std::printf("the game's own compressor is not here (%s): Gromble's own alone\n", qPrintable(real.whyNot()));
    std::printf("limit 3, verification on, %d rounds side by side (medians), %d cores\n", reps,
                uz::parallel::cores());
    {
        // The number at the end keeps packages with the same letter apart: 0 and 26 are both 4096
        // times "a", followed by "0" and "26". The block ends their life before the larger
        // packages are made.
        const Folder small(200, [](int i) { return QByteArray(4096, char('a' + i % 26)) + QByteArray::number(i); });
        versusGame("200 packages of 4 KB", small, reps, utDir);
    }
    const Folder maps(40, [](int i) { return testsupport::samplePackage(1 << 20, quint32(100 + i)); });
    versusGame("40 map-like packages of 1 MB", maps, reps, utDir);
    return 0;
}

// This program again as `arguments`, under taskset on `cores` when given;
// what it printed.
QByteArray child(const QStringList &arguments, const QString &cores = {})
{
    QProcess p;
    // The child's errors go straight to this process's stderr, so its stdout holds nothing but the
    // figures to be parsed.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList words = arguments;
    QString program = QCoreApplication::applicationFilePath();
    if (!cores.isEmpty()) {
        // Gives, for instance, taskset -c 0,1 bench_own child 3 file. taskset sets the cores and
        // then becomes the program, which is therefore confined to them from its start.
        words = QStringList{QStringLiteral("-c"), cores, program} + arguments;
        program = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    }
    p.start(program, words);
    // -1 waits without limit; the default of 30 seconds could cut off a large package. A program
    // that fails to start yields an empty answer.
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

// In a child: compresses `files` at `limit` and prints the wall time in ms
// and the peak memory in KB.
int runChild(const QStringList &files, int limit)
{
    // Set by childRun for the comparison without helpers; it must be read before the run starts.
    if (qEnvironmentVariableIsSet("GROMBLE_BENCH_NO_HELPERS"))
        uz::parallel::setHelpersAllowed(false);
    BuiltinCompressorFactory own;
    int compressed = 0;
    const double ms = runOnce(files, own, limit, {}, &compressed);
    long peak = 0;
    // VmHWM is the highest resident memory since the process began, and it never falls, which is
    // why each measurement needs a new process. A line with "204800 kB" after the colon gives
    // 204800. Where the file can't be opened the peak stays 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    // childRun reads these four words by position, so their order is fixed and nothing else may be
    // printed to stdout in a child.
    std::printf("%.0f %ld %d %d\n", ms, peak, compressed, uz::parallel::cores());
    return compressed == files.size() ? 0 : 1;
}

// The fields stand in the order of the words runChild prints. childRun fills them by position, so
// moving one means changing both.
struct ChildResult
{
    double ms = 0;
    long peakKb = 0;
    int compressed = 0;
    // As the child itself sees them, which shows whether taskset's limit took effect.
    int cores = 0;
};

// Runs `files` in a new process and parses its line. The switch for the helpers travels through
// the environment, which the child inherits from this process.
ChildResult childRun(const QStringList &files, int limit, const QString &cores = {}, bool helpers = true)
{
    if (!helpers)
        qputenv("GROMBLE_BENCH_NO_HELPERS", "1");
    const QList<QByteArray> out = child(QStringList{QStringLiteral("child"), QString::number(limit)} + files, cores)
                                      .trimmed()
                                      .split(' ');
    // child() has waited for the process to end, so the variable is no longer needed. Left set, it
    // would turn the helpers off in later children too.
    qunsetenv("GROMBLE_BENCH_NO_HELPERS");
    // value() gives an empty word where one is missing, and that converts to 0, so a child that
    // printed nothing comes back as all zeros.
    return {out.value(0).toDouble(), out.value(1).toLong(), out.value(2).toInt(), out.value(3).toInt()};
}

int large(int mb)
{
    const Folder one(1, [mb](int) { return testsupport::samplePackage(qsizetype(mb) << 20, 7); });
    std::printf("one map-like package of %d MB alone at limit 3 (medians of 3):\n", mb);
    std::vector<double> single, dual, ratio;
    for (int i = 0; i < 3; ++i) {
        one.removeUz();
        const ChildResult a = childRun(one.files, 3, QStringLiteral("0"));
        one.removeUz();
        const ChildResult b = childRun(one.files, 3, QStringLiteral("0,1"));
        single.push_back(a.ms);
        dual.push_back(b.ms);
        // Above 1 means two cores were faster: 3000 ms against 1800 ms is 1.67 times.
        ratio.push_back(a.ms / b.ms);
        std::printf("  round %d: one core %.0f ms, two cores %.0f ms (%d and %d cores seen)\n", i + 1, a.ms, b.ms,
                    a.cores, b.cores);
        std::fflush(stdout);
    }
    std::printf("one core %.0f ms, two cores %.0f ms: %.2f times faster\n", median(single), median(dual),
                median(ratio));

    // Half the size is a whole number of MB, so 100 gives four packages of 50 and 101 does too.
    // With two slots on two cores, the helpers find little idle time until the queue runs out.
    const Folder four(4, [mb](int i) { return testsupport::samplePackage(qsizetype(mb / 2) << 20, quint32(20 + i)); });
    std::printf("four of %d MB at limit 2 on two cores, every slot busy (medians of 3):\n", mb / 2);
    std::vector<double> alone, helped, r;
    for (int i = 0; i < 3; ++i) {
        four.removeUz();
        const ChildResult a = childRun(four.files, 2, QStringLiteral("0,1"), false);
        four.removeUz();
        const ChildResult b = childRun(four.files, 2, QStringLiteral("0,1"), true);
        alone.push_back(a.ms);
        helped.push_back(b.ms);
        // The other way round from the ratio above: this is the share of the unhelped time, so 1
        // or less means the helpers cost nothing.
        r.push_back(b.ms / a.ms);
        std::printf("  round %d: each on its own thread %.0f ms, idle cores helping %.0f ms\n", i + 1, a.ms, b.ms);
        std::fflush(stdout);
    }
    std::printf("each on its own thread %.0f ms, idle cores helping %.0f ms: %.3f of the time\n", median(alone),
                median(helped), median(r));
    return 0;
}

// An earlier .uz lies at the destination throughout, so that each round can tell whether a
// cancelled compression left it as it was.
int cancelLatency(int mb)
{
    const Folder one(1, [mb](int) { return testsupport::samplePackage(qsizetype(mb) << 20, 9); });
    const QByteArray older = uz::encode("an earlier package", QStringLiteral("DM-Bench000.unr"));
    writeBytes(one.files[0] + QStringLiteral(".uz"), older);
    std::printf("a slot's cancel during a %d MB package (%d cores):\n", mb, uz::parallel::cores());
    double worst = 0;
    // The delays spread the cancel over different stages of the work. Which stage each one meets
    // depends on the machine and the package's size.
    for (const int after : {20, 200, 700, 1500, 2500, 4000, 6000}) {
        QueueModel queue;
        queue.add(one.files[0], QFileInfo(one.files[0]).size());
        BuiltinCompressorFactory own;
        CompressionRun run(queue, own, [] { return 3; });
        bool ended = false;
        CompressionOutcome outcome;
        QElapsedTimer sinceCancel;
        // Stays -1 when the file finishes before a cancel was asked for, as the handler below then
        // finds the clock not started.
        double latency = -1;
        QObject::connect(&run, &CompressionRun::fileFinished, [&](const QString &, const CompressionOutcome &o) {
            outcome = o;
            if (sinceCancel.isValid())
                latency = sinceCancel.nsecsElapsed() / 1e6;
        });
        QObject::connect(&run, &CompressionRun::runEnded, [&] { ended = true; });
        QTimer::singleShot(after, [&] {
            // Started before the call, so that the time includes cancelSlot() itself and the
            // handler finds a valid clock even if the completion arrives within it.
            sinceCancel.start();
            run.cancelSlot(0);
        });
        run.start({});
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Hidden entries are listed as well, so a partly written file shows up whatever its name.
        QStringList left = QDir(one.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QFile uzFile(one.files[0] + QStringLiteral(".uz"));
        uzFile.open(QIODevice::ReadOnly);
        // Compared byte for byte. A file that is missing or can't be opened reads as empty and so
        // counts as replaced.
        const bool olderKept = uzFile.readAll() == older;
        std::printf("  cancelled %5d ms in: %s %.1f ms after the cancel; older .uz %s; in the folder: %s\n", after,
                    outcome.kind == CompressionOutcome::Kind::Cancelled ? "cancelled" : "finished", latency,
                    olderKept ? "kept" : "replaced", qPrintable(left.join(QStringLiteral(", "))));
        std::fflush(stdout);
        // A package that was finished despite the cancel says nothing about how fast a cancel is,
        // so its time is left out.
        if (outcome.kind == CompressionOutcome::Kind::Cancelled)
            worst = std::max(worst, latency);
        // Puts the earlier file back, so that the next delay starts from the same folder.
        if (!olderKept)
            writeBytes(one.files[0] + QStringLiteral(".uz"), older);
    }
    std::printf("the slowest cancel took %.1f ms\n", worst);
    return 0;
}

int memory(int mb)
{
    const Folder nine(9, [mb](int i) { return testsupport::samplePackage(qsizetype(mb) << 20, quint32(40 + i)); });
    const double limitMb = 4.0 * mb * 1.048576 + 32;
    // Only the first of the nine packages, at limit 1; the others just lie on the disk and don't
    // count towards the child's memory.
    const ChildResult one = childRun(nine.files.mid(0, 1), 1);
    std::printf("one package of %d MB: peak %.1f MB (target %.0f MB), %.0f ms\n", mb, one.peakKb / 1024.0, limitMb,
                one.ms);
    // The first package was compressed just now; without this it alone would have a .uz already.
    nine.removeUz();
    // The limit equals the number of files, so none has to wait for a slot. The share of each is
    // the whole process's peak divided by nine, its fixed cost included.
    const ChildResult all = childRun(nine.files, 9);
    std::printf("nine of %d MB at once: peak %.1f MB, %.1f MB each (target %.0f MB each), %.0f ms, %d compressed\n",
                mb, all.peakKb / 1024.0, all.peakKb / 1024.0 / 9, limitMb, all.ms, all.compressed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0, QStringLiteral("versus"));
    // Missing or non-numeric text converts to 0, and 0 or less selects each mode's default below.
    // For a child this word is the limit, and the files follow it.
    const int n = args.value(1).toInt();
    if (what == QLatin1String("child"))
        return runChild(args.mid(2), n);
    if (what == QLatin1String("versus"))
        return versus(n > 0 ? n : 3);
    if (what == QLatin1String("large"))
        return large(n > 0 ? n : 100);
    if (what == QLatin1String("cancel"))
        return cancelLatency(n > 0 ? n : 200);
    if (what == QLatin1String("memory"))
        return memory(n > 0 ? n : 50);
    std::fprintf(stderr, "bench_own versus [reps] | large [MB] | cancel [MB] | memory [MB]\n");
    return 2;
}
