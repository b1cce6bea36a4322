#include "uz/uzcodec.h"

#include "uz/bwt.h"
#include "uz/huffman.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/rle.h"
#include "uz/stageinput.h"
#include "uz/stageoutput.h"

#include <QtEndian>

#include <algorithm>
#include <array>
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

// The longest stored name taken, in characters with the closing NUL: what
// maxFileSize() allows for.
constexpr qint64 MaxStoredNameCharacters = 32767 + 1;

// Reads the stored name: a compact index N (the count of characters with the
// closing NUL; negative for UTF-16), then the characters.
bool readName(stages::Input &in, QString &name, Failure &failure)
{
    const auto unread = [&] {
        failure = in.failure();
        return false;
    };
    qint64 magnitude = 0;
    bool negative = false;
    for (int i = 0, shift = 0;; ++i) {
        if (i == CompactIndexMaxBytes) {
            return fail(failure, Failure::Damaged,
                        QStringLiteral("the stored name's length takes more than %1 bytes").arg(CompactIndexMaxBytes));
        }
        if (!in.need(1))
            return unread();
        if (in.held() < 1)
            return fail(failure, Failure::Damaged, QStringLiteral("the file ends inside the stored name's length"));
        const uint8_t b = in.data()[0];
        in.take(1);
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
    const auto pastTheEnd = [&] {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("the stored name (%1 characters) runs past the end of the file").arg(magnitude));
    };
    if (const qint64 left = in.left(); left >= 0 && bytes > left)
        return pastTheEnd();
    if (magnitude > MaxStoredNameCharacters) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("the stored name (%1 characters) is longer than a file name can be").arg(magnitude));
    }
    if (!in.need(qsizetype(bytes)))
        return unread();
    if (in.held() < bytes)
        return pastTheEnd();
    const uint8_t *data = in.data();
    if (negative) {
        QString text(qsizetype(magnitude), Qt::Uninitialized);
        for (qsizetype i = 0; i < magnitude; ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(data + 2 * i));
        name = text;
    } else {
        name = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(magnitude));
    }
    in.take(qsizetype(bytes));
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

// How much of a stage goes on to the next at a time: enough 1 MB pieces
// and BWT blocks to keep a few cores busy, and the same on every machine,
// so that a file is refused where it first goes wrong the same everywhere.
constexpr qsizetype Window = 16 * stages::PieceSize;

// Once the Huffman stage's last symbol is read: the file ends with the
// byte its last code ends in, as the game's compressor and this one write
// it. False, with `failure`, when more bytes follow (read no further than
// the one that tells).
bool endsWithTheData(stages::Input &in, const stages::HuffmanReader &huffman, Failure &failure)
{
    in.take(huffman.usedBytes());
    if (in.held() == 0 && !in.need(1)) {
        failure = in.failure();
        return false;
    }
    if (in.held() == 0)
        return true;
    const qint64 left = in.left();
    return fail(failure, Failure::Damaged,
                left > 0 ? QStringLiteral("%1 bytes follow the end of the data").arg(left)
                         : QStringLiteral("more bytes follow the end of the data"));
}

// Decodes what `source` holds into `package`, or into `write` when one is
// given, `window` bytes of a stage at a time (0: Window). `owned`,
// when given, holds the bytes `source` reads: they are let go once the
// last stage is read.
Content decodeFrom(Source &source, QByteArray *owned, const PackageWriter *write, qsizetype maxSize,
                   std::stop_token stop, qsizetype window = 0)
{
    Content content;
    const qint64 fileSize = source.size();
    if (maxSize >= 0 && fileSize > maxFileSize(maxSize)) {
        content.failure = fileTooLarge(fileSize, maxSize);
        return content;
    }
    stages::Input in(source);
    if (!in.need(4)) {
        content.failure = in.failure();
        return content;
    }
    if (in.held() < 4) {
        content.failure = {Failure::NotUz,
                           QStringLiteral("not a .uz file: %1 bytes, shorter than a signature").arg(in.held())};
        return content;
    }
    const qint32 signature = qFromLittleEndian<qint32>(in.data());
    if (signature != qint32(Signature::S1234) && signature != qint32(Signature::S5678)) {
        content.failure = {Failure::NotUz, QStringLiteral("not a .uz file: unknown signature %1").arg(signature)};
        return content;
    }
    in.take(4);
    content.signature = Signature(signature);
    if (!readName(in, content.storedName, content.failure))
        return content;

    // What the stages before the last hold is bounded by the package they
    // make: the first RLE at most 6/5 of it, BWT 13 bytes more per block,
    // the inner RLE of 5678 6/5 again. A stream claiming more can't decode
    // to at most `maxSize` bytes, and is stopped before it is held.
    const qsizetype huffmanLimit = maxSize < 0 ? -1 : qsizetype(maxHuffmanTotal(maxSize, content.signature));
    const qsizetype bwtLimit = maxSize < 0 ? -1 : qsizetype(maxBwtStage(maxSize));
    stages::HuffmanReader huffman;
    if (!huffman.begin(in, content.failure, huffmanLimit))
        return content;

    // The package goes to the writer a piece at a time, or into `package`,
    // which starts at about the size the Huffman count tells of.
    qint64 written = 0;
    const stages::PieceWriter counted = [&](QByteArrayView piece) {
        written += piece.size();
        return (*write)(piece);
    };
    QByteArray piece;
    const parallel::ReleaseOnExit releasePiece(piece);
    const qsizetype initial = std::min<qsizetype>(huffman.total() + huffman.total() / 4, 64 * stages::PieceSize);
    stages::Output sink = write ? stages::Output(piece, 0, maxSize, &counted)
                                : stages::Output(content.package, initial, maxSize);
    stages::BwtRleDecoder blocks(sink, maxSize, stop);
    std::array<uint8_t, 256> mtfList = stages::MtfList().order();
    // A window of the MTF stage, written at `at`, on into the blocks.
    const auto throughMtf = [&](char *at, qsizetype count, Failure &failure) {
        if (!stages::mtfDecode(reinterpret_cast<uint8_t *>(at), count, mtfList, stop)) {
            failure = stoppedFailure();
            return false;
        }
        return blocks.take(count, failure);
    };
    // Once its last symbol is decoded: the file is read, and let go.
    const auto huffmanEnds = [&] {
        if (!endsWithTheData(in, huffman, content.failure))
            return false;
        in.close();
        if (owned)
            parallel::releaseLater(std::move(*owned));
        return true;
    };
    const auto decoded = [&] {
        if (!blocks.finish(content.failure))
            return false;
        content.packageSize = write ? written : content.package.size();
        return true;
    };

    if (window <= 0)
        window = Window;
    // A stage of no symbols ends where it begins.
    bool ok = huffman.total() > 0 || huffmanEnds();
    if (content.signature == Signature::S1234) {
        // Huffman decodes straight into the blocks' room.
        while (ok && huffman.left() > 0) {
            const qsizetype count = qsizetype(std::min<qint64>(window, huffman.left()));
            char *at = blocks.room(count);
            ok = huffman.decode(reinterpret_cast<uint8_t *>(at), count, content.failure, stop)
                 && (huffman.left() > 0 || huffmanEnds()) && throughMtf(at, count, content.failure);
        }
    } else {
        // 5678: the inner RLE, whose windows go on into the MTF stage.
        Failure later;
        const stages::PieceWriter intoBlocks = [&](QByteArrayView part) {
            char *at = blocks.room(part.size());
            std::memcpy(at, part.data(), size_t(part.size()));
            return throughMtf(at, part.size(), later);
        };
        QByteArray runs;
        const parallel::ReleaseOnExit releaseRuns(runs);
        stages::Output inner(runs, 0, bwtLimit, &intoBlocks, window);
        stages::RleState state;
        QByteArray symbols(qsizetype(std::min<qint64>(std::min(window, stages::PieceSize), huffman.total())),
                           Qt::Uninitialized);
        while (ok && huffman.left() > 0) {
            const qsizetype count = qsizetype(std::min<qint64>(symbols.size(), huffman.left()));
            ok = huffman.decode(reinterpret_cast<uint8_t *>(symbols.data()), count, content.failure, stop)
                 && (huffman.left() > 0 || huffmanEnds())
                 && stages::rleDecodePart(QByteArrayView(symbols.constData(), count), inner, state, false,
                                          content.failure, bwtLimit, stop);
        }
        ok = ok && stages::rleDecodePart({}, inner, state, true, content.failure, bwtLimit, stop);
        // What the blocks refused comes through the RLE as a refused piece.
        if (!ok && later.failed())
            content.failure = later;
    }
    if (!ok || !decoded()) {
        content.package.clear();
        content.packageSize = -1;
    }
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
    stages::ViewSource source(uz);
    return decodeFrom(source, nullptr, nullptr, maxSize, stop);
}

Content decode(Source &source, qsizetype maxSize, std::stop_token stop)
{
    return decodeFrom(source, nullptr, nullptr, maxSize, stop);
}

Content decodeInPieces(Source &source, const PackageWriter &write, qsizetype maxSize, std::stop_token stop)
{
    return decodeFrom(source, nullptr, &write, maxSize, stop);
}

Content decodeInPieces(QByteArray uz, const PackageWriter &write, qsizetype maxSize, std::stop_token stop)
{
    stages::ViewSource source(uz);
    return decodeFrom(source, &uz, &write, maxSize, stop);
}

Content stages::decodeInWindows(Source &source, const PackageWriter *write, qsizetype window, qsizetype maxSize,
                                std::stop_token stop)
{
    return decodeFrom(source, nullptr, write, maxSize, stop, window);
}

} // namespace uz
