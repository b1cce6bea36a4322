// libFuzzer target: any bytes as a ".uz" file on disk, made back into its
// package by decompression::decompress() into a folder of its own. What
// must hold whatever the bytes:
// - decompressed exactly when the reader takes the file, and then the
//   folder holds the package alone, under the .uz's own name, with the
//   reader's bytes; a second time it is there already; a different file of
//   that name stays unless forced;
// - otherwise the folder stays empty;
// - the name stored in the file never leads anywhere: nothing appears but
//   in the output folder, and the .uz stays as it was, alone in its own.
#include "decompress/decompression.h"
#include "support/fuzzsupport.h"
#include "uz/parallel.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

using Kind = decompression::Result::Kind;

// Decoded packages are bounded so that a file that expands a thousandfold
// (RLE twice) keeps the fuzzer fast; decoding must stop there cleanly.
constexpr qsizetype Limit = 4 << 20;

const QString UzName = QStringLiteral("DM-Fuzz.unr.uz");
const QString PackageName = QStringLiteral("DM-Fuzz.unr");

// The scratch folders, made once: root/in holds the .uz, root/out gets
// the package; nothing else is ever in root.
QString root;
QString inFolder;
QString outFolder;

using fuzzsupport::require;

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    require(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void write(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    require(file.write(bytes.data(), bytes.size()) == bytes.size());
}

// Empties a folder, whatever came into it (a folder too).
void empty(const QString &folder)
{
    for (const QString &name : entries(folder)) {
        const QString path = QDir(folder).filePath(name);
        if (!QFile::remove(path))
            QDir(path).removeRecursively();
    }
}

// Nothing but in/ and out/ in the root, and the .uz alone, unchanged, in in/.
void nothingElsewhere(const QString &uzPath, QByteArrayView input)
{
    require(entries(root) == QStringList({QStringLiteral("in"), QStringLiteral("out")}));
    require(entries(inFolder) == QStringList(UzName));
    require(contents(uzPath) == input);
}

// The output folder holds the package alone, with these bytes.
void holdsPackage(const QByteArray &package)
{
    require(entries(outFolder) == QStringList(PackageName));
    require(contents(QDir(outFolder).filePath(PackageName)) == package);
}

void removeRoot()
{
    QDir(root).removeRecursively();
}

} // namespace

// Every input decoded on the fuzzer's thread, as fuzz_uzreader does.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    uz::parallel::setHelpersAllowed(false);
    root = QDir(QDir::tempPath()).filePath(QStringLiteral("gromble-fuzz-decompress-%1").arg(getpid()));
    QDir(root).removeRecursively();
    inFolder = QDir(root).filePath(QStringLiteral("in"));
    outFolder = QDir(root).filePath(QStringLiteral("out"));
    require(QDir().mkpath(inFolder) && QDir().mkpath(outFolder));
    std::atexit(removeRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzzsupport::bytes(data, size);
    empty(inFolder);
    empty(outFolder);
    const QString uzPath = QDir(inFolder).filePath(UzName);
    write(uzPath, input);

    decompression::Options options;
    options.target.place = decompression::Target::Place::Folder;
    options.target.folder = outFolder;
    options.maxPackageSize = Limit;

    const uz::Content expected = uz::decode(input, Limit);
    const decompression::Result first = decompression::decompress(uzPath, options);
    nothingElsewhere(uzPath, input);
    require(first.packagePath == QDir::toNativeSeparators(QDir(outFolder).filePath(PackageName)));
    if (!expected.ok()) {
        require(first.kind == Kind::Failed && !first.reason.isEmpty());
        require(first.reason.startsWith(QLatin1String("too large")) == (expected.failure.kind == uz::Failure::TooLarge));
        require(entries(outFolder).isEmpty());
        return 0;
    }
    require(first.kind == Kind::Decompressed);
    require(first.uzSize == input.size() && first.packageSize == expected.package.size());
    // Only a name that differs is noted, as it is stored.
    require(first.storedName.isEmpty() || first.storedName == expected.storedName);
    holdsPackage(expected.package);

    const decompression::Result again = decompression::decompress(uzPath, options);
    require(again.kind == Kind::AlreadyThere);
    nothingElsewhere(uzPath, input);
    holdsPackage(expected.package);

    // A different file of the package's name: refused and left as it is,
    // then replaced when forced.
    const QByteArray other = expected.package + QByteArray("-");
    write(QDir(outFolder).filePath(PackageName), other);
    require(decompression::decompress(uzPath, options).kind == Kind::Failed);
    nothingElsewhere(uzPath, input);
    holdsPackage(other);
    options.force = true;
    require(decompression::decompress(uzPath, options).kind == Kind::Decompressed);
    nothingElsewhere(uzPath, input);
    holdsPackage(expected.package);
    return 0;
}
