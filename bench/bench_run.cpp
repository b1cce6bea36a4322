// The compression run against plain tools, by hand (figures, no pass/fail):
//   bench_run throughput [reps]   200 files of a ~50 ms job at limits 1, 2, 4, 9:
//                                 the run's wall time / `xargs -P <limit>` on the same commands
//   bench_run idle                the program's own CPU time while 9 jobs sleep 10 s (and while
//                                 the dispatch waits: 6 jobs of 5 s at limit 3)
//   bench_run latency [files]     from a compressor's exit to its row's update
//   bench_run verification [reps] 40 map-like packages of 1 MB through the stand-in at limit 3,
//                                 each .uz verified against its package, and by exit code alone;
//                                 then the same through the game's own compressor, when it is here
//   bench_run skip [reps]         200 packages compressed with skipping on, then again unchanged
//                                 (every one up to date): through the stand-in with small and
//                                 map-like packages, and through the game's own compressor
//   bench_run cli [reps]          gromble-cli -j 4 against `xargs -P 4` running the same compressor on
//                                 the same 200 files: the stand-in (a job of about 50 ms), then the
//                                 game's own compressor on map-like packages
#include "benchsupport.h"
#include "app/application.h"
#include "app/mainwindow.h"
#include "codec/samplepackage.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"
#include "gamedir/gamedir.h"
#include "support/realgame.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

using benchsupport::median;

struct Game
{
    QTemporaryDir dir;
    QStringList files;

    Game(int count, const QByteArray &bytes = QByteArray(4096, 'u'))
    {
        QDir(dir.path()).mkpath(QStringLiteral("System"));
        QFile::copy(QStringLiteral(GROMBLE_STANDIN), ucc());
        QDir(dir.path()).mkpath(QStringLiteral("Maps"));
        for (int i = 0; i < count; ++i) {
            const QString f = dir.filePath(QStringLiteral("Maps/DM-Bench%1.unr").arg(i, 3, 10, QLatin1Char('0')));
            QFile out(f);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            files.append(f);
        }
    }
    QString ucc() const { return dir.filePath(QStringLiteral("System/UCC.exe")); }
    QString utDir() const { return dir.path() + QLatin1Char('/'); }
};

Services benchServices(const QString &programDir)
{
    Services s = Services::standard();
    s.programDir = programDir;
    return s;
}

// One whole run through the window; wall time in ms.
double runWindow(Game &game, int limit, Tfrm_UZ_main **seen = nullptr,
                 const std::function<void(Tfrm_UZ_main &)> &prepare = {})
{
    QTemporaryDir programDir;
    Tfrm_UZ_main w(benchServices(programDir.path()));
    // Showing the window reads its settings: the game directory comes after.
    w.show();
    w.setUTDir(game.utDir());
    for (const QString &f : game.files)
        w.AddFileToQueue(f);
    w.se_MaxThreads->setValue(limit);
    if (prepare)
        prepare(w);
    if (seen)
        *seen = &w;
    QElapsedTimer t;
    t.start();
    w.btn_Gromble->click();
    while (!w.windowTitle().endsWith(QLatin1String("(done)")))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    if (seen)
        *seen = nullptr;
    // The window's listing made its program folder the working directory,
    // and that folder goes now.
    QDir::setCurrent(QDir::tempPath());
    return ms;
}

double runXargs(Game &game, int limit)
{
    QFile list(game.dir.filePath(QStringLiteral("list.txt")));
    list.open(QIODevice::WriteOnly);
    list.write(QFile::encodeName(game.files.join(QLatin1Char('\n'))) + '\n');
    list.close();
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("xargs -d '\\n' -P %1 -I{} '%2' compress {} < '%3' > /dev/null 2>&1")
                           .arg(limit)
                           .arg(game.ucc(), list.fileName())});
    return t.nsecsElapsed() / 1e6;
}

int throughput(int reps)
{
    qputenv("GROMBLE_STANDIN", "sleep=50");
    Game game(200);
    std::printf("200 files, a job of about 50 ms each, %d rounds side by side (medians)\n", reps);
    std::printf("limit  gromble ms   xargs ms   ratio\n");
    for (int limit : {1, 2, 4, 9}) {
        std::vector<double> g, x, r;
        for (int i = 0; i < reps; ++i) {
            const double a = runWindow(game, limit);
            const double b = runXargs(game, limit);
            g.push_back(a);
            x.push_back(b);
            r.push_back(a / b);
        }
        std::printf("%5d  %10.0f  %9.0f   %.3f\n", limit, median(g), median(x), median(r));
        std::fflush(stdout);
    }
    return 0;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void idleRun(int jobs, int limit, int sleepMs)
{
    qputenv("GROMBLE_STANDIN", "nooutput sleep=" + QByteArray::number(sleepMs));
    Game game(jobs);
    double cpu = 0;
    const double wall = runWindow(game, limit, nullptr, [&](Tfrm_UZ_main &) { cpu = cpuSeconds(); });
    cpu = cpuSeconds() - cpu;
    std::printf("%d jobs sleeping %d s at limit %d: wall %.0f ms, the program's CPU %.1f ms = %.3f %% of wall\n",
                jobs, sleepMs / 1000, limit, wall, cpu * 1000, 100.0 * cpu * 1000 / wall);
}

int idle()
{
    idleRun(9, 9, 10000);
    // The dispatch waits for free slots half of this run.
    idleRun(6, 3, 5000);
    return 0;
}

int latency(int count)
{
    qputenv("GROMBLE_STANDIN", "stamp");
    Game game(count);
    std::vector<double> lat;
    Tfrm_UZ_main *w = nullptr;
    QMetaObject::Connection c;
    runWindow(game, 3, &w, [&](Tfrm_UZ_main &win) {
        c = QObject::connect(win.queue(), &QueueModel::dataChanged, [&, q = win.queue()](const QModelIndex &i) {
            if (!q->outcome(i.row()))
                return; // the results cleared at the start
            const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            QFile stamp(q->caption(i.row()) + QStringLiteral(".stamp"));
            if (stamp.open(QIODevice::ReadOnly))
                lat.push_back((now - stamp.readAll().toLongLong()) / 1e6);
        });
    });
    QObject::disconnect(c);
    std::sort(lat.begin(), lat.end());
    std::printf("%zu files at limit 3: exit to row update median %.2f ms, worst %.2f ms\n", lat.size(),
                median(lat), lat.empty() ? 0 : lat.back());
    return 0;
}

// One run of the core's CompressionRun over the game's files; wall time in ms.
double runCore(Game &game, int limit, bool verify, const QString &utDir = {},
               CompressionOptions options = {}, runlogic::RunSummary *summary = nullptr)
{
    QueueModel queue;
    for (const QString &f : game.files)
        queue.add(f, QFileInfo(f).size());
    CompressThreadFactory factory;
    CompressionRun run(queue, factory, [limit] { return limit; });
    options.verify = verify;
    run.setOptions(options);
    bool ended = false;
    QObject::connect(&run, &CompressionRun::runEnded, [&] { ended = true; });
    QElapsedTimer t;
    t.start();
    run.start(utDir.isEmpty() ? game.utDir() : utDir);
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    if (summary)
        *summary = run.summary();
    else if (run.summary().compressed != int(game.files.size()))
        std::fprintf(stderr, "  (%d of %d compressed)\n", run.summary().compressed, int(game.files.size()));
    return ms;
}

// First run (everything compressed) against a second over the unchanged
// folder with skipping on (everything up to date), `reps` times.
void compareSkipping(const char *what, Game &game, int reps, const QString &utDir)
{
    CompressionOptions skipping;
    skipping.skipUpToDate = true;
    std::vector<double> first, second, ratio;
    for (int i = 0; i < reps; ++i) {
        for (const QString &f : game.files)
            QFile::remove(f + QStringLiteral(".uz"));
        runlogic::RunSummary a, b;
        const double x = runCore(game, 3, true, utDir, skipping, &a);
        const double y = runCore(game, 3, true, utDir, skipping, &b);
        if (a.compressed != int(game.files.size()) || b.upToDate != int(game.files.size()))
            std::fprintf(stderr, "  (first run: %d compressed, second: %d up to date)\n", a.compressed, b.upToDate);
        first.push_back(x);
        second.push_back(y);
        ratio.push_back(x / y);
        std::printf("  round %d: first %.0f ms, second %.0f ms\n", i + 1, x, y);
        std::fflush(stdout);
    }
    std::printf("%s: first run %.0f ms, second %.1f ms: %.1f times faster\n", what, median(first),
                median(second), median(ratio));
    std::fflush(stdout);
}

// The game's own compressor, or nothing (and why) when it isn't here.
// Whatever its runs write goes to a home folder of the benchmark's own.
std::unique_ptr<RealGame> realGame(QTemporaryDir &home)
{
    auto real = std::make_unique<RealGame>();
    if (!real->available()) {
        std::printf("the game's own compressor is not here: %s\n", qPrintable(real->whyNot()));
        return nullptr;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    return real;
}

// gromble-cli -j 4 over the game's files against xargs -P 4 giving each to
// the same compressor the same way; medians of `reps` rounds side by side.
// `ownHome`: xargs gives each compressor a home folder of its own, as
// gromble-cli does (the game's Linux tool fails when several share one).
void compareCli(const char *what, Game &game, int reps, const QString &utDir, bool ownHome)
{
    const gamedir::Compressor compressor = gamedir::findCompressor(utDir);
    QStringList command{compressor.program};
    command += compressor.leadingArguments;
    QFile list(game.dir.filePath(QStringLiteral("list.txt")));
    list.open(QIODevice::WriteOnly);
    list.write(QFile::encodeName(game.files.join(QLatin1Char('\n'))) + '\n');
    list.close();
    QString quoted;
    for (const QString &word : command)
        quoted += QLatin1Char('\'') + word + QStringLiteral("' ");
    if (ownHome) {
        QFile wrapper(game.dir.filePath(QStringLiteral("ownhome.sh")));
        wrapper.open(QIODevice::WriteOnly);
        wrapper.write(QStringLiteral("#!/bin/sh\nHOME=$(mktemp -d) || exit 1\nexport HOME\n%1\"$@\"\n"
                                     "code=$?\nrm -rf \"$HOME\"\nexit $code\n")
                          .arg(quoted)
                          .toUtf8());
        wrapper.close();
        wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner);
        quoted = QLatin1Char('\'') + wrapper.fileName() + QStringLiteral("' ");
    }
    std::vector<double> ours, theirs, ratio;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess cli;
        cli.setStandardOutputFile(QProcess::nullDevice());
        cli.start(QStringLiteral(GROMBLE_CLI),
                  QStringList{QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("--game"), utDir,
                              QStringLiteral("--no-skip-up-to-date"), QStringLiteral("--no-redirect")}
                      + game.files);
        cli.waitForFinished(-1);
        const double a = t.nsecsElapsed() / 1e6;
        if (cli.exitCode() != 0)
            std::fprintf(stderr, "  (gromble-cli exited with %d: %s)\n", cli.exitCode(),
                         cli.readAllStandardError().constData());
        t.restart();
        QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("xargs -d '\\n' -P 4 -I{} %1compress {} < '%2' > '%3' 2>&1")
                               .arg(quoted, list.fileName(), game.dir.filePath(QStringLiteral("xargs.log")))});
        const double b = t.nsecsElapsed() / 1e6;
        QFile log(game.dir.filePath(QStringLiteral("xargs.log")));
        log.open(QIODevice::ReadOnly);
        const qsizetype done = log.readAll().count("\nCompressed ");
        if (done < game.files.size() - 1)
            std::fprintf(stderr, "  (xargs: %d of %d compressed)\n", int(done), int(game.files.size()));
        ours.push_back(a);
        theirs.push_back(b);
        ratio.push_back(a / b);
        std::printf("  round %d: gromble-cli %.0f ms, xargs %.0f ms\n", i + 1, a, b);
        std::fflush(stdout);
    }
    std::printf("%s: gromble-cli %.0f ms, xargs -P 4 %.0f ms, ratio %.3f\n", what, median(ours), median(theirs),
                median(ratio));
    std::fflush(stdout);
}

int commandLine(int reps)
{
    // Nothing of the user's: no settings file, the game's tool keeps its
    // files in a home of its own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    std::printf("200 files at 4 at a time, %d rounds side by side (medians)\n", reps);
    {
        qputenv("GROMBLE_STANDIN", "sleep=50");
        Game game(200);
        compareCli("stand-in, a job of about 50 ms", game, reps, game.utDir(), false);
        qunsetenv("GROMBLE_STANDIN");
    }
    const auto real = realGame(home);
    if (!real)
        return 0;
    Game small(200);
    compareCli("the game's compressor, 4 KB packages", small, reps, real->dir() + QLatin1Char('/'), true);
    Game maps(200, testsupport::samplePackage(1 << 20));
    compareCli("the game's compressor, 1 MB map-like packages", maps, reps, real->dir() + QLatin1Char('/'), true);
    return 0;
}

int skipping(int reps)
{
    qunsetenv("GROMBLE_STANDIN");
    std::printf("200 packages at limit 3, %d rounds (medians)\n", reps);
    {
        Game small(200);
        compareSkipping("stand-in, 4 KB packages", small, reps, {});
    }
    Game maps(200, testsupport::samplePackage(1 << 20));
    compareSkipping("stand-in, 1 MB map-like packages", maps, reps, {});

    QTemporaryDir home;
    const auto real = realGame(home);
    if (!real)
        return 0;
    compareSkipping("the game's compressor, 1 MB map-like packages", maps, reps, real->dir() + QLatin1Char('/'));
    return 0;
}

void compareVerification(Game &game, int reps, const QString &utDir)
{
    std::vector<double> with, without, ratio;
    for (int i = 0; i < reps; ++i) {
        const double a = runCore(game, 3, true, utDir);
        const double b = runCore(game, 3, false, utDir);
        with.push_back(a);
        without.push_back(b);
        ratio.push_back(a / b);
        std::printf("  round %d: verified %.0f ms, by exit code %.0f ms\n", i + 1, a, b);
        std::fflush(stdout);
    }
    std::printf("verified %.0f ms, by exit code %.0f ms, ratio %.3f (%+.1f %%)\n", median(with),
                median(without), median(ratio), 100.0 * (median(ratio) - 1.0));
}

int verification(int reps)
{
    qunsetenv("GROMBLE_STANDIN");
    Game game(40, testsupport::samplePackage(1 << 20));
    std::printf("40 packages of 1 MB through the stand-in at limit 3, %d rounds side by side (medians)\n", reps);
    compareVerification(game, reps, {});

    QTemporaryDir home;
    const auto real = realGame(home);
    if (!real)
        return 0;
    std::printf("the same through the game's own compressor, %d rounds\n", reps);
    compareVerification(game, reps, real->dir() + QLatin1Char('/'));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Application app(argc, argv);
    const QString what = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("throughput");
    const int n = argc > 2 ? atoi(argv[2]) : 0;
    if (what == QLatin1String("throughput"))
        return throughput(n > 0 ? n : 3);
    if (what == QLatin1String("idle"))
        return idle();
    if (what == QLatin1String("latency"))
        return latency(n > 0 ? n : 200);
    if (what == QLatin1String("verification"))
        return verification(n > 0 ? n : 3);
    if (what == QLatin1String("skip"))
        return skipping(n > 0 ? n : 3);
    if (what == QLatin1String("cli"))
        return commandLine(n > 0 ? n : 3);
    std::fprintf(stderr, "bench_run throughput [reps] | idle | latency [files] | verification [reps] | skip [reps] | cli [reps]\n");
    return 2;
}
