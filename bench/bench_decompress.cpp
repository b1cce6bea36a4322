// Decompressing .uz files to disk with decompression::decompress(), as
// gromble-cli --decompress and the window do, by hand (figures, no pass/fail).
//   bench_decompress speed [runs]   the generated 5 MB map as a .uz of each signature,
//                                   written to a file again and again: MB/s of package
//                                   written (median of the runs, 9 by default), on this
//                                   thread alone and with the idle cores helping. Run it
//                                   under `taskset -c 0,1` for two cores.
//   bench_decompress memory [MB]    the peak memory (VmHWM) of decompressing one map-like
//                                   package (50 MB), and of a crafted .uz of a few KB,
//                                   signature 5678 of nothing but zeros, that makes a
//                                   package of that size, and of 512 MB, with the size
//                                   limit at its default (1 GiB); each in a process of its
//                                   own, shown as a multiple of the package's size.
#include "benchsupport.h"
#include "codec/samplepackage.h"
#include "decompress/decompression.h"
#include "uz/parallel.h"
#include "uz/uzcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using benchsupport::median;
using benchsupport::writeBytes;

// This process's peak resident memory so far, in KB.
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

decompression::Options intoFolder(const QString &folder)
{
    decompression::Options options;
    options.target.place = decompression::Target::Place::Folder;
    options.target.folder = folder;
    return options;
}

int speed(int runs)
{
    const QByteArray package = testsupport::samplePackage(5 * 1024 * 1024);
    const double mb = package.size() / 1e6;
    std::printf("the generated map, %.2f MB, decompressed to a file (%d cores here), medians of %d:\n", mb,
                uz::parallel::cores(), runs);
    for (const uz::Signature s : {uz::Signature::S1234, uz::Signature::S5678}) {
        QTemporaryDir dir;
        const QString uzPath = dir.filePath(QStringLiteral("DM-Bench.unr.uz"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkdir(out);
        if (!writeBytes(uzPath, uz::encode(package, QStringLiteral("DM-Bench.unr"), s)))
            return 1;
        double rate[2] = {};
        for (const bool helped : {false, true}) {
            uz::parallel::setHelpersAllowed(helped);
            std::vector<double> seconds;
            for (int i = 0; i < runs; ++i) {
                QFile::remove(QDir(out).filePath(QStringLiteral("DM-Bench.unr")));
                QElapsedTimer t;
                t.start();
                const decompression::Result r = decompression::decompress(uzPath, intoFolder(out));
                seconds.push_back(t.nsecsElapsed() / 1e9);
                if (r.kind != decompression::Result::Kind::Decompressed || r.packageSize != package.size()) {
                    std::printf("  not decompressed: %s\n", qPrintable(r.reason));
                    return 1;
                }
            }
            rate[helped] = mb / median(seconds);
        }
        uz::parallel::setHelpersAllowed(true);
        std::printf("  signature %d: one thread %6.1f MB/s, idle cores helping %6.1f MB/s\n", int(s), rate[0],
                    rate[1]);
    }
    return 0;
}

// In a child: decompresses `uzPath` into `out` and prints the package's
// size, the peak memory before and after in KB, and the wall time in ms.
int memoryChild(const QString &uzPath, const QString &out)
{
    const long before = peakKb();
    QElapsedTimer t;
    t.start();
    const decompression::Result r = decompression::decompress(uzPath, intoFolder(out));
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%lld %ld %ld %.0f\n", r.packageSize, before, peakKb(), ms);
    if (r.kind != decompression::Result::Kind::Decompressed)
        std::fprintf(stderr, "not decompressed: %s\n", qPrintable(r.reason));
    return r.kind == decompression::Result::Kind::Decompressed ? 0 : 1;
}

bool memoryOf(const char *label, const QByteArray &package, uz::Signature signature)
{
    QTemporaryDir dir;
    const QString uzPath = dir.filePath(QStringLiteral("DM-Bench.unr.uz"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    const QByteArray file = uz::encode(package, QStringLiteral("DM-Bench.unr"), signature);
    if (!writeBytes(uzPath, file))
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child"), uzPath, out});
    p.waitForFinished(-1);
    const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
    const double size = words.value(0).toDouble();
    const double before = words.value(1).toDouble() * 1024, peak = words.value(2).toDouble() * 1024;
    if (p.exitCode() != 0 || size != package.size())
        return false;
    std::printf("%s: .uz %lld bytes, package %.1f MB: peak %.1f MB, %.2f times the package "
                "(%.1f MB before it began, %.2f times for the rest), %.0f ms\n",
                label, qint64(file.size()), size / 1048576, peak / 1048576, peak / size, before / 1048576,
                (peak - before) / size, words.value(3).toDouble());
    return true;
}

int memory(int mb)
{
    const qsizetype size = qsizetype(mb) << 20;
    bool ok = memoryOf("a map-like package", testsupport::samplePackage(size, 50), uz::Signature::S1234);
    ok = memoryOf("zeros, signature 5678", QByteArray(size, '\0'), uz::Signature::S5678) && ok;
    ok = memoryOf("zeros, signature 5678", QByteArray(qsizetype(512) << 20, '\0'), uz::Signature::S5678) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    const int n = args.value(1).toInt();
    if (what == QLatin1String("child") && args.size() == 3)
        return memoryChild(args[1], args[2]);
    if (what == QLatin1String("speed"))
        return speed(n > 0 ? n : 9);
    if (what == QLatin1String("memory"))
        return memory(n > 0 ? n : 50);
    std::fprintf(stderr, "bench_decompress speed [runs] | memory [MB]\n");
    return 2;
}
