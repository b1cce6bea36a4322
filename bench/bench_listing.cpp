// How long the browser takes to list a directory of 20,000 entries: from the
// call of ListDirectory to the list holding every entry in its final order,
// and, apart from that, until the list has laid the entries out once.
//   bench_listing [entries] [runs]
#include "benchsupport.h"
#include "app/mainwindow.h"
#include "browser/browserentries.h"
#include "browser/fileexplorerlist.h"
#include "platform/directorylist.h"
#include "platform/textorder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using benchsupport::median;

// Folders, packages of every kind, compressed packages (not shown) and
// other files, created in shuffled order.
void fill(const QString &dir, int entries)
{
    // Entry i takes kinds[i % 8], but every tenth is a folder instead. Entry 13, for example,
    // becomes ctf-Map00013.unr.uz. The number in each name keeps all names distinct, so no two
    // entries fall on the same file.
    static const char *const kinds[] = {".unr", ".umx", ".uax", ".u", ".utx", ".unr.uz", ".txt", ".UNR"};
    std::vector<QString> names;
    for (int i = 0; i < entries; ++i) {
        if (i % 10 == 0)
            names.push_back(QStringLiteral("Folder-%1").arg(i, 5, 10, QLatin1Char('0')));
        else
            names.push_back(QStringLiteral("%1-Map%2%3")
                                .arg(i % 3 == 0 ? "DM" : i % 3 == 1 ? "ctf" : "As")
                                .arg(i, 5, 10, QLatin1Char('0'))
                                .arg(QLatin1String(kinds[i % 8])));
    }
    // The fixed seed gives the same creation order on each run, so the figures can be compared.
    std::shuffle(names.begin(), names.end(), std::mt19937(20));
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("Folder")))
            QDir(dir).mkdir(name);
        else
            QFile(dir + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
    }
}

// Takes the times by value, so sorting leaves the caller's vector alone. Needs at least one time,
// as front() and back() of an empty vector are undefined.
void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms\n", what, ms.front(), median(ms), ms.back());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;

    QTemporaryDir tmp;
    fill(tmp.path(), entries);
    const QString dir = QDir::toNativeSeparators(tmp.path()) + QDir::separator();

    QTemporaryDir programDir;
    Services services = Services::standard();
    services.programDir = programDir.path();
    Tfrm_UZ_main w(services);
    w.show();
    w.ListDirectory(dir); // warm the file system's caches
    app.processEvents();

    std::vector<double> enumerate, order, listing, laidOut;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // Enumerating and ordering are timed here on their own, outside the window, to show how
        // much of ListDirectory's time they account for.
        const auto found = platform::enumerateDirectory(dir);
        enumerate.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const auto shown = browserentries::listing(*found);
        order.push_back(t.nsecsElapsed() / 1e6);

        // Moves the list to another directory and lets the pending events run before the clock
        // restarts, so each timed call has to replace different contents.
        w.ListDirectory(QDir::toNativeSeparators(QDir::tempPath()) + QDir::separator());
        app.processEvents();
        t.restart();
        w.ListDirectory(dir);
        listing.push_back(t.nsecsElapsed() / 1e6);
        w.lv_FileExplorer->doItemsLayout();
        // The clock is not restarted after the listing, so this time includes it: 40 ms listed and
        // 55 ms laid out means 15 ms for the layout.
        laidOut.push_back(t.nsecsElapsed() / 1e6);
        app.processEvents();
    }

    // The list is complete and in order.
    const FileExplorerList &list = *w.lv_FileExplorer;
    int packages = 0;
    for (int r = 1; r < list.count(); ++r) {
        // Comparing neighbours is enough to prove the whole order. Equal captions pass; only a row
        // that sorts before its predecessor fails.
        if (platform::compareText(list.entry(r - 1).caption, list.entry(r).caption) > 0) {
            std::printf("out of order at row %d\n", r);
            return 1;
        }
        packages += list.entry(r).image == browserentries::PackageImage;
    }
    std::printf("%d entries on disk, %d listed (%d packages), %d runs\n", entries, list.count(), packages, runs);
    report("enumeration", enumerate);
    report("pictures and order (sorted once)", order);
    report("ListDirectory: call -> list in final order", listing);
    report("... and laid out in columns", laidOut);
    // Some systems refuse to remove a process's current directory, so the process steps out before
    // tmp deletes the listed folder.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
