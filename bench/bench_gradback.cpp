// Median time of one full paint of the about panel's gradient (429 x 355,
// gold to grey, 255 lines) in each style: compose off screen, copy to the
// screen. Run by hand: QT_QPA_PLATFORM=offscreen ./bench_gradback [rounds]
#include "controls/gradback.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPaintEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {


} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 500;

    TGradBack g;
    g.resize(429, 355);
    g.setBeginColor(colors::Gold);
    g.setEndColor(colors::Grey);
    g.setLines(255);
    g.show();
    QApplication::processEvents();
    testsupport::PaintCounter paints;
    g.installEventFilter(&paints);

    std::printf("%d paints of 429 x 355, 255 lines, per style (median, fastest, slowest):\n",
                rounds);
    const QMetaEnum styles = QMetaEnum::fromType<TGradBack::TGradientStyle>();
    for (int s = 0; s < styles.keyCount(); ++s) {
        g.setGradientStyle(TGradBack::TGradientStyle(styles.value(s)));
        g.repaint(); // warm up
        paints.count = 0;
        std::vector<qint64> ns;
        ns.reserve(rounds);
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            g.repaint();
            ns.push_back(t.nsecsElapsed());
        }
        if (paints.count != rounds) {
            std::fprintf(stderr, "%s: %d paints for %d rounds\n", styles.key(s), paints.count, rounds);
            return 1;
        }
        std::sort(ns.begin(), ns.end());
        std::printf("  %-14s %8.3f ms %8.3f ms %8.3f ms\n", styles.key(s),
                    ns[ns.size() / 2] / 1e6, ns.front() / 1e6, ns.back() / 1e6);
    }
    return 0;
}
