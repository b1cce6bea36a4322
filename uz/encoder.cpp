#include "uz/uzcodec.h"

#include "uz/bwt.h"
#include "uz/huffman.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/rle.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

// The stages on pieces that can be coded apart: BWT blocks are independent;
// MTF is, once each piece knows the list it starts with (the bytes before it
// settle that); Huffman is, once the whole stream's code is known and each
// piece knows the bit it starts at. The pieces' output is the same as that of
// the stages over the whole stream, however many threads took part.
namespace uz {

namespace {

using namespace stages;

constexpr qsizetype BwtPiece = qsizetype(BwtBlockSize) + 13;
// The inner RLE of 5678 and its Huffman codes go in pieces of this size.
constexpr qsizetype StreamPiece = BwtBlockSize;
// How the work of an encode is told (EncodeOptions::progress), in percent:
// the block sort, then MTF; Huffman (and the inner RLE) the rest.
constexpr qint64 SortShare = 60;
constexpr qint64 MtfShare = 20;

void appendName(QByteArray &out, const QString &name)
{
    bool ascii = true;
    for (const QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    const qint64 count = name.isEmpty() ? 0 : name.size() + 1;
    // Compact index: sign and 6 bits, then 7 bits a byte.
    qint64 rest = count;
    uint8_t first = uint8_t(rest & 0x3f);
    if (!ascii)
        first |= 0x80;
    rest >>= 6;
    if (rest)
        first |= 0x40;
    out.append(char(first));
    while (rest) {
        uint8_t b = uint8_t(rest & 0x7f);
        rest >>= 7;
        if (rest)
            b |= 0x80;
        out.append(char(b));
    }
    if (count == 0)
        return;
    if (ascii) {
        out.append(name.toLatin1());
        out.append('\0');
    } else {
        for (const QChar c : name) {
            char unit[2];
            qToLittleEndian<quint16>(c.unicode(), unit);
            out.append(unit, 2);
        }
        out.append("\0\0", 2);
    }
}

// A stream cut into pieces: piece k starts at k * step.
struct Pieces
{
    uint8_t *data;
    qsizetype size;
    qsizetype step;

    int count() const { return int((size + step - 1) / step); }
    uint8_t *at(int k) const { return data + qsizetype(k) * step; }
    qsizetype sizeOf(int k) const { return std::min(step, size - qsizetype(k) * step); }
};

// Appends the Huffman stage of `stream` to `out`: the symbol count, the
// tree, the codes, each piece's codes written on whichever thread takes it.
// `counts` holds each piece's symbol counts. False when stopped.
bool appendHuffman(QByteArray &out, const Pieces &stream, const std::vector<Frequencies> &counts,
                   std::stop_token stop)
{
    Frequencies total{};
    for (const Frequencies &c : counts)
        for (size_t s = 0; s < 256; ++s)
            total[s] += c[s];
    const HuffmanCode code(total);

    // Where each piece's codes begin, in bits from the stage's tree.
    const int count = stream.count();
    std::vector<uint64_t> begin(size_t(count) + 1);
    begin[0] = code.treeBits();
    for (int k = 0; k < count; ++k)
        begin[size_t(k) + 1] = begin[size_t(k)] + code.codeBits(counts[size_t(k)]);
    const qsizetype bytes = qsizetype((begin[size_t(count)] + 7) / 8);

    const qsizetype head = out.size();
    // Zeros: the bytes two pieces share are put together from both at the end.
    out.resize(head + 4 + bytes + 8);
    std::memset(out.data() + head, 0, size_t(out.size() - head));
    qToLittleEndian<qint32>(qint32(stream.size), out.data() + head);
    char *bits = out.data() + head + 4;
    code.writeTree(bits);

    // A piece's first byte, when an earlier piece (or the tree) ends in it,
    // and its last, when a later one begins in it.
    std::vector<char> firstByte(static_cast<size_t>(count)), lastByte(static_cast<size_t>(count));
    std::vector<std::vector<char>> scratch(static_cast<size_t>(parallel::cores()));
    parallel::forEach(
        count,
        [&](int k, int participant) {
            const uint64_t from = begin[size_t(k)], to = begin[size_t(k) + 1];
            std::vector<char> &buffer = scratch[size_t(participant)];
            const qsizetype span = qsizetype((to + 7) / 8 - from / 8);
            buffer.resize(size_t(span) + 8);
            [[maybe_unused]] const qsizetype written =
                code.writeCodes(stream.at(k), stream.sizeOf(k), int(from % 8), buffer.data());
            Q_ASSERT(written == span);
            const qsizetype shared = from % 8 ? 1 : 0;
            const qsizetype whole = span - (to % 8 ? 1 : 0);
            if (whole > shared)
                std::memcpy(bits + from / 8 + shared, buffer.data() + shared, size_t(whole - shared));
            firstByte[size_t(k)] = buffer[0];
            lastByte[size_t(k)] = buffer[size_t(span - 1)];
        },
        stop);
    if (stop.stop_requested())
        return false;
    for (int k = 0; k < count; ++k) {
        const uint64_t from = begin[size_t(k)], to = begin[size_t(k) + 1];
        if (from % 8)
            bits[from / 8] = char(bits[from / 8] | firstByte[size_t(k)]);
        if (to % 8)
            bits[(to - 1) / 8] = char(bits[(to - 1) / 8] | lastByte[size_t(k)]);
    }
    out.truncate(head + 4 + bytes);
    return true;
}

} // namespace

struct Encoder::Private
{
    EncodeOptions options;
    QByteArray runs; // the package through the first RLE so far
    RleEncoder rle{runs};
    qint64 taken = 0;
    bool tooLarge = false;
};

Encoder::Encoder(EncodeOptions options, qint64 expectedSize)
    : d(std::make_unique<Private>())
{
    d->options = options;
    if (expectedSize > 0 && expectedSize <= MaxPackageSize)
        d->runs.reserve(qsizetype(expectedSize + expectedSize / 5 + 16));
}

Encoder::~Encoder()
{
    // An encode given up while the package was read (a cancel) leaves the
    // first stage's output, up to a gigabyte: not freed on this thread.
    parallel::releaseLater(std::move(d->runs));
}

bool Encoder::add(QByteArrayView piece)
{
    if (d->tooLarge || piece.size() > MaxPackageSize - d->taken) {
        d->tooLarge = true;
        return false;
    }
    d->rle.add(piece);
    d->taken += piece.size();
    return true;
}

qint64 Encoder::packageSize() const
{
    return d->taken;
}

bool Encoder::tooLarge() const
{
    return d->tooLarge;
}

QByteArray Encoder::finish(const QString &storedName)
{
    const std::stop_token stop = d->options.stop;
    // What the first stage made goes, however this ends.
    const parallel::ReleaseOnExit releaseRuns(d->runs);
    if (d->tooLarge || stop.stop_requested())
        return {};
    d->rle.finish();

    // BWT, block by block; and what each block leaves at the MTF list's front.
    const Pieces runs{reinterpret_cast<uint8_t *>(d->runs.data()), d->runs.size(), BwtBlockSize};
    const int blocks = runs.count();
    QByteArray stage(runs.size + 13 * qsizetype(blocks), Qt::Uninitialized);
    const parallel::ReleaseOnExit releaseStage(stage);
    auto *stageData = reinterpret_cast<uint8_t *>(stage.data());
    std::vector<MtfRecent> recent(static_cast<size_t>(blocks));
    // The blocks sorted so far, by whichever thread; told only from this one.
    std::atomic<int> sorted{0};
    const auto &progress = d->options.progress;
    const qint64 taken = d->taken;
    {
        std::vector<BwtScratch> scratch(static_cast<size_t>(parallel::cores()));
        parallel::forEach(
            blocks,
            [&](int k, int participant) {
                const auto length = int32_t(runs.sizeOf(k));
                uint8_t *out = stageData + qsizetype(k) * BwtPiece;
                bwtEncodeBlock(reinterpret_cast<const char *>(runs.at(k)), length, reinterpret_cast<char *>(out),
                               scratch[size_t(participant)]);
                recent[size_t(k)] = mtfRecent(out, 12 + qsizetype(length) + 1);
                const int done = sorted.fetch_add(1, std::memory_order_relaxed) + 1;
                if (participant == 0 && progress && !stop.stop_requested())
                    progress(taken * SortShare / 100 * done / blocks);
            },
            stop);
    }
    if (stop.stop_requested())
        return {};
    parallel::releaseLater(std::move(d->runs));

    // MTF, each block from the list the blocks before it leave.
    const Pieces bwt{stageData, stage.size(), BwtPiece};
    std::vector<std::array<uint8_t, 256>> lists(static_cast<size_t>(blocks));
    if (blocks > 0) {
        lists[0] = MtfList().order();
        for (int k = 1; k < blocks; ++k)
            lists[size_t(k)] = mtfListAfter(lists[size_t(k) - 1], recent[size_t(k) - 1]);
    }
    const bool inner = d->options.signature == Signature::S5678;
    std::vector<Frequencies> counts(size_t(inner ? 0 : blocks));
    std::atomic<int> moved{0};
    parallel::forEach(
        blocks,
        [&](int k, int participant) {
            uint8_t *piece = bwt.at(k);
            MtfList(lists[size_t(k)]).encode(piece, bwt.sizeOf(k));
            if (!inner) {
                counts[size_t(k)] = {};
                countSymbols(piece, bwt.sizeOf(k), counts[size_t(k)]);
            }
            const int done = moved.fetch_add(1, std::memory_order_relaxed) + 1;
            if (participant == 0 && progress && !stop.stop_requested())
                progress(taken * SortShare / 100 + taken * MtfShare / 100 * done / blocks);
        },
        stop);
    if (stop.stop_requested())
        return {};

    QByteArray out;
    out.reserve(4 + 5 + 2 * (storedName.size() + 1) + 4 + stage.size() / 2);
    out.resize(4);
    qToLittleEndian<qint32>(qint32(d->options.signature), out.data());
    appendName(out, storedName);
    if (!inner) {
        if (!appendHuffman(out, bwt, counts, stop))
            return {};
        if (progress)
            progress(taken);
        return out;
    }

    // 5678: RLE once more over the whole stream (runs cross the blocks).
    QByteArray again;
    const parallel::ReleaseOnExit releaseAgain(again);
    again.reserve(stage.size() + stage.size() / 5 + 16); // at most; untouched room takes no memory
    {
        RleEncoder rle(again);
        for (qsizetype at = 0; at < stage.size(); at += 16 * StreamPiece) {
            if (stop.stop_requested())
                return {};
            rle.add(QByteArrayView(stage).sliced(at, std::min(16 * StreamPiece, stage.size() - at)));
        }
        rle.finish();
    }
    parallel::releaseLater(std::move(stage));
    const Pieces stream{reinterpret_cast<uint8_t *>(again.data()), again.size(), StreamPiece};
    counts.assign(size_t(stream.count()), Frequencies{});
    parallel::forEach(
        stream.count(), [&](int k, int) { countSymbols(stream.at(k), stream.sizeOf(k), counts[size_t(k)]); }, stop);
    if (stop.stop_requested() || !appendHuffman(out, stream, counts, stop))
        return {};
    if (progress)
        progress(taken);
    return out;
}

QByteArray encode(QByteArrayView package, const QString &storedName, Signature signature)
{
    EncodeOptions options;
    options.signature = signature;
    Encoder encoder(options, package.size());
    if (!encoder.add(package))
        return {};
    return encoder.finish(storedName);
}

QString storedNameOf(const QString &fileName)
{
#ifdef Q_OS_WIN
    // The game's Windows tools take names in UTF-16 and write them back so.
    return fileName;
#else
    // The game's Linux tools take each byte of a name for a character of
    // the Windows code page 1252 and write each character back as that
    // byte: bytes 0xA0 and up are those of Latin-1, the ones below have
    // their own characters. The five the code page leaves out stand for
    // themselves (its tools can't give those back).
    static constexpr char16_t Below0xA0[32] = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
    const QByteArray bytes = QFile::encodeName(fileName);
    QString stored(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uint8_t(bytes[i]);
        stored[i] = QChar(b >= 0x80 && b < 0xa0 ? Below0xA0[b - 0x80] : char16_t(b));
    }
    return stored;
#endif
}

} // namespace uz
