#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <random>

namespace testsupport {

// Bytes shaped like a map package: a header, a name table, import and export
// tables of small numbers, then objects: property records that repeat with a
// few changes, brush geometry (floats), texture-like pixel rows, script text
// and some noise. Compresses about as well as a real package (to 35-45 %).
inline QByteArray samplePackage(qsizetype size, quint32 seed = 1)
{
    std::mt19937 random(seed);
    QByteArray out;
    out.reserve(size + 8192);
    const auto putInt = [&](qint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto putFloat = [&](float f) {
        qint32 v;
        static_assert(sizeof v == sizeof f);
        std::memcpy(&v, &f, sizeof v);
        putInt(v);
    };
    putInt(qint32(0x9E2A83C1));
    putInt(69);
    for (int i = 0; i < 14; ++i)
        putInt(qint32(random() % 100000));
    static const char *const words[] = {"Actor", "Brush", "Light", "Mover", "Trigger", "PlayerStart",
                                        "Texture", "Sound", "Emitter", "ZoneInfo", "PathNode", "Mesh",
                                        "Location", "Rotation", "DrawScale", "bHidden", "Tag", "Event"};
    const int wordCount = int(sizeof words / sizeof *words);
    for (int i = 0; out.size() < size / 16; ++i) {
        const QByteArray name = QByteArray(words[random() % wordCount]) + QByteArray::number(i % 300);
        out.append(char(name.size() + 1));
        out.append(name);
        out.append('\0');
        putInt(0x00070010);
    }
    for (int i = 0; out.size() < size / 8; ++i) {
        out.append(char(random() % 40));
        out.append(char(random() % 8));
        putInt(-qint32(random() % 200));
        out.append(char(i % 128));
    }
    while (out.size() < size) {
        const int block = 256 + int(random() % 8192);
        switch (random() % 8) {
        case 0:
        case 1: { // property records
            const int x = int(random() % 4096);
            for (int i = 0; i < block / 24; ++i) {
                out.append(char(random() % 60));
                out.append("\x22\x05", 2);
                putFloat(float(x + int(random() % 16)));
                putFloat(float(i * 32));
                putFloat(-128.0f);
                out.append(char(0x1b));
                putInt(i);
                out.append('\0');
            }
            break;
        }
        case 2: { // brush geometry
            float v = float(random() % 1000);
            for (int i = 0; i < block / 4; ++i) {
                v += float(int(random() % 9) - 4) * 16.0f;
                putFloat(v);
            }
            break;
        }
        case 3:
        case 4: { // pixel rows of a palettised texture
            int c = int(random() % 256);
            for (int i = 0; i < block; ++i) {
                if (random() % 4 == 0)
                    c = qBound(0, c + int(random() % 7) - 3, 255);
                out.append(char(c));
            }
            break;
        }
        case 5: { // script text
            static const char *const lines[] = {
                "function PostBeginPlay()\r\n{\r\n\tSuper.PostBeginPlay();\r\n",
                "\tif ( Level.NetMode != NM_DedicatedServer )\r\n",
                "\t\tSetTimer(1.0, true);\r\n}\r\n", "var() float Damage;\r\n",
                "defaultproperties\r\n{\r\n\tbHidden=True\r\n}\r\n"};
            for (int n = 0; n < block / 40; ++n)
                out.append(lines[random() % 5]);
            break;
        }
        case 6: // zero-filled space
            out.append(QByteArray(block / 4, '\0'));
            break;
        default: // noise: sound samples, compressed textures
            for (int i = 0; i < block; ++i)
                out.append(char(random()));
        }
    }
    out.truncate(size);
    return out;
}

// Bytes of which none equals the one before it: the first RLE passes them
// through unchanged, so they fill BWT blocks byte for byte.
inline QByteArray runFreeBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(1 + (i * 7 + i / 251) % 253 + (i % 2));
    for (qsizetype i = 1; i < size; ++i)
        if (out[i] == out[i - 1])
            out[i] = char(out[i] + 1);
    return out;
}

// Runs of exactly five equal bytes, one letter and then another: the first
// RLE makes six bytes of every five, the most it can.
inline QByteArray runsOfFive(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 5);
    for (qsizetype i = 0; out.size() < size; ++i)
        out.append(QByteArray(5, char('a' + i % 2)));
    out.truncate(size);
    return out;
}

inline QByteArray randomBytes(qsizetype size, quint32 seed, int alphabet = 256)
{
    std::mt19937 random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(random() % alphabet);
    return out;
}

} // namespace testsupport
