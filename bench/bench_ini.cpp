// How long reading one value from Gromble.ini and setting one take, for
// files of pathological shapes (lines of "[", CR-only lines, keys without
// "=", one long line, many sections, many keys) at 200 KB and 1 MB, and how
// many bytes the reader searched per byte of text. Reading must stay linear:
// five times the size, about five times the time.
//   bench_ini [runs]
#include "benchsupport.h"
#include "platform/inifile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using benchsupport::median;

struct Shape
{
    const char *name;
    std::function<QByteArray(qsizetype)> make; // a text of about that many bytes
};

// Lines of `line` up to `size` bytes.
QByteArray repeatedTo(const QByteArray &line, qsizetype size)
{
    return line.repeated(size / line.size());
}

QByteArray numbered(const char *before, const char *after, qsizetype size, const QByteArray &head = {})
{
    QByteArray text = head;
    for (int i = 0; text.size() < size; ++i)
        text += before + QByteArray::number(i) + after;
    return text;
}

const std::vector<Shape> &shapes()
{
    static const std::vector<Shape> all{
        {"lines of [", [](qsizetype n) { return repeatedTo("[\n", n); }},
        {"lines of [ with CR alone", [](qsizetype n) { return repeatedTo("[\r", n); }},
        {"keys without =", [](qsizetype n) { return repeatedTo("k\n", n); }},
        {"one long line", [](qsizetype n) { return QByteArray(n, '['); }},
        {"one long value", [](qsizetype n) { return "[general]\nutdir=" + QByteArray(n, 'x') + '\n'; }},
        {"many sections", [](qsizetype n) { return numbered("[s", "]\n", n) + "[general]\nutdir=/ut/\n"; }},
        {"many keys", [](qsizetype n) { return numbered("k", "=v\n", n, "[general]\n") + "utdir=/ut/\n"; }},
    };
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Gromble.ini"));
    std::printf("%-26s %8s %12s %12s %12s %10s\n", "shape", "size", "value ms", "withValue ms",
                "readFile ms", "searched/B");
    for (const Shape &shape : shapes()) {
        for (const qsizetype size : {qsizetype(200'000), qsizetype(1'000'000)}) {
            const QByteArray text = shape.make(size);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
                return 1;
            file.close();
            std::vector<double> reading, writing, fromFile;
            quint64 searched = 0;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer clock;
                const quint64 before = ini::bytesSearched();
                clock.start();
                ini::value(text, "general", "MaxThreads");
                reading.push_back(clock.nsecsElapsed() / 1e6);
                searched = ini::bytesSearched() - before;
                clock.restart();
                ini::withValue(text, "general", "MaxThreads", "4", "\n");
                writing.push_back(clock.nsecsElapsed() / 1e6);
                clock.restart();
                ini::readFile(path, "general", "MaxThreads");
                fromFile.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::printf("%-26s %8lld %12.2f %12.2f %12.2f %10.2f\n", shape.name, static_cast<long long>(text.size()),
                        median(reading), median(writing), median(fromFile), double(searched) / text.size());
        }
    }
    return 0;
}
