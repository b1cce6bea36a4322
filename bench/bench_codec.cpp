// Decoding and encoding a 5 MB map with the .uz codec, and verifying a .uz
// against its package on disk. Prints MB/s of package bytes (best of a few
// runs) by the process's CPU time, which a busy shared machine disturbs less
// than the wall clock (also shown), and the size the writer reaches.
// Then verifies 200 MB of generated 1 MB packages on three threads at once, as
// a second run over a folder of maps does, and prints the wall time.
//   bench_codec [package files...]   default: a generated 5 MB map
// Target: decoding at least 50 MB/s (verifying a 5 MB map under 0.1 s).
#include "codec/samplepackage.h"
#include "uz/uzcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int Runs = 5;

struct Seconds
{
    double cpu = 1e9;
    double wall = 1e9;
};

Seconds best(const std::function<void()> &work)
{
    Seconds s;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer t;
        t.start();
        const std::clock_t c = std::clock();
        work();
        s.cpu = std::min(s.cpu, double(std::clock() - c) / CLOCKS_PER_SEC);
        s.wall = std::min(s.wall, t.nsecsElapsed() / 1e9);
    }
    return s;
}

bool measure(const QString &label, const QByteArray &package)
{
    const double mb = package.size() / 1e6;
    std::printf("%s: %.2f MB\n", qPrintable(label), mb);
    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("package"));
    QFile f(packagePath);
    if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size())
        return false;
    f.close();
    for (const uz::Signature s : {uz::Signature::S1234, uz::Signature::S5678}) {
        QByteArray file;
        const Seconds encode = best([&] { file = uz::encode(package, QStringLiteral("DM-Bench.unr"), s); });
        uz::Content content;
        const Seconds decode = best([&] { content = uz::decode(file); });
        if (!content.ok() || content.package != package) {
            std::printf("  round trip failed: %s\n", qPrintable(content.error));
            return false;
        }
        const QString uzPath = packagePath + QStringLiteral(".uz");
        QFile::remove(uzPath);
        if (!uz::writeFile(uzPath, package, QStringLiteral("DM-Bench.unr"), nullptr, s))
            return false;
        uz::Verification v;
        const Seconds verify = best([&] { v = uz::verify(uzPath, packagePath); });
        if (v.outcome != uz::Verification::Matches)
            return false;
        std::printf("  signature %d: the .uz is %.1f%% of the package\n", int(s), 100.0 * file.size() / package.size());
        std::printf("    encode  %6.1f MB/s  %.3f s CPU  (wall %.3f s)\n", mb / encode.cpu, encode.cpu, encode.wall);
        std::printf("    decode  %6.1f MB/s  %.3f s CPU  (wall %.3f s)\n", mb / decode.cpu, decode.cpu, decode.wall);
        std::printf("    verify  %6.1f MB/s  %.3f s CPU  (wall %.3f s), both files read from disk\n",
                    mb / verify.cpu, verify.cpu, verify.wall);
    }
    return true;
}

// 40 packages of 1 MB, each verified five times, on `threads` threads.
bool measureParallel(int threads)
{
    constexpr int Packages = 40;
    constexpr int Rounds = 5;
    QTemporaryDir dir;
    QStringList paths;
    qint64 bytes = 0;
    for (int i = 0; i < Packages; ++i) {
        const QByteArray package = testsupport::samplePackage(1 << 20, quint32(100 + i));
        const QString path = dir.filePath(QStringLiteral("p%1.unr").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size())
            return false;
        f.close();
        if (!uz::writeFile(path + QStringLiteral(".uz"), package, QFileInfo(path).fileName()))
            return false;
        paths.append(path);
        bytes += package.size();
    }
    std::atomic<int> nextJob{0};
    std::atomic<bool> ok{true};
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) {
        pool.emplace_back([&] {
            for (int job; (job = nextJob++) < Packages * Rounds;) {
                const QString &path = paths[job % Packages];
                if (uz::verify(path + QStringLiteral(".uz"), path).outcome != uz::Verification::Matches)
                    ok = false;
            }
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    const double wall = t.nsecsElapsed() / 1e9;
    const double mb = double(bytes) * Rounds / 1e6;
    std::printf("verifying %.0f MB of 1 MB packages on %d threads: %.2f s wall, %.1f MB/s\n", mb, threads, wall,
                mb / wall);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    bool ok = true;
    if (files.isEmpty()) {
        ok = measure(QStringLiteral("generated map"), testsupport::samplePackage(5 * 1024 * 1024));
        ok = measureParallel(3) && ok;
    }
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        ok = measure(QFileInfo(path).fileName(), f.readAll()) && ok;
    }
    return ok ? 0 : 1;
}
