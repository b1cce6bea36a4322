// Writes a demo game directory for tools/run.sh: the stand-in compressor as
// System/UCC.exe and a few dozen generated packages of the sizes real ones
// have, in Maps, Music, Sounds, Textures and System.
//   makedemo <game directory> <stand-in compressor>
// Files that exist already are left as they are.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <random>

namespace {

struct Package
{
    const char *folder;
    const char *name;
    int kib; // size in KiB
};

// Invented names; sizes as such packages have.
const Package Packages[] = {
    {"Maps", "DM-Foundry.unr", 2380},     {"Maps", "DM-Quarry.unr", 1630},
    {"Maps", "DM-Lighthouse.unr", 3120},  {"Maps", "DM-Cistern.unr", 940},
    {"Maps", "DM-Smelter.unr", 1215},     {"Maps", "DM-Windmill.unr", 2760},
    {"Maps", "CTF-Twinpeaks.unr", 3480},  {"Maps", "CTF-Glacier.unr", 2210},
    {"Maps", "CTF-Canyon.unr", 4050},     {"Maps", "DOM-Crossroads.unr", 1870},
    {"Maps", "AS-Convoy.unr", 5230},      {"Maps", "DM-Vault.unr", 610},
    {"Music", "Foundry.umx", 1180},       {"Music", "Glacier.umx", 760},
    {"Music", "Canyon.umx", 1490},        {"Music", "Convoy.umx", 980},
    {"Music", "Menu.umx", 340},           {"Music", "Vault.umx", 615},
    {"Sounds", "AmbIndustry.uax", 1820},  {"Sounds", "AmbOutdoor.uax", 2240},
    {"Sounds", "WeaponFire.uax", 905},    {"Sounds", "Announcer.uax", 1370},
    {"Sounds", "Footsteps.uax", 215},     {"Sounds", "Doors.uax", 128},
    {"Textures", "FoundryTex.utx", 3650}, {"Textures", "GlacierTex.utx", 2890},
    {"Textures", "CanyonRock.utx", 4420}, {"Textures", "Skyboxes.utx", 1760},
    {"Textures", "Decals.utx", 530},      {"Textures", "Signs.utx", 310},
    {"System", "ConvoyScript.u", 1190},   {"System", "Bots.u", 460},
    {"System", "HUDPlus.u", 240},         {"System", "Relics.u", 135},
    {"System", "Announcer.u", 58},
};

// Something like a package: the package signature, a table of names, then
// blocks of repeated structures, smooth sample-like data and noise, so that it
// compresses about as well as a real one.
QByteArray packageBytes(const QString &name, int size)
{
    std::mt19937 random(qHash(name));
    QByteArray bytes;
    bytes.reserve(size);
    const char signature[] = {'\xC1', '\x83', '\x2A', '\x9E', 69, 0, 0, 0};
    bytes.append(signature, sizeof signature);
    static const char *const words[] = {"Actor", "Brush", "Light", "Mover", "Trigger", "Pawn",
                                        "Texture", "Sound", "Emitter", "Zone", "Path", "Mesh"};
    for (int i = 0; bytes.size() < size / 20; ++i)
        bytes.append(QByteArray(words[random() % 12]) + QByteArray::number(i) + '\0');
    while (bytes.size() < size) {
        const int block = 512 + int(random() % 4096);
        switch (random() % 6) {
        case 0: // records that differ in a few bytes
            for (int i = 0; i < block; ++i)
                bytes.append(char(i % 16 == 0 ? random() % 256 : (i * 7) % 64));
            break;
        case 1:
        case 2: { // smooth samples
            int v = 128;
            for (int i = 0; i < block; ++i) {
                v = qBound(0, v + int(random() % 9) - 4, 255);
                bytes.append(char(v));
            }
            break;
        }
        case 3:
        case 4: // text-like
            for (int i = 0; i < block; ++i)
                bytes.append(char('a' + random() % 12));
            break;
        default: // noise
            for (int i = 0; i < block; ++i)
                bytes.append(char(random() % 256));
        }
    }
    bytes.truncate(size);
    return bytes;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("Usage: makedemo <game directory> <stand-in compressor>\n", stderr);
        return 2;
    }
    const QDir game(QFile::decodeName(argv[1]));
    const QString standin = QFile::decodeName(argv[2]);
    // A real install spells its folders and the compressor like this.
    const QString ucc = game.filePath(QStringLiteral("System/UCC.exe"));
    if (!game.mkpath(QStringLiteral("System"))) {
        std::fprintf(stderr, "makedemo: cannot create %s\n", argv[1]);
        return 1;
    }
    QFile::remove(ucc);
    if (!QFile::copy(standin, ucc)) {
        std::fprintf(stderr, "makedemo: cannot copy %s\n", argv[2]);
        return 1;
    }
    QFile::setPermissions(ucc, QFile::permissions(ucc) | QFile::ExeOwner | QFile::ExeGroup
                                   | QFile::ExeOther);
    for (const Package &p : Packages) {
        game.mkpath(QLatin1String(p.folder));
        const QString path = game.filePath(QLatin1String(p.folder) + QLatin1Char('/')
                                           + QLatin1String(p.name));
        if (QFileInfo::exists(path))
            continue;
        if (!write(path, packageBytes(QLatin1String(p.name), p.kib * 1024))) {
            std::fprintf(stderr, "makedemo: cannot write %s\n", QFile::encodeName(path).constData());
            return 1;
        }
    }
    return 0;
}
