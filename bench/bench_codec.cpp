// Decoding and encoding a 5 MB map with the .uz codec, and verifying a .uz
// against its package on disk. Prints MB/s of package bytes (best of a few
// runs): on one thread by the process's CPU time, which a busy shared
// machine disturbs less than the wall clock (also shown), and with the idle
// cores helping by the wall clock; and the size the writer reaches.
// Target: encoding at least 30 MB/s on one thread.
// Then verifies 200 MB of generated 1 MB packages on three threads at once, as
// a second run over a folder of maps does, and prints the wall time.
//   bench_codec [package files...]   default: a generated 5 MB map
// Target: decoding at least 50 MB/s (verifying a 5 MB map under 0.1 s).
//
// Crafted .uz files beside a package, verified as the up-to-date check does:
//   bench_codec crafted [package bytes] [case]   default: Core.u's size, every case
// Cases: "fault", a code tree of inner nodes only (4.5 MB of 0xFF bytes), as
// a user met it beside Core.u; "inner", the same as large as a .uz of the
// package may be; "deep", codes of 255 bits each, as many as the package
// allows (the slowest Huffman stream to decode); "blocks", a BWT stage of
// empty blocks, as many as the package allows. Prints each verification's
// outcome and time; run one case under `/usr/bin/time -v` for its peak
// memory. Target: the fault's case under 50 MB.
//
// Suffix sorting, most of the encoder's time, on its own:
//   bench_codec sort   the 256 KiB blocks of the generated map after RLE,
//                      sortSuffixes (libdivsufsort where the build has it)
//                      against the own SA-IS, MB/s
#include "codec/samplepackage.h"
#include "files/uzfile.h"
#include "uz/bwt.h"
#include "uz/huffman.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/rle.h"
#include "uz/suffixarray.h"
#include "uz/uzcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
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
    std::printf("%s: %.2f MB (%d cores here)\n", qPrintable(label), mb, uz::parallel::cores());
    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("package"));
    QFile f(packagePath);
    if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size())
        return false;
    f.close();
    for (const uz::Signature s : {uz::Signature::S1234, uz::Signature::S5678}) {
        QByteArray file;
        uz::Content content;
        uzfile::Proof v;
        const QString uzPath = packagePath + QStringLiteral(".uz");
        // On this thread alone, then with the idle cores as helpers.
        Seconds encode[2], decode[2], verify[2];
        for (const bool helped : {false, true}) {
            uz::parallel::setHelpersAllowed(helped);
            encode[helped] = best([&] { file = uz::encode(package, QStringLiteral("DM-Bench.unr"), s); });
            decode[helped] = best([&] { content = uz::decode(file); });
            if (!content.ok() || content.package != package) {
                std::printf("  round trip failed: %s\n", qPrintable(content.failure.message));
                return false;
            }
            QFile::remove(uzPath);
            if (!uzfile::writeFile(uzPath, package, QStringLiteral("DM-Bench.unr"), nullptr, s))
                return false;
            verify[helped] = best([&] { v = uzfile::verify(uzPath, packagePath); });
            if (v.outcome != uzfile::Proof::Matches)
                return false;
        }
        uz::parallel::setHelpersAllowed(true);
        std::printf("  signature %d: the .uz is %.1f%% of the package\n", int(s), 100.0 * file.size() / package.size());
        const auto line = [&](const char *what, const Seconds (&t)[2]) {
            std::printf("    %-7s one thread %6.1f MB/s (%.3f s CPU, wall %.3f s); all cores %6.1f MB/s (wall %.3f s)\n",
                        what, mb / t[0].cpu, t[0].cpu, t[0].wall, mb / t[1].wall, t[1].wall);
        };
        line("encode", encode);
        line("decode", decode);
        line("verify", verify);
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
        if (!uzfile::writeFile(path + QStringLiteral(".uz"), package, QFileInfo(path).fileName()))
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
                if (uzfile::verify(path + QStringLiteral(".uz"), path).outcome != uzfile::Proof::Matches)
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

QByteArray int32le(qint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// Writes `count` bytes of `byte` a megabyte at a time, so that the bench
// holds no more of a crafted file than verifying it needs.
bool writeRepeated(QFile &f, char byte, qint64 count)
{
    const QByteArray chunk(1 << 20, byte);
    for (; count > 0; count -= chunk.size()) {
        const qint64 n = std::min<qint64>(count, chunk.size());
        if (f.write(chunk.constData(), n) != n)
            return false;
    }
    return true;
}

// Writes the crafted .uz `kind` for a package of `packageSize` bytes.
bool writeCrafted(QFile &f, const QString &kind, qint64 packageSize)
{
    QByteArray head = int32le(1234) + QByteArray("\x07" "Core.u\0", 8);
    const qint64 limit = uz::maxFileSize(packageSize);
    const qint64 total = uz::maxHuffmanTotal(packageSize, uz::Signature::S1234);
    if (kind == QLatin1String("fault") || kind == QLatin1String("inner")) {
        head += int32le(1);
        const qint64 rest = kind == QLatin1String("fault") ? 4500000 : limit - head.size();
        return f.write(head) == head.size() && writeRepeated(f, '\xff', rest);
    }
    if (kind == QLatin1String("deep")) {
        // A chain of 255 inner nodes, each with a leaf on its 0 side: 2559
        // bits of tree. Every code is that of the deepest leaf, 255 ones.
        const qint64 count = std::min<qint64>(total, (limit - head.size() - 4 - 320) * 8 / 255);
        QByteArray tree(320, '\0');
        qint64 bit = 0;
        const auto put = [&](int value, int bits) {
            for (int k = 0; k < bits; ++k, ++bit)
                if ((value >> k) & 1)
                    tree[bit / 8] = char(tree[bit / 8] | (1 << (bit % 8)));
        };
        for (int i = 0; i < 255; ++i) {
            put(1, 1);
            put(0, 1);
            put(i, 8);
        }
        put(0, 1);
        put(255, 8);
        // The codes start at bit 2559, the last bit of the tree's last byte.
        tree[bit / 8] = char(tree[bit / 8] | (1 << (bit % 8)));
        const qint64 codeBits = count * 255 - 1;
        head += int32le(qint32(count));
        return f.write(head + tree) == head.size() + tree.size() && writeRepeated(f, '\xff', codeBits / 8)
            && writeRepeated(f, char((1 << (codeBits % 8)) - 1), codeBits % 8 ? 1 : 0);
    }
    if (kind == QLatin1String("blocks")) {
        // Blocks of length 0: a header (0, First 0, Last 0) and one byte.
        QByteArray stage = QByteArray(13, '\0').repeated(qsizetype(total / 13));
        uz::stages::mtfEncode(stage);
        return f.write(head + uz::stages::huffmanEncode(stage)) > 0;
    }
    return false;
}

bool measureCrafted(qint64 packageSize, const QString &only)
{
    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("Core.u"));
    const QString uzPath = packagePath + QStringLiteral(".uz");
    {
        QFile f(packagePath);
        const QByteArray package = testsupport::samplePackage(packageSize);
        if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size())
            return false;
    }
    std::printf("beside a package of %lld bytes (a .uz of it takes at most %lld bytes):\n",
                static_cast<long long>(packageSize), static_cast<long long>(uz::maxFileSize(packageSize)));
    for (const QString &kind : {QStringLiteral("fault"), QStringLiteral("inner"), QStringLiteral("deep"),
                               QStringLiteral("blocks")}) {
        if (!only.isEmpty() && kind != only)
            continue;
        {
            QFile f(uzPath);
            if (!f.open(QIODevice::WriteOnly) || !writeCrafted(f, kind, packageSize))
                return false;
        }
        uzfile::Proof v;
        const Seconds verify = best([&] { v = uzfile::verify(uzPath, packagePath); });
        std::printf("  %-7s %10lld bytes: %.4f s CPU (wall %.4f s): %s\n", qPrintable(kind),
                    static_cast<long long>(QFileInfo(uzPath).size()), verify.cpu, verify.wall,
                    qPrintable(v.reason));
        if (v.outcome == uzfile::Proof::Matches)
            return false;
    }
    return true;
}

bool measureSort()
{
    const QByteArray text = uz::stages::rleEncode(testsupport::samplePackage(5 * 1024 * 1024));
    const double mb = text.size() / 1e6;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.constData());
    std::vector<int32_t> sa(size_t(uz::stages::BwtBlockSize)), own(sa.size());
    const auto sortBlocks = [&](void (*sort)(const uint8_t *, int32_t, int32_t *), std::vector<int32_t> &out) {
        for (qsizetype start = 0; start < text.size(); start += uz::stages::BwtBlockSize)
            sort(bytes + start, int32_t(std::min<qsizetype>(uz::stages::BwtBlockSize, text.size() - start)),
                 out.data());
    };
    std::printf("sorting the suffixes of a generated map's blocks after RLE: %.2f MB\n", mb);
    const Seconds library = best([&] { sortBlocks(uz::sortSuffixes, sa); });
    const Seconds sais = best([&] { sortBlocks(uz::sais::sortSuffixes, own); });
    const QByteArray label = QByteArray("sortSuffixes, ") + uz::suffixSorterName() + ':';
    for (const auto &[name, s] : {std::pair{label.constData(), library}, std::pair{"uz::sais::sortSuffixes:", sais}})
        std::printf("  %-36s %6.1f MB/s  %.3f s CPU  (wall %.3f s)\n", name, mb / s.cpu, s.cpu, s.wall);
    return sa == own; // both hold the last block's order
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.value(0) == QLatin1String("crafted")) {
        const qint64 size = files.size() > 1 ? files[1].toLongLong() : 67362;
        return measureCrafted(size, files.value(2)) ? 0 : 1;
    }
    if (files.value(0) == QLatin1String("sort"))
        return measureSort() ? 0 : 1;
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
