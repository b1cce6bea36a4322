#include "uz/uzcodec.h"

#include "uz/bwt.h"
#include "uz/huffman.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/rle.h"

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

Failure fileTooLarge(qint64 fileSize, qint64 maxSize)
{
    return {Failure::TooLarge, QStringLiteral("at %1 bytes it is larger than a .uz of a package of %2 bytes can be")
                                   .arg(fileSize)
                                   .arg(maxSize)};
}

Content decode(QByteArrayView uz, qsizetype maxSize, std::stop_token stop)
{
    return decodeTo(uz, nullptr, nullptr, maxSize, stop);
}

Content decodeInPieces(QByteArray uz, const PackageWriter &write, qsizetype maxSize, std::stop_token stop)
{
    const QByteArrayView view(uz);
    return decodeTo(view, &uz, &write, maxSize, stop);
}

} // namespace uz
