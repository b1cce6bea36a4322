// Writes the application icon from the same drawing code the window uses:
//   makeicon <out.ico> [<hicolor dir>]
// The .ico goes into gromble.exe; with a second argument, PNGs for the Linux
// desktop are written as <hicolor dir>/<N>x<N>/apps/gromble.png.
// Both are kept in the repository (app/gromble.ico, packaging/icons/hicolor):
// run the `icon` target after changing the picture.
#include "app/pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

namespace {

QByteArray png(int size)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    pictures::appIcon(size).save(&buffer, "PNG");
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) {
        fprintf(stderr, "makeicon: can't write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// ICONDIR, then one ICONDIRENTRY per image, then the PNG data. A size of
// 256 is written as 0 in the entry's byte.
QByteArray ico(const QList<int> &sizes)
{
    QList<QByteArray> images;
    for (int size : sizes)
        images.append(png(size));
    QByteArray ico;
    auto u8 = [&](int v) { ico.append(char(v & 0xFF)); };
    auto u16 = [&](quint16 v) { u8(v); u8(v >> 8); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xFFFF)); u16(quint16(v >> 16)); };
    u16(0);
    u16(1);
    u16(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        u8(sizes[i]);
        u8(sizes[i]);
        u8(0);
        u8(0);
        u16(1);
        u16(32);
        u32(quint32(images[i].size()));
        u32(offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        ico.append(image);
    return ico;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: makeicon <out.ico> [<hicolor dir>]\n");
        return 2;
    }
    // Explorer's small, normal, medium and large views.
    if (!writeFile(QString::fromLocal8Bit(argv[1]), ico({16, 32, 48, 256})))
        return 1;
    if (argc == 3) {
        const QDir hicolor(QString::fromLocal8Bit(argv[2]));
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QString dir = QStringLiteral("%1x%1/apps").arg(size);
            if (!hicolor.mkpath(dir) || !writeFile(hicolor.filePath(dir + QStringLiteral("/gromble.png")), png(size)))
                return 1;
        }
    }
    return 0;
}
