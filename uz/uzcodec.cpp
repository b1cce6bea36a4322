#include "uz/uzcodec.h"

#include "platform/regularfile.h"
#include "uz/bwt.h"
#include "uz/huffman.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/rle.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace uz {

namespace {

constexpr int CompactIndexMaxBytes = 5;

// A stored name is a file name: room for 32,767 characters (the longest
// path Windows takes, far more than any file name) and the NUL in UTF-16,
// behind its length.
constexpr qint64 MaxStoredNameBytes = CompactIndexMaxBytes + 2 * (32767 + 1);

// The first RLE of n bytes, at most: five equal bytes and a count byte for
// every five bytes.
qint64 rleBound(qint64 n)
{
    return n + n / 5;
}

// The BWT stage of n bytes: a 12-byte header and one byte more per block.
qint64 bwtBound(qint64 n)
{
    return n + 13 * ((n + stages::BwtBlockSize - 1) / stages::BwtBlockSize);
}

// What the BWT stage holds for a package of `packageSize` bytes, at most.
// The format counts stages in 32 bits, so larger sizes need no exact bound.
qint64 maxBwtStage(qint64 packageSize)
{
    constexpr qint64 Max32 = std::numeric_limits<qint32>::max();
    return std::min(bwtBound(rleBound(std::min(packageSize, Max32))), Max32);
}

// Reads the stored name: a compact index N (the count of characters with the
// closing NUL; negative for UTF-16), then the characters.
bool readName(QByteArrayView file, qsizetype &pos, QString &name, Failure &failure)
{
    const auto *data = reinterpret_cast<const uint8_t *>(file.data());
    const qsizetype size = file.size();
    qint64 magnitude = 0;
    bool negative = false;
    for (int i = 0, shift = 0;; ++i) {
        if (i == CompactIndexMaxBytes) {
            return fail(failure, Failure::Damaged,
                        QStringLiteral("the stored name's length takes more than %1 bytes").arg(CompactIndexMaxBytes));
        }
        if (pos >= size)
            return fail(failure, Failure::Damaged, QStringLiteral("the file ends inside the stored name's length"));
        const uint8_t b = data[pos++];
        bool more;
        if (i == 0) {
            negative = b & 0x80;
            more = b & 0x40;
            magnitude = b & 0x3f;
            shift = 6;
        } else {
            more = b & 0x80;
            magnitude |= qint64(b & 0x7f) << shift;
            shift += 7;
        }
        if (!more)
            break;
    }
    const qint64 bytes = negative ? 2 * magnitude : magnitude;
    if (bytes > size - pos) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("the stored name (%1 characters) runs past the end of the file").arg(magnitude));
    }
    if (negative) {
        QString text(qsizetype(magnitude), Qt::Uninitialized);
        for (qsizetype i = 0; i < magnitude; ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(data + pos + 2 * i));
        name = text;
    } else {
        name = QString::fromLatin1(file.data() + pos, qsizetype(magnitude));
    }
    pos += qsizetype(bytes);
    // The closing NUL, and anything a C string would not show.
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    return true;
}

// The reader's refusal of a file too large for a package of `maxSize` bytes.
Failure fileTooLarge(qint64 fileSize, qint64 maxSize)
{
    return {Failure::TooLarge, QStringLiteral("at %1 bytes it is larger than a .uz of a package of %2 bytes can be")
                                   .arg(fileSize)
                                   .arg(maxSize)};
}

// At most `limit` bytes of `file`, a megabyte at a time: QIODevice::read()
// makes room for all it is asked for before it reads, and a file that is no
// regular one has no size to go by.
QByteArray readAtMost(QFile &file, qint64 limit, std::stop_token stop = {})
{
    QByteArray bytes;
    if (!file.isSequential())
        bytes.reserve(qsizetype(std::min(limit, file.size())));
    while (bytes.size() < limit && !stop.stop_requested()) {
        const QByteArray chunk = file.read(std::min<qint64>(limit - bytes.size(), 1 << 20));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
    }
    return bytes;
}

} // namespace

qint64 maxHuffmanTotal(qint64 packageSize, Signature signature)
{
    const qint64 bwt = maxBwtStage(qMax<qint64>(packageSize, 0));
    if (signature == Signature::S1234)
        return bwt;
    return std::min<qint64>(rleBound(bwt), std::numeric_limits<qint32>::max());
}

qint64 maxFileSize(qint64 packageSize)
{
    const qint64 total = std::max(maxHuffmanTotal(packageSize, Signature::S1234),
                                  maxHuffmanTotal(packageSize, Signature::S5678));
    const qint64 codeBits = stages::HuffmanMaxTreeBits + qint64(stages::HuffmanMaxInnerNodes) * total;
    return 4 + MaxStoredNameBytes + 4 + (codeBits + 7) / 8;
}

namespace {

// Decodes `uz` into `package`, or into `write` when one is given. `owned`,
// when given, holds `uz`: it is let go once the last stage is read.
Content decodeTo(QByteArrayView uz, QByteArray *owned, const PackageWriter *write, qsizetype maxSize,
                 std::stop_token stop)
{
    Content content;
    if (maxSize >= 0 && uz.size() > maxFileSize(maxSize)) {
        content.failure = fileTooLarge(uz.size(), maxSize);
        return content;
    }
    if (uz.size() < 4) {
        content.failure = {Failure::NotUz,
                           QStringLiteral("not a .uz file: %1 bytes, shorter than a signature").arg(uz.size())};
        return content;
    }
    const qint32 signature = qFromLittleEndian<qint32>(uz.data());
    if (signature != qint32(Signature::S1234) && signature != qint32(Signature::S5678)) {
        content.failure = {Failure::NotUz, QStringLiteral("not a .uz file: unknown signature %1").arg(signature)};
        return content;
    }
    content.signature = Signature(signature);
    qsizetype pos = 4;
    if (!readName(uz, pos, content.storedName, content.failure))
        return content;

    // What the stages before the last hold is bounded by the package they
    // make: the first RLE at most 6/5 of it, BWT 13 bytes more per block,
    // the inner RLE of 5678 6/5 again. A stream claiming more can't decode
    // to at most `maxSize` bytes, and is stopped before it is held.
    const qsizetype huffmanLimit = maxSize < 0 ? -1 : qsizetype(maxHuffmanTotal(maxSize, content.signature));
    const qsizetype bwtLimit = maxSize < 0 ? -1 : qsizetype(maxBwtStage(maxSize));
    QByteArray stage;
    const parallel::ReleaseOnExit releaseStage(stage);
    if (!stages::huffmanDecode(uz.sliced(pos), stage, content.failure, huffmanLimit, stop))
        return content;
    if (owned)
        parallel::releaseLater(std::move(*owned));
    if (content.signature == Signature::S5678) {
        QByteArray runs;
        const parallel::ReleaseOnExit releaseRuns(runs);
        if (!stages::rleDecode(stage, runs, content.failure, bwtLimit, stop))
            return content;
        parallel::releaseLater(std::move(stage));
        stage = std::move(runs);
    }
    if (!stages::mtfDecode(stage, stop)) {
        content.failure = stoppedFailure();
        return content;
    }
    qint64 written = 0;
    bool decoded = false;
    if (write) {
        // Never the whole package at once: a few blocks and a piece.
        const stages::PieceWriter counted = [&](QByteArrayView piece) {
            written += piece.size();
            return (*write)(piece);
        };
        decoded = stages::bwtRleDecode(stage, counted, content.failure, maxSize, stop);
    } else {
        QByteArray blocks;
        const parallel::ReleaseOnExit releaseBlocks(blocks);
        if (!stages::bwtDecode(stage, blocks, content.failure, stop))
            return content;
        parallel::releaseLater(std::move(stage));
        decoded = stages::rleDecode(blocks, content.package, content.failure, maxSize, stop);
    }
    if (!decoded) {
        content.package.clear();
        return content;
    }
    content.packageSize = write ? written : content.package.size();
    return content;
}

} // namespace

Content decode(QByteArrayView uz, qsizetype maxSize, std::stop_token stop)
{
    return decodeTo(uz, nullptr, nullptr, maxSize, stop);
}

Content decodeInPieces(QByteArray uz, const PackageWriter &write, qsizetype maxSize, std::stop_token stop)
{
    const QByteArrayView view(uz);
    return decodeTo(view, &uz, &write, maxSize, stop);
}

Content decodeFile(const QString &path, qsizetype maxSize)
{
    QFile file(path);
    if (QString why; !platform::openRegularFile(file, nullptr, &why)) {
        Content content;
        content.failure = {Failure::Io, why};
        return content;
    }
    // Never more than a .uz of a package of `maxSize` bytes can take, even
    // from a file that grows while it is read: decode() refuses the one
    // byte more.
    QByteArray bytes;
    if (maxSize < 0) {
        bytes = file.readAll();
    } else {
        const qint64 limit = maxFileSize(maxSize);
        if (file.size() > limit) {
            Content content;
            content.failure = fileTooLarge(file.size(), maxSize);
            return content;
        }
        bytes = readAtMost(file, limit + 1);
    }
    if (file.error() != QFileDevice::NoError) {
        Content content;
        content.failure = {Failure::Io, file.errorString()};
        return content;
    }
    return decode(bytes, maxSize);
}

bool writeFile(const QString &uzPath, QByteArrayView package, const QString &storedName,
               QString *error, Signature signature)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray bytes = encode(package, storedName, signature);
    if (bytes.isEmpty())
        return fail(QStringLiteral("the package is larger than %1 bytes").arg(MaxPackageSize));
    QSaveFile file(uzPath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

Verification verify(const QString &uzPath, const QString &packagePath, std::stop_token stop)
{
    Verification result;
    const QFileInfo info(uzPath);
    if (!info.exists())
        return result;
    const auto unreadable = [&](const QString &why) {
        result.outcome = Verification::Unreadable;
        result.reason = why;
        return result;
    };

    // Either may be something other than a file, now or by the time it is
    // opened: a FIFO would hold the open until something wrote into it.
    QFile uzFile(uzPath);
    if (QString kind, why; !platform::openRegularFile(uzFile, &kind, &why)) {
        if (!kind.isEmpty())
            return unreadable(QStringLiteral("%1 is %2, not a file").arg(info.fileName(), kind));
        if (!QFileInfo::exists(uzPath))
            return result; // gone meanwhile
        return unreadable(QStringLiteral("cannot read the .uz: %1").arg(why));
    }
    QFile package(packagePath);
    if (QString kind, why; !platform::openRegularFile(package, &kind, &why)) {
        return unreadable(kind.isEmpty() ? QStringLiteral("cannot read the package: %1").arg(why)
                                         : QStringLiteral("the package is %1, not a file").arg(kind));
    }
    const qint64 packageSize = package.size();
    result.packageSize = packageSize;

    // A .uz larger than any of this package can be is not read at all: a
    // damaged or crafted file costs neither its size in memory nor the time
    // to read it. Nor is more read than that, should the file grow
    // meanwhile.
    const qint64 limit = maxFileSize(packageSize);
    const auto farTooLarge = [&](qint64 size) {
        result.outcome = Verification::Differs;
        result.uzSize = size;
        result.reason = QStringLiteral("at %1 bytes it is far too large for a package of %2 bytes")
                            .arg(size).arg(packageSize);
        return result;
    };
    if (uzFile.size() > limit)
        return farTooLarge(uzFile.size());
    const auto stoppedHere = [&] {
        result.outcome = Verification::Stopped;
        result.reason = stoppedFailure().message;
        return result;
    };

    // The package is compared as it is decoded, a piece at a time: neither
    // is held whole. The first difference is kept for after the decode,
    // whose refusal comes first (the .uz may be corrupt further on).
    qint64 compared = 0;
    qint64 differsAt = -1;
    QString readError;
    QByteArray chunk;
    // Decoding stops past the package's size, so no piece goes beyond it.
    const auto compare = [&](QByteArrayView piece) {
        if (differsAt >= 0 || !readError.isEmpty())
            return true; // decoded on to tell a corrupt file from one of another package
        chunk.resize(piece.size());
        if (package.read(chunk.data(), chunk.size()) != chunk.size()) {
            readError = package.errorString();
            return true;
        }
        if (std::memcmp(chunk.constData(), piece.data(), size_t(piece.size())) != 0) {
            qint64 at = 0;
            while (chunk[at] == piece[at])
                ++at;
            differsAt = compared + at;
        }
        compared += piece.size();
        return true;
    };
    Content content;
    {
        QByteArray bytes = readAtMost(uzFile, limit + 1, stop);
        if (stop.stop_requested())
            return stoppedHere();
        if (uzFile.error() != QFileDevice::NoError)
            return unreadable(QStringLiteral("cannot read the .uz: %1").arg(uzFile.errorString()));
        if (bytes.size() > limit)
            return farTooLarge(uzFile.size());
        result.uzSize = bytes.size();
        content = decodeInPieces(std::move(bytes), compare, packageSize, stop);
    }
    if (content.failure.kind == Failure::Stopped)
        return stoppedHere();
    if (content.failure.kind == Failure::TooLarge) {
        result.outcome = Verification::Differs;
        result.reason = QStringLiteral("it decodes to more than the package's %1 bytes").arg(packageSize);
        return result;
    }
    if (!content.ok()) {
        result.outcome = Verification::Corrupt;
        result.reason = content.failure.message;
        return result;
    }
    if (content.packageSize != packageSize) {
        result.outcome = Verification::Differs;
        result.reason = QStringLiteral("it decodes to %1 bytes, the package has %2")
                            .arg(content.packageSize).arg(packageSize);
        return result;
    }
    if (!readError.isEmpty())
        return unreadable(QStringLiteral("cannot read the package: %1").arg(readError));
    if (differsAt >= 0) {
        result.outcome = Verification::Differs;
        result.reason = QStringLiteral("it differs from the package at byte %1").arg(differsAt);
        return result;
    }
    result.outcome = Verification::Matches;
    return result;
}

} // namespace uz
