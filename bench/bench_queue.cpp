// Adding many distinct files to the queue, as a large drop does, on the real
// window (offscreen). Prints the time for each size and the ratio.
//   bench_queue [sizes...]      default: 10000 100000
#include "app/mainwindow.h"
#include "compress/queuemodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Makes n empty files. The running number makes each name unique, as the row count checked later
// requires: file 100 is DM-Map3-100.unr, since 100 % 97 is 3.
QStringList makeFiles(const QTemporaryDir &dir, int n)
{
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString p = dir.filePath(QStringLiteral("DM-Map%1-%2.unr").arg(i % 97).arg(i));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) {
            fprintf(stderr, "can't create %s\n", qPrintable(p));
            std::exit(1);
        }
        names.append(QDir::toNativeSeparators(p));
    }
    // A fixed seed, so that repeated runs add the files in the same unsorted order.
    std::mt19937 rng(42);
    std::shuffle(names.begin(), names.end(), rng);
    return names;
}

// Builds a new window each time, so the queue starts empty, and handles its first events before
// the clock starts. A wrong row count is reported, but the time is still returned.
double dropSeconds(const QStringList &names)
{
    Services services = Services::standard();
    services.programDir = QDir::tempPath();
    Tfrm_UZ_main w(services);
    w.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    w.WMDropFiles(names);
    QApplication::processEvents(); // the list lays out and paints the new rows
    const double s = t.nsecsElapsed() / 1e9;
    if (w.queue()->rowCount() != names.size())
        fprintf(stderr, "expected %lld rows, got %d\n", qlonglong(names.size()), w.queue()->rowCount());
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must precede QApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    double previous = 0;
    for (int n : sizes) {
        QTemporaryDir dir;
        const QStringList names = makeFiles(dir, n);
        // The best run is the one least disturbed by other work.
        double best = 1e9;
        for (int run = 0; run < 3; ++run)
            best = std::min(best, dropSeconds(names));
        printf("%7d files: %.3f s (best of 3)", n, best);
        // From 10000 to 100000 files, about x10 means linear growth and x100 quadratic. The first
        // size has nothing to compare with.
        if (previous > 0)
            printf("  x%.1f of the previous size", best / previous);
        printf("\n");
        previous = best;
    }
    return 0;
}
