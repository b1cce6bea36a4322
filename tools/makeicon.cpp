// Writes the application icon file that the Windows executable carries,
// from the same drawing code the window uses:  makeicon <out.ico>
// The result is kept in app/gromble.ico; run the `icon` target after changing
// the picture.
#include "app/pictures.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QtEndian>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: makeicon <out.ico>\n");
        return 2;
    }
    QList<QByteArray> images;
    QList<int> sizes{16, 32};
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pictures::appIcon(size).save(&buffer, "PNG");
        images.append(png);
    }
    // ICONDIR, then one ICONDIRENTRY per image, then the PNG data.
    QByteArray ico;
    auto u16 = [&](quint16 v) { ico.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xFFFF)); u16(quint16(v >> 16)); };
    u16(0);
    u16(1);
    u16(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        ico.append(char(sizes[i])).append(char(sizes[i])).append('\0').append('\0');
        u16(1);
        u16(32);
        u32(quint32(images[i].size()));
        u32(offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &png : images)
        ico.append(png);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        fprintf(stderr, "makeicon: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
