#include "uz/bwt.h"

#include "uz/parallel.h"
#include "uz/stageoutput.h"
#include "uz/suffixarray.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace uz::stages {

// Suffixes are sorted with the end of the block above every byte. That is
// the ordinary order (end below every byte) of the complemented bytes,
// reversed: rank r is the ordinary order's entry L - r, the empty suffix
// (first in the ordinary order, at L) ranking last.
void bwtEncodeBlock(const char *block, int32_t length, char *out, BwtScratch &scratch)
{
    Q_ASSERT(length > 0 && length <= BwtBlockSize);
    // The complemented block behind one more byte, the placeholder for the
    // suffix at 0: the byte before the suffix at p is then entry p.
    scratch.complement.resize(size_t(length) + 1);
    scratch.order.resize(size_t(length));
    uint8_t *shifted = scratch.complement.data();
    const auto *bytes = reinterpret_cast<const uint8_t *>(block);
    shifted[0] = uint8_t(~bytes[0]);
    for (int32_t i = 0; i < length; ++i)
        shifted[i + 1] = uint8_t(~bytes[i]);
    int32_t *order = scratch.order.data();
    sortSuffixes(shifted + 1, length, order);

    auto *o = reinterpret_cast<uint8_t *>(out + 12);
    int32_t first = length; // the suffix at 1 is the empty one in a block of one byte
    int32_t last = 0;
    for (int32_t r = 0; r < length; ++r) {
        const int32_t p = order[length - 1 - r];
        o[r] = uint8_t(~shifted[p]);
        if (p <= 1)
            (p == 0 ? last : first) = r;
    }
    o[length] = bytes[length - 1]; // before the empty suffix
    putInt32(out, length);
    putInt32(out + 4, first);
    putInt32(out + 8, last);
}

QByteArray bwtEncode(QByteArrayView in)
{
    const qsizetype n = in.size();
    const qsizetype blocks = (n + BwtBlockSize - 1) / BwtBlockSize;
    QByteArray out(n + blocks * 13, Qt::Uninitialized);
    char *o = out.data();
    BwtScratch scratch;
    for (qsizetype start = 0; start < n; start += BwtBlockSize) {
        const int32_t length = int32_t(std::min<qsizetype>(BwtBlockSize, n - start));
        bwtEncodeBlock(in.data() + start, length, o, scratch);
        o += 12 + length + 1;
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
}

namespace {

// Entry j: the row that follows row j in the text (upper bits) and that
// row's byte, so that each step is one memory access; `twice`, two rows on.
struct BwtDecodeScratch
{
    std::vector<uint32_t> next, twice;
};

// One block of `length` bytes (B holds length + 1), checked already.
void decodeBlock(const uint8_t *b, int32_t length, int32_t first, int32_t last, char *o,
                 BwtDecodeScratch &scratch)
{
    // Position `last` holds the end, which sorts after every byte. Four
    // counts per byte keep runs of one byte (most of them, after MTF)
    // from waiting on the previous increment.
    std::array<std::array<int32_t, 256>, 4> counts{};
    int32_t i = 0;
    for (; i + 4 <= length + 1; i += 4) {
        ++counts[0][b[i]];
        ++counts[1][b[i + 1]];
        ++counts[2][b[i + 2]];
        ++counts[3][b[i + 3]];
    }
    for (; i <= length; ++i)
        ++counts[0][b[i]];
    std::array<int32_t, 257> start{};
    int32_t sum = 0;
    for (size_t k = 0; k < 256; ++k) {
        start[k] = sum;
        sum += counts[0][k] + counts[1][k] + counts[2][k] + counts[3][k];
    }
    start[256] = sum - 1;
    // The end takes the last row: every byte value after b[last] starts one lower.
    for (size_t k = size_t(b[last]) + 1; k < 256; ++k)
        --start[k];
    std::vector<uint32_t> &next = scratch.next;
    if (next.size() < size_t(length) + 1)
        next.resize(size_t(length) + 1);
    for (i = 0; i < last; ++i)
        next[size_t(start[b[i]]++)] = uint32_t(i) << 8 | b[i];
    next[size_t(start[256])] = uint32_t(last) << 8 | b[last];
    for (i = last + 1; i <= length; ++i)
        next[size_t(start[b[i]]++)] = uint32_t(i) << 8 | b[i];
    // Each step of the walk waits for the one before, so it goes two
    // rows a step: `twice` holds the row two on and the byte of the row
    // between, while the byte of the row itself comes from the block in
    // parallel. Filling it takes independent reads, which overlap.
    std::vector<uint32_t> &twice = scratch.twice;
    if (twice.size() < size_t(length) + 1)
        twice.resize(size_t(length) + 1);
    for (i = 0; i <= length; ++i) {
        const uint32_t v = next[size_t(i)];
        twice[size_t(i)] = (next[v >> 8] & ~0xffu) | (v & 0xff);
    }
    uint32_t row = uint32_t(first);
    int32_t k = 0;
    for (; k + 2 <= length; k += 2) {
        const uint32_t v = twice[row];
        o[k] = char(b[row]);
        o[k + 1] = char(v);
        row = v >> 8;
    }
    if (k < length)
        o[k] = char(b[row]);
}

} // namespace

namespace {

// A block of the BWT stage: where its bytes are in the stage (`from`) and
// where they go in the output (`to`).
struct BwtBlock
{
    qsizetype from = 0;
    qsizetype to = 0;
    int32_t length = 0;
    int32_t first = 0;
    int32_t last = 0;
};

// Reads the header at `at` of a block; false, with `failure`, for one no
// writer makes.
bool readBwtHeader(const char *at, BwtBlock &block, Failure &failure)
{
    const int32_t length = readInt32(at);
    const int32_t first = readInt32(at + 4);
    const int32_t last = readInt32(at + 8);
    if (length < 0 || length > BwtBlockSize) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("BWT: block length %1 is outside 0 .. %2").arg(length).arg(BwtBlockSize));
    }
    if (first < 0 || first > length || last < 0 || last > length) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("BWT: First %1 or Last %2 is outside 0 .. %3").arg(first).arg(last).arg(length));
    }
    block.length = length;
    block.first = first;
    block.last = last;
    return true;
}

bool headerCutShort(Failure &failure, qsizetype held)
{
    return fail(failure, Failure::Damaged,
                QStringLiteral("BWT: a block header is cut short (%1 of 12 bytes)").arg(held));
}

bool blockCutShort(Failure &failure, int32_t length, qsizetype left)
{
    return fail(failure, Failure::Damaged,
                QStringLiteral("BWT: a block of %1 bytes needs %2 more, %3 are left")
                    .arg(length)
                    .arg(qsizetype(length) + 1)
                    .arg(left));
}

// Reads the header of the block at `pos` and steps past the block; false,
// with `failure`, for one no writer makes.
bool nextBwtBlock(QByteArrayView in, qsizetype &pos, BwtBlock &block, Failure &failure)
{
    const qsizetype n = in.size();
    if (n - pos < 12)
        return headerCutShort(failure, n - pos);
    if (!readBwtHeader(in.data() + pos, block, failure))
        return false;
    pos += 12;
    if (n - pos < qsizetype(block.length) + 1)
        return blockCutShort(failure, block.length, n - pos);
    block.from = pos;
    pos += qsizetype(block.length) + 1;
    return true;
}

} // namespace

bool bwtDecode(QByteArrayView in, QByteArray &out, Failure &failure, std::stop_token stop)
{
    // Blocks decode to fewer bytes than they take. A file of countless
    // empty blocks costs no memory for them.
    out.resize(in.size());
    constexpr size_t BatchSize = 64;
    std::vector<BwtBlock> batch;
    batch.reserve(BatchSize);
    std::vector<BwtDecodeScratch> scratch(static_cast<size_t>(parallel::cores()));
    qsizetype pos = 0;
    qsizetype produced = 0;
    while (pos < in.size()) {
        batch.clear();
        while (pos < in.size() && batch.size() < BatchSize) {
            BwtBlock block;
            if (!nextBwtBlock(in, pos, block, failure))
                return false;
            block.to = produced;
            if (block.length > 0)
                batch.push_back(block);
            produced += block.length;
        }
        parallel::forEach(
            int(batch.size()),
            [&](int k, int participant) {
                const BwtBlock &block = batch[size_t(k)];
                decodeBlock(reinterpret_cast<const uint8_t *>(in.data() + block.from), block.length, block.first,
                            block.last, out.data() + block.to, scratch[size_t(participant)]);
            },
            stop);
        if (stop.stop_requested()) {
            failure = stoppedFailure();
            return false;
        }
    }
    out.truncate(produced);
    return true;
}

struct BwtRleDecoder::Private
{
    Private(Output &sink, qsizetype maxSize, std::stop_token stop, size_t batchSize)
        : sink(sink)
        , maxSize(maxSize)
        , stop(stop)
        , batchSize(batchSize)
    {
    }

    Output &sink;
    qsizetype maxSize;
    std::stop_token stop;
    size_t batchSize;
    QByteArray stage;     // what is held of the stage
    qsizetype begin = 0;  // the first byte not yet decoded
    qsizetype parsed = 0; // past the last block whose header is read
    qsizetype end = 0;    // past the last byte held
    // Blocks whose bytes are all held, read but not yet decoded.
    std::vector<BwtBlock> read;
    QByteArray blocks; // a batch decoded
    std::vector<BwtDecodeScratch> scratch;
    RleState rle;
};

namespace {

// Blocks read before they are decoded, at most: far more than a window
// holds but of blocks of a few bytes, whose list this bounds.
constexpr size_t MostRead = 4096;

} // namespace

BwtRleDecoder::BwtRleDecoder(Output &sink, qsizetype maxSize, std::stop_token stop, int batchBlocks)
    : d(std::make_unique<Private>(sink, maxSize, stop,
                                  size_t(batchBlocks > 0 ? batchBlocks : std::max(4, 2 * parallel::cores()))))
{
    d->scratch.resize(static_cast<size_t>(parallel::cores()));
}

BwtRleDecoder::~BwtRleDecoder()
{
    parallel::releaseLater(std::move(d->stage));
    parallel::releaseLater(std::move(d->blocks));
}

char *BwtRleDecoder::room(qsizetype count)
{
    // What is held goes to the front, for the blocks to come.
    if (d->begin > 0) {
        const qsizetype begin = d->begin;
        std::memmove(d->stage.data(), d->stage.constData() + begin, size_t(d->end - begin));
        for (BwtBlock &block : d->read)
            block.from -= begin;
        d->parsed -= begin;
        d->end -= begin;
        d->begin = 0;
    }
    // Grown by half as much again when it must: exactly, for the room
    // untouched takes no memory.
    if (d->stage.capacity() < d->end + count)
        d->stage.reserve(std::max(d->end + count, d->stage.capacity() + d->stage.capacity() / 2));
    if (d->stage.size() < d->end + count)
        d->stage.resize(d->end + count);
    return d->stage.data() + d->end;
}

bool BwtRleDecoder::take(qsizetype count, Failure &failure)
{
    Q_ASSERT(d->end + count <= d->stage.size());
    d->end += count;
    return nextBlocks(false, failure);
}

bool BwtRleDecoder::finish(Failure &failure)
{
    return nextBlocks(true, failure) && rleDecodePart({}, d->sink, d->rle, true, failure, d->maxSize, d->stop);
}

bool BwtRleDecoder::nextBlocks(bool last, Failure &failure)
{
    // Every header the bytes held complete is read before any block is
    // decoded: what is refused first depends on the windows alone, never
    // on how many blocks go in a batch (how many cores there are).
    for (;;) {
        bool allRead = true;
        while (d->parsed < d->end) {
            if (d->read.size() == MostRead) {
                allRead = false;
                break;
            }
            const qsizetype held = d->end - d->parsed;
            if (held < 12) {
                if (last)
                    return headerCutShort(failure, held);
                break;
            }
            BwtBlock block;
            if (!readBwtHeader(d->stage.constData() + d->parsed, block, failure))
                return false;
            if (held - 12 < qsizetype(block.length) + 1) {
                if (last)
                    return blockCutShort(failure, block.length, held - 12);
                break;
            }
            block.from = d->parsed + 12;
            d->parsed += 12 + qsizetype(block.length) + 1;
            if (block.length > 0)
                d->read.push_back(block);
            else if (d->read.empty())
                d->begin = d->parsed; // an empty block takes nothing
        }
        if (!decodeRead(failure))
            return false;
        if (allRead)
            return true;
    }
}

bool BwtRleDecoder::decodeRead(Failure &failure)
{
    // The blocks read, a batch at a time, each on idle cores too and then
    // through the RLE.
    for (size_t first = 0; first < d->read.size(); first += d->batchSize) {
        const size_t count = std::min(d->batchSize, d->read.size() - first);
        qsizetype bytes = 0;
        for (size_t k = first; k < first + count; ++k) {
            d->read[k].to = bytes;
            bytes += d->read[k].length;
        }
        if (d->blocks.capacity() < bytes)
            d->blocks.reserve(bytes);
        d->blocks.resize(bytes);
        parallel::forEach(
            int(count),
            [&](int k, int participant) {
                const BwtBlock &block = d->read[first + size_t(k)];
                decodeBlock(reinterpret_cast<const uint8_t *>(d->stage.constData() + block.from), block.length,
                            block.first, block.last, d->blocks.data() + block.to, d->scratch[size_t(participant)]);
            },
            d->stop);
        if (d->stop.stop_requested()) {
            failure = stoppedFailure();
            return false;
        }
        if (!rleDecodePart(d->blocks, d->sink, d->rle, false, failure, d->maxSize, d->stop))
            return false;
    }
    d->read.clear();
    d->begin = d->parsed;
    return true;
}

bool bwtRleDecode(QByteArrayView in, const PieceWriter &write, Failure &failure, qsizetype maxSize,
                  std::stop_token stop, int batchBlocks, qsizetype window)
{
    // Every header first: what decoding the stages one after the other
    // refuses in the BWT stage is refused before anything is written.
    for (qsizetype pos = 0; pos < in.size();) {
        BwtBlock block;
        if (!nextBwtBlock(in, pos, block, failure))
            return false;
    }
    QByteArray piece;
    Output sink(piece, 0, maxSize, &write);
    BwtRleDecoder decoder(sink, maxSize, stop, batchBlocks);
    const qsizetype step = window > 0 ? window : std::max<qsizetype>(in.size(), 1);
    for (qsizetype at = 0; at < in.size(); at += step) {
        const qsizetype count = std::min(step, in.size() - at);
        std::memcpy(decoder.room(count), in.data() + at, size_t(count));
        if (!decoder.take(count, failure))
            return false;
    }
    return decoder.finish(failure);
}

} // namespace uz::stages
