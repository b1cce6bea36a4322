#include "uz/stages.h"

#include "uz/parallel.h"
#include "uz/suffixarray.h"

#include <QtEndian>

#if defined(__SSE2__) && defined(__x86_64__)
#define GROMBLE_MTF_SSE2
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <queue>
#include <vector>

namespace uz::stages {

namespace {

constexpr int RunLead = 5;   // copies written before the count byte
constexpr int MaxRun = 255;  // a count is one byte

inline int32_t readInt32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

inline void putInt32(char *p, int32_t value)
{
    qToLittleEndian<qint32>(value, p);
}

// An output buffer that grows as it is written, never past `limit`. With a
// writer it stays one piece long instead, and each full piece is handed to
// the writer before the next is begun.
class Output
{
public:
    Output(QByteArray &buffer, qsizetype initial, qsizetype limit, const PieceWriter *writer = nullptr)
        : m_buffer(buffer), m_limit(limit < 0 ? std::numeric_limits<qsizetype>::max() : limit), m_writer(writer)
    {
        m_buffer.resize(std::min(writer ? PieceSize : initial, m_limit));
        m_data = m_buffer.data();
        m_size = m_buffer.size();
    }
    // Room for `count` more bytes; false when that would pass the limit, or
    // the writer refused a piece (failed()).
    bool reserve(qsizetype count)
    {
        if (count <= m_size - m_used)
            return true;
        if (count > m_limit - m_written - m_used)
            return false;
        if (m_writer && m_used > 0 && !hand())
            return false;
        if (count > m_size - m_used) {
            m_buffer.resize(std::min(std::max(m_used + count, m_size * 2), m_limit - m_written));
            m_data = m_buffer.data();
            m_size = m_buffer.size();
        }
        return true;
    }
    char *end() { return m_data + m_used; }
    qsizetype room() const { return m_size - m_used; }
    void advance(qsizetype count) { m_used += count; }
    // False when the writer refused the last piece.
    bool finish()
    {
        if (m_writer)
            return m_used == 0 || hand();
        m_buffer.truncate(m_used);
        return true;
    }
    bool failed() const { return m_failed; }

private:
    bool hand()
    {
        m_failed = !(*m_writer)(QByteArrayView(m_data, m_used));
        m_written += m_used;
        m_used = 0;
        // The room left is what the limit leaves.
        m_size = std::min(m_buffer.size(), m_limit - m_written);
        return !m_failed;
    }

    QByteArray &m_buffer;
    qsizetype m_limit;
    const PieceWriter *m_writer;
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_used = 0;
    qsizetype m_written = 0; // handed to the writer
    bool m_failed = false;
};

} // namespace

// --- RLE ---

RleEncoder::RleEncoder(QByteArray &out)
    : m_out(out)
    , m_used(out.size())
{
}

namespace {

// Writes a run of `run` bytes `b` (1 .. MaxRun) at `o`, which has room for
// eight bytes; returns the end of what it wrote.
inline char *writeRun(char *o, uint8_t b, int run)
{
    qToUnaligned(b * 0x0101010101010101u, o);
    o += std::min(run, RunLead);
    if (run >= RunLead)
        *o++ = char(run);
    return o;
}

// 0x80 in each byte of `x` that is 0, exactly.
inline uint64_t zeroBytes(uint64_t x)
{
    constexpr uint64_t Low7 = 0x7f7f7f7f7f7f7f7fu;
    return ~(((x & Low7) + Low7) | x | Low7);
}

// How many bytes from p[0] on are in runs shorter than five, so that they
// go out as they are: up to where five equal bytes in a row begin, or near
// the end of the `size` bytes there are, leaving at least five. A run cut
// there is shorter than five on either side, so its two parts go out as
// the whole would.
inline qsizetype plainBytes(const uint8_t *p, qsizetype size)
{
    qsizetype j = 0;
    for (; j + 9 <= size; j += 4) {
        // Lane l: p[j + l] == p[j + l + 1]; then five equal from j + l on.
        const uint64_t same = zeroBytes(qFromUnaligned<uint64_t>(p + j) ^ qFromUnaligned<uint64_t>(p + j + 1));
        const uint64_t five = same & same >> 8 & same >> 16 & same >> 24 & 0x80808080u;
        if (five)
            return j + qCountTrailingZeroBits(five) / 8;
    }
    return j;
}

} // namespace

void RleEncoder::add(QByteArrayView in)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    // Room for the worst case (runs of exactly five, six bytes each, and
    // the run under way) and a run's word.
    const qsizetype room = m_used + n + n / RunLead + RunLead + 1 + 8;
    if (m_out.size() < room) {
        // Within what was reserved, else half as much again: untouched room
        // takes no memory.
        m_out.resize(room <= m_out.capacity() ? m_out.capacity()
                                              : std::max(room, m_out.size() + m_out.size() / 2));
    }
    char *o = m_out.data() + m_used;
    qsizetype i = 0;
    if (m_run > 0) {
        while (i < n && m_run < MaxRun && data[i] == m_byte) {
            ++m_run;
            ++i;
        }
        if (i == n)
            return;
        o = writeRun(o, m_byte, m_run);
        m_run = 0;
    }
    while (i < n) {
        if (const qsizetype plain = plainBytes(data + i, n - i)) {
            std::memcpy(o, data + i, size_t(plain));
            o += plain;
            i += plain;
        }
        const uint8_t b = data[i];
        int run = 1;
        while (i + run < n && run < MaxRun && data[i + run] == b)
            ++run;
        if (i + run == n) {
            // It may go on in the next piece.
            m_byte = b;
            m_run = run;
            break;
        }
        o = writeRun(o, b, run);
        i += run;
    }
    m_used = o - m_out.data();
}

void RleEncoder::finish()
{
    if (m_run > 0) {
        if (m_out.size() < m_used + 8)
            m_out.resize(m_used + 8);
        m_used = writeRun(m_out.data() + m_used, m_byte, m_run) - m_out.data();
        m_run = 0;
    }
    m_out.truncate(m_used);
}

QByteArray rleEncode(QByteArrayView in)
{
    QByteArray out;
    RleEncoder encoder(out);
    encoder.add(in);
    encoder.finish();
    return out;
}

namespace {

// Where an RLE decode handed over in parts stands between them.
struct RleState
{
    int count = 0; // equal bytes in a row; RunLead: their count byte comes next
    uint8_t previous = 0;
    // The output was full when the count byte came due: the count byte
    // says whether that is the stream's fault (below RunLead) or too large.
    bool noRoom = false;
};

// Decodes the next part `in` of an RLE stream into `sink`, from `state`;
// `last`: the stream ends with it. Decoded in parts, the stream gives the
// bytes, the error and the point of stopping that it gives whole.
bool rleDecodePart(QByteArrayView in, Output &sink, RleState &state, bool last, Failure &failure, qsizetype maxSize,
                   std::stop_token stop)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    const auto full = [&] {
        if (sink.failed()) {
            failure = stoppedFailure();
            return false;
        }
        return fail(failure, Failure::TooLarge, QStringLiteral("decodes to more than %1 bytes").arg(maxSize));
    };
    const auto missingCount = [&] {
        return fail(failure, Failure::Damaged, QStringLiteral("RLE: the count byte is missing at the end"));
    };
    // Equal bytes in a row so far; a byte after a count starts afresh.
    int count = state.count;
    uint8_t previous = state.previous;
    bool noRoom = state.noRoom;
    qsizetype i = 0;
    constexpr qsizetype Stretch = qsizetype(1) << 24;
    qsizetype look = Stretch; // where to look at `stop` next
    while (i < n) {
        if (i >= look) {
            if (stop.stop_requested()) {
                failure = stoppedFailure();
                return false;
            }
            look = i + Stretch;
        }
        if (count != RunLead) {
            // Bytes copied as they are, up to the end of the room there is
            // or the fifth equal byte, whichever comes first.
            char *o = sink.end();
            const qsizetype end = i + std::min(n - i, sink.room());
            while (i < end) {
                const uint8_t b = data[i++];
                count = b == previous ? count + 1 : 1;
                previous = b;
                *o++ = char(b);
                if (count == RunLead)
                    break;
            }
            sink.advance(o - sink.end());
            if (count != RunLead) {
                if (i == n || sink.reserve(1))
                    continue;
                // No room for the next byte; a broken count after it is the
                // error to report, as it comes first in the input.
                if (data[i] != previous || count + 1 != RunLead)
                    return full();
                noRoom = true;
                count = RunLead;
                ++i;
            }
        }
        if (i == n) {
            if (last)
                return missingCount();
            break; // the count byte comes with the next part
        }
        const int run = data[i++];
        if (run < RunLead)
            return fail(failure, Failure::Damaged, QStringLiteral("RLE: count byte %1 is below %2").arg(run).arg(RunLead));
        count = 0;
        if (noRoom || !sink.reserve(run - RunLead))
            return full();
        std::memset(sink.end(), previous, size_t(run - RunLead));
        sink.advance(run - RunLead);
    }
    state = {count, previous, noRoom};
    if (!last)
        return true;
    if (count == RunLead)
        return missingCount();
    if (!sink.finish())
        return full();
    return true;
}

} // namespace

bool rleDecode(QByteArrayView in, QByteArray &out, Failure &failure, qsizetype maxSize, std::stop_token stop)
{
    Output sink(out, in.size() + in.size() / 4, maxSize);
    RleState state;
    return rleDecodePart(in, sink, state, true, failure, maxSize, stop);
}

// --- BWT ---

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

// Reads the header of the block at `pos` and steps past the block; false,
// with `failure`, for one no writer makes.
bool nextBwtBlock(QByteArrayView in, qsizetype &pos, BwtBlock &block, Failure &failure)
{
    const qsizetype n = in.size();
    if (n - pos < 12)
        return fail(failure, Failure::Damaged, QStringLiteral("BWT: a block header is cut short (%1 of 12 bytes)").arg(n - pos));
    const int32_t length = readInt32(in.data() + pos);
    const int32_t first = readInt32(in.data() + pos + 4);
    const int32_t last = readInt32(in.data() + pos + 8);
    pos += 12;
    if (length < 0 || length > BwtBlockSize) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("BWT: block length %1 is outside 0 .. %2").arg(length).arg(BwtBlockSize));
    }
    if (first < 0 || first > length || last < 0 || last > length) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("BWT: First %1 or Last %2 is outside 0 .. %3").arg(first).arg(last).arg(length));
    }
    if (n - pos < qsizetype(length) + 1) {
        return fail(failure, Failure::Damaged,
                    QStringLiteral("BWT: a block of %1 bytes needs %2 more, %3 are left")
                        .arg(length)
                        .arg(qsizetype(length) + 1)
                        .arg(n - pos));
    }
    block.from = pos;
    block.length = length;
    block.first = first;
    block.last = last;
    pos += qsizetype(length) + 1;
    return true;
}

// Decodes the stage's blocks a batch of up to `batchSize` at a time, on
// idle cores too, telling `done` (when given) of each batch; `produced`
// counts the bytes they made. They go into `out` after the batches before
// (which is as large as the stage), or, `relative`, each batch's alone
// (`out` made its size). A file of countless empty blocks costs no memory
// for them.
bool bwtDecodeBatches(QByteArrayView in, size_t batchSize, bool relative, QByteArray &out, qsizetype &produced,
                      Failure &failure, std::stop_token stop, const std::function<bool()> &done)
{
    std::vector<BwtBlock> batch;
    batch.reserve(batchSize);
    std::vector<BwtDecodeScratch> scratch(static_cast<size_t>(parallel::cores()));
    qsizetype pos = 0;
    produced = 0;
    while (pos < in.size()) {
        batch.clear();
        qsizetype inBatch = 0;
        while (pos < in.size() && batch.size() < batchSize) {
            BwtBlock block;
            if (!nextBwtBlock(in, pos, block, failure))
                return false;
            block.to = relative ? inBatch : produced + inBatch;
            if (block.length > 0)
                batch.push_back(block);
            inBatch += block.length;
        }
        if (relative)
            out.resize(inBatch);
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
        produced += inBatch;
        if (done && !done())
            return false;
    }
    return true;
}

} // namespace

bool bwtDecode(QByteArrayView in, QByteArray &out, Failure &failure, std::stop_token stop)
{
    // Blocks decode to fewer bytes than they take.
    out.resize(in.size());
    qsizetype produced = 0;
    if (!bwtDecodeBatches(in, 64, false, out, produced, failure, stop, {}))
        return false;
    out.truncate(produced);
    return true;
}

bool bwtRleDecode(QByteArrayView in, const PieceWriter &write, Failure &failure, qsizetype maxSize,
                  std::stop_token stop, int batchBlocks)
{
    // Every header first: what decoding the stages one after the other
    // refuses in the BWT stage is refused before anything is written.
    for (qsizetype pos = 0; pos < in.size();) {
        BwtBlock block;
        if (!nextBwtBlock(in, pos, block, failure))
            return false;
    }
    const size_t batchSize = size_t(batchBlocks > 0 ? batchBlocks : std::max(4, 2 * parallel::cores()));
    QByteArray blocks;
    QByteArray piece;
    Output sink(piece, 0, maxSize, &write);
    RleState state;
    qsizetype produced = 0;
    if (!bwtDecodeBatches(in, batchSize, true, blocks, produced, failure, stop,
                          [&] { return rleDecodePart(blocks, sink, state, false, failure, maxSize, stop); }))
        return false;
    return rleDecodePart({}, sink, state, true, failure, maxSize, stop);
}

// --- MTF ---

// After BWT most indices are small, and most are 0 (the byte before again).
// With SSE2 the list's first sixteen entries live in a register, where most
// bytes are found and moved with no memory access; further ones are looked
// for and moved sixteen at a time. Elsewhere a plain search and move.

MtfList::MtfList()
{
    for (size_t i = 0; i < 256; ++i)
        m_list[i] = uint8_t(i);
}

MtfList::MtfList(const std::array<uint8_t, 256> &order)
{
    std::copy(order.begin(), order.end(), m_list.begin());
}

std::array<uint8_t, 256> MtfList::order() const
{
    std::array<uint8_t, 256> out;
    std::copy(m_list.begin(), m_list.end(), out.begin());
    return out;
}

void portable::mtfEncode(std::array<uint8_t, 256> &list, uint8_t *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        const auto k = static_cast<const uint8_t *>(std::memchr(list.data(), b, 256)) - list.data();
        std::memmove(list.data() + 1, list.data(), size_t(k));
        list[0] = b;
        data[i] = uint8_t(k);
    }
}

void portable::mtfDecode(std::array<uint8_t, 256> &list, uint8_t *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned k = data[i];
        const uint8_t b = list[k];
        std::memmove(list.data() + 1, list.data(), k);
        list[0] = b;
        data[i] = b;
    }
}

#ifdef GROMBLE_MTF_SSE2

namespace {

// Lane numbers, for the lanes after an entry.
inline __m128i lanes()
{
    return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// `v` with every lane moved up one and `in` (a vector with a byte in lane 0
// only) put at lane 0.
inline __m128i shiftIn(__m128i v, __m128i in)
{
    return _mm_or_si128(_mm_slli_si128(v, 1), in);
}

// `v` with lane k taken out, the lanes before it moved up one and `in` put
// at lane 0.
inline __m128i moveUp(__m128i v, int k, __m128i in)
{
    const __m128i keep = _mm_cmpgt_epi8(lanes(), _mm_set1_epi8(char(k)));
    return _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, shiftIn(v, in)));
}

// The last lane of `v` as a vector's lane 0, to shift into the next one.
inline __m128i lastLane(__m128i v)
{
    return _mm_srli_si128(v, 15);
}

} // namespace

void MtfList::encode(uint8_t *data, qsizetype size)
{
    auto *chunks = reinterpret_cast<__m128i *>(m_list.data());
    __m128i front = _mm_load_si128(chunks);
    int previous = m_list[0];
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == previous) {
            data[i] = 0;
            continue;
        }
        previous = b;
        const __m128i pattern = _mm_set1_epi8(char(b));
        const __m128i in = _mm_cvtsi32_si128(b);
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(front, pattern))) {
            const int k = qCountTrailingZeroBits(unsigned(found));
            front = moveUp(front, k, in);
            data[i] = uint8_t(k);
            continue;
        }
        // Each chunk up to b's moves up one entry, taking the last of the one before.
        __m128i before = front;
        front = shiftIn(front, in);
        for (int c = 1;; ++c) {
            const __m128i v = _mm_load_si128(chunks + c);
            if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern))) {
                const int k = qCountTrailingZeroBits(unsigned(found));
                _mm_store_si128(chunks + c, moveUp(v, k, lastLane(before)));
                data[i] = uint8_t(16 * c + k);
                break;
            }
            _mm_store_si128(chunks + c, shiftIn(v, lastLane(before)));
            before = v;
        }
    }
    _mm_store_si128(chunks, front);
}

void MtfList::decode(uint8_t *data, qsizetype size)
{
    auto *chunks = reinterpret_cast<__m128i *>(m_list.data());
    __m128i front = _mm_load_si128(chunks);
    uint8_t previous = m_list[0];
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned k = data[i];
        if (k == 0) {
            data[i] = previous;
            continue;
        }
        if (k < 16) {
            const uint64_t half = uint64_t(_mm_cvtsi128_si64(k < 8 ? front : _mm_unpackhi_epi64(front, front)));
            const uint8_t b = uint8_t(half >> (8 * (k % 8)));
            front = moveUp(front, int(k), _mm_cvtsi32_si128(b));
            data[i] = previous = b;
            continue;
        }
        const unsigned last = k / 16;
        const uint8_t b = m_list[k];
        __m128i before = front;
        front = shiftIn(front, _mm_cvtsi32_si128(b));
        for (unsigned c = 1; c < last; ++c) {
            const __m128i v = _mm_load_si128(chunks + c);
            _mm_store_si128(chunks + c, shiftIn(v, lastLane(before)));
            before = v;
        }
        _mm_store_si128(chunks + last, moveUp(_mm_load_si128(chunks + last), int(k % 16), lastLane(before)));
        data[i] = previous = b;
    }
    _mm_store_si128(chunks, front);
}

#else

void MtfList::encode(uint8_t *data, qsizetype size)
{
    portable::mtfEncode(m_list, data, size);
}

void MtfList::decode(uint8_t *data, qsizetype size)
{
    portable::mtfDecode(m_list, data, size);
}

#endif

MtfRecent mtfRecent(const uint8_t *data, qsizetype size)
{
    MtfRecent recent;
    std::array<bool, 256> seen{};
    for (qsizetype i = size - 1; i >= 0 && recent.count < 256; --i) {
        if (!seen[data[i]]) {
            seen[data[i]] = true;
            recent.bytes[size_t(recent.count++)] = data[i];
        }
    }
    return recent;
}

std::array<uint8_t, 256> mtfListAfter(const std::array<uint8_t, 256> &before, const MtfRecent &recent)
{
    std::array<uint8_t, 256> out;
    std::array<bool, 256> seen{};
    for (int i = 0; i < recent.count; ++i) {
        out[size_t(i)] = recent.bytes[size_t(i)];
        seen[recent.bytes[size_t(i)]] = true;
    }
    size_t count = size_t(recent.count);
    for (const uint8_t b : before) {
        if (!seen[b])
            out[count++] = b;
    }
    return out;
}

void mtfEncode(QByteArray &data)
{
    MtfList().encode(reinterpret_cast<uint8_t *>(data.data()), data.size());
}

void mtfDecode(QByteArray &data)
{
    MtfList().decode(reinterpret_cast<uint8_t *>(data.data()), data.size());
}

bool mtfDecode(QByteArray &data, std::stop_token stop)
{
    // A piece decoded from the list 0, 1, ..., 255 gives, for each byte,
    // where it stood in the list the piece really began with, and leaves
    // the positions of that list in their new order: so the pieces decode
    // apart, and then each byte is looked up in its piece's real list.
    constexpr qsizetype Piece = qsizetype(1) << 20;
    auto *bytes = reinterpret_cast<uint8_t *>(data.data());
    const qsizetype n = data.size();
    const int pieces = int((n + Piece - 1) / Piece);
    const auto size = [&](int k) { return std::min(Piece, n - qsizetype(k) * Piece); };
    const auto stopped = [&] { return stop.stop_requested(); };
    if (pieces <= 1 || parallel::idleCores() == 0) {
        MtfList list;
        for (int k = 0; k < pieces && !stopped(); ++k)
            list.decode(bytes + qsizetype(k) * Piece, size(k));
        return !stopped();
    }
    std::vector<std::array<uint8_t, 256>> moved(static_cast<size_t>(pieces));
    parallel::forEach(
        pieces,
        [&](int k, int) {
            MtfList list;
            list.decode(bytes + qsizetype(k) * Piece, size(k));
            moved[size_t(k)] = list.order();
        },
        stop);
    if (stopped())
        return false;
    std::vector<std::array<uint8_t, 256>> lists(static_cast<size_t>(pieces));
    lists[0] = MtfList().order();
    for (int k = 1; k < pieces; ++k) {
        for (size_t j = 0; j < 256; ++j)
            lists[size_t(k)][j] = lists[size_t(k) - 1][moved[size_t(k) - 1][j]];
    }
    parallel::forEach(
        pieces - 1,
        [&](int k, int) {
            const std::array<uint8_t, 256> &list = lists[size_t(k) + 1];
            uint8_t *piece = bytes + qsizetype(k + 1) * Piece;
            for (qsizetype i = 0, m = size(k + 1); i < m; ++i)
                piece[i] = list[piece[i]];
        },
        stop);
    return !stopped();
}

// --- Huffman ---

namespace {

// Bits go in from each byte's lowest bit up; a whole 64-bit word is stored
// at a time, so the buffer needs 8 bytes of room after the last bit.
class BitWriter
{
public:
    BitWriter(char *out, int phase) : m_out(reinterpret_cast<uint8_t *>(out)), m_count(phase) {}
    void put(uint64_t bits, int count) // count <= 56
    {
        m_acc |= bits << m_count;
        m_count += count;
        qToUnaligned(qToLittleEndian(m_acc), m_out);
        const int whole = m_count & ~7;
        m_out += whole / 8;
        m_acc >>= whole;
        m_count &= 7;
    }
    void putLong(uint64_t bits, int count) // count <= 64
    {
        if (count > 56) {
            put(bits & 0xffffffffu, 32);
            bits >>= 32;
            count -= 32;
        }
        put(bits, count);
    }
    // Past the last byte begun.
    uint8_t *end() const { return m_out + (m_count > 0); }

private:
    uint8_t *m_out;
    uint64_t m_acc = 0;
    int m_count;
};

struct EncodeNode
{
    uint64_t weight = 0;
    int child[2] = {-1, -1};
    int symbol = 0;
};

} // namespace

void countSymbols(const uint8_t *data, qsizetype size, Frequencies &counts)
{
    // Four tables, so that runs of one byte don't wait on the previous increment.
    std::array<std::array<uint32_t, 256>, 4> partial{};
    qsizetype i = 0;
    const auto flush = [&] {
        for (size_t s = 0; s < 256; ++s) {
            counts[s] += uint64_t(partial[0][s]) + partial[1][s] + partial[2][s] + partial[3][s];
            partial[0][s] = partial[1][s] = partial[2][s] = partial[3][s] = 0;
        }
    };
    while (i < size) {
        // 32-bit counts hold what a gigabyte of one value adds up to.
        const qsizetype stop = i + std::min<qsizetype>(size - i, qsizetype(1) << 30);
        for (; i + 4 <= stop; i += 4) {
            ++partial[0][data[i]];
            ++partial[1][data[i + 1]];
            ++partial[2][data[i + 2]];
            ++partial[3][data[i + 3]];
        }
        for (; i < stop; ++i)
            ++partial[0][data[i]];
        flush();
    }
}

HuffmanCode::HuffmanCode(const Frequencies &frequency)
{
    std::vector<EncodeNode> nodes;
    nodes.reserve(512);
    using Entry = std::pair<uint64_t, int>; // weight, node; ties go to the older node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (int s = 0; s < 256; ++s) {
        if (frequency[size_t(s)] > 0) {
            queue.push({frequency[size_t(s)], int(nodes.size())});
            nodes.push_back({frequency[size_t(s)], {-1, -1}, s});
        }
    }
    int root;
    if (nodes.empty()) {
        // Nothing to code; a lone leaf is a whole tree.
        nodes.push_back({});
        root = 0;
    } else if (nodes.size() == 1) {
        // One symbol still takes one bit per code: pair it with an unused one.
        nodes.push_back({0, {-1, -1}, nodes[0].symbol ^ 1});
        nodes.push_back({0, {0, 1}, 0});
        root = 2;
    } else {
        while (queue.size() > 1) {
            const Entry a = queue.top();
            queue.pop();
            const Entry b = queue.top();
            queue.pop();
            const int id = int(nodes.size());
            nodes.push_back({a.first + b.first, {a.second, b.second}, 0});
            queue.push({a.first + b.first, id});
        }
        root = queue.top().second;
    }

    // Codes from the root, first step in the lowest bit; the tree in pre-order.
    struct Visit
    {
        int node;
        uint64_t path;
        int depth;
    };
    std::vector<Visit> stack{{root, 0, 0}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const EncodeNode &node = nodes[size_t(v.node)];
        if (node.child[0] < 0) {
            m_treeBits += 9;
            m_preorder.push_back(int16_t(node.symbol));
            m_code[size_t(node.symbol)] = v.path;
            m_length[size_t(node.symbol)] = uint8_t(v.depth);
        } else {
            m_treeBits += 1;
            m_preorder.push_back(-1);
            // Depth is bounded by the Fibonacci growth of the weights: far
            // below 64 for anything that fits in memory.
            Q_ASSERT(v.depth < 64);
            stack.push_back({node.child[1], v.path | uint64_t(1) << v.depth, v.depth + 1});
            stack.push_back({node.child[0], v.path, v.depth + 1});
        }
    }
}

uint64_t HuffmanCode::codeBits(const Frequencies &counts) const
{
    uint64_t bits = 0;
    for (size_t s = 0; s < 256; ++s)
        bits += counts[s] * m_length[s];
    return bits;
}

void HuffmanCode::writeTree(char *out) const
{
    BitWriter bits(out, 0);
    for (const int16_t entry : m_preorder) {
        if (entry < 0)
            bits.put(1, 1);
        else
            bits.put(uint64_t(entry) << 1, 9);
    }
}

qsizetype HuffmanCode::writeCodes(const uint8_t *data, qsizetype size, int phase, char *out) const
{
    BitWriter bits(out, phase);
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t s = data[i];
        if (m_length[s] <= 56)
            bits.put(m_code[s], m_length[s]);
        else
            bits.putLong(m_code[s], m_length[s]);
    }
    return bits.end() - reinterpret_cast<uint8_t *>(out);
}

QByteArray huffmanEncode(QByteArrayView in)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    Frequencies frequency{};
    countSymbols(data, in.size(), frequency);
    const HuffmanCode code(frequency);
    const uint64_t treeBits = code.treeBits();
    const uint64_t totalBits = treeBits + code.codeBits(frequency);
    const qsizetype bytes = qsizetype((totalBits + 7) / 8);
    // Room for the last word's store.
    QByteArray out(4 + bytes + 8, '\0');
    putInt32(out.data(), int32_t(in.size()));
    code.writeTree(out.data() + 4);
    // The codes begin in the tree's last byte, which they write with the
    // tree's bits as 0: those are put back.
    char *codes = out.data() + 4 + qsizetype(treeBits / 8);
    const char treeTail = *codes;
    [[maybe_unused]] const qsizetype written = code.writeCodes(data, in.size(), int(treeBits % 8), codes);
    *codes = char(*codes | treeTail);
    Q_ASSERT(qsizetype(treeBits / 8) + written == bytes);
    out.truncate(4 + bytes);
    return out;
}

namespace {

struct DecodeNode
{
    int16_t child[2] = {-1, -1}; // -1: a leaf
    uint8_t symbol = 0;
};

constexpr int TableBits = 12;

} // namespace

bool huffmanDecode(QByteArrayView in, QByteArray &out, Failure &failure, qsizetype maxSize, std::stop_token stop)
{
    if (in.size() < 4)
        return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the symbol count is cut short"));
    const int32_t total = readInt32(in.data());
    if (total < 0)
        return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the symbol count %1 is negative").arg(total));
    if (maxSize >= 0 && total > maxSize) {
        return fail(failure, Failure::TooLarge,
                    QStringLiteral("Huffman: %1 symbols, more than the %2 expected").arg(total).arg(maxSize));
    }
    const auto *data = reinterpret_cast<const uint8_t *>(in.data() + 4);
    const qsizetype bytes = in.size() - 4;
    const uint64_t bitCount = uint64_t(bytes) * 8;
    uint64_t pos = 0;
    const auto bit = [&](uint64_t at) { return (data[at >> 3] >> (at & 7)) & 1; };
    const auto ended = [&] {
        return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the data ends before its %1 symbols").arg(total));
    };

    // The tree, in pre-order. It ends as soon as it has one leaf more than
    // inner nodes, so refusing the 256th inner node as it is read (a tree of
    // 257 leaves or more, a symbol twice) bounds it at 511 nodes and 255
    // levels, however many bits claim to be inner nodes.
    std::vector<DecodeNode> nodes;
    nodes.reserve(HuffmanMaxLeaves + HuffmanMaxInnerNodes + 1);
    std::vector<std::pair<int, int>> open; // inner node, children read so far
    open.reserve(HuffmanMaxInnerNodes);
    int inner = 0;
    do {
        if (pos >= bitCount)
            return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the code tree is cut short"));
        const int id = int(nodes.size());
        nodes.emplace_back();
        if (bit(pos++)) {
            if (++inner > HuffmanMaxInnerNodes) {
                return fail(failure, Failure::Damaged,
                            QStringLiteral("Huffman: the code tree has more than %1 inner nodes").arg(HuffmanMaxInnerNodes));
            }
            open.push_back({id, 0});
        } else {
            if (bitCount - pos < 8)
                return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the code tree is cut short"));
            uint8_t symbol = 0;
            for (int k = 0; k < 8; ++k)
                symbol |= uint8_t(bit(pos++) << k);
            nodes.back().symbol = symbol;
        }
        if (id > 0) {
            auto &parent = open[open.size() - (id == open.back().first ? 2 : 1)];
            nodes[size_t(parent.first)].child[parent.second++] = int16_t(id);
        }
        while (!open.empty() && open.back().second == 2)
            open.pop_back();
    } while (!open.empty());

    // A lone leaf still takes a bit per code.
    int root = 0;
    if (nodes[0].child[0] < 0) {
        nodes.push_back({{0, 0}, 0});
        root = int(nodes.size()) - 1;
    }

    // Every code takes at least a bit.
    if (uint64_t(total) > bitCount - pos)
        return ended();

    // Codes of up to TableBits bits decode in one look-up: entry = length << 8
    // | symbol; deeper ones continue from the node reached after TableBits
    // bits: entry = 0x10000 | node.
    std::vector<uint32_t> table(size_t(1) << TableBits, 0);
    struct Visit
    {
        int node;
        uint32_t path;
        int depth;
    };
    std::vector<Visit> stack{{root, 0, 0}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const DecodeNode &node = nodes[size_t(v.node)];
        if (node.child[0] < 0 || v.depth == TableBits) {
            const uint32_t entry = node.child[0] < 0 ? uint32_t(v.depth) << 8 | node.symbol
                                                     : 0x10000u | uint32_t(v.node);
            for (uint32_t high = 0; high < (1u << (TableBits - v.depth)); ++high)
                table[v.path | high << v.depth] = entry;
        } else {
            stack.push_back({node.child[0], v.path, v.depth + 1});
            stack.push_back({node.child[1], v.path | 1u << v.depth, v.depth + 1});
        }
    }

    // Runs of codes that fit in TableBits bits together, up to four of them:
    // after MTF most codes are a bit or two long. Entry: the symbols in the
    // low 32 bits, their count from bit 32, their bits from bit 40; count 0
    // when the first code alone is longer.
    constexpr uint32_t mask = (1u << TableBits) - 1;
    std::vector<uint64_t> runs(size_t(1) << TableBits);
    for (uint32_t p = 0; p <= mask; ++p) {
        uint64_t symbols = 0;
        int count = 0, used = 0;
        for (; count < 4; ++count) {
            const uint32_t entry = table[p >> used];
            const int length = int(entry >> 8);
            if (entry >= 0x10000 || length > TableBits - used)
                break;
            symbols |= uint64_t(entry & 0xff) << (8 * count);
            used += length;
        }
        runs[p] = symbols | uint64_t(count) << 32 | uint64_t(used) << 40;
    }

    out.resize(total);
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    int32_t t = 0;
    // A code longer than TableBits bits at pos, whose bits `word` starts
    // with: on from the node its first TableBits bits reach. False when the
    // data ends first.
    const auto longCode = [&](uint64_t word) {
        int node = int(table[word & mask] & 0xffff);
        pos += TableBits;
        while (nodes[size_t(node)].child[0] >= 0) {
            if (pos >= bitCount)
                return false;
            node = nodes[size_t(node)].child[bit(pos++)];
        }
        o[t++] = nodes[size_t(node)].symbol;
        return true;
    };
    // Symbols between two looks at `stop`.
    constexpr int32_t Stretch = 1 << 22;
    while (t < total) {
        if (stop.stop_requested()) {
            failure = stoppedFailure();
            return false;
        }
        const int32_t end = total - t > Stretch ? t + Stretch : total;
        // Fastest: while eight whole bytes can be read at pos and four more
        // symbols are wanted, two runs come from one read (at least 57 bits).
        while (end - t >= 8 && (pos >> 3) + 8 <= uint64_t(bytes)) {
            uint64_t word = qFromLittleEndian<quint64>(data + (pos >> 3)) >> (pos & 7);
            uint64_t run = runs[word & mask];
            if (uint32_t(run >> 32) == 0) {
                if (!longCode(word))
                    return ended();
                continue;
            }
            qToUnaligned(uint32_t(run), o + t); // the bytes past the run are written again later
            t += int32_t((run >> 32) & 0xff);
            pos += run >> 40;
            word >>= run >> 40;
            run = runs[word & mask];
            if (uint32_t(run >> 32) == 0)
                continue;
            qToUnaligned(uint32_t(run), o + t);
            t += int32_t((run >> 32) & 0xff);
            pos += run >> 40;
        }
        // Fast: while eight whole bytes can be read at pos, up to four short
        // codes (48 bits) come from one read, all within the data.
        while (t < end && (pos >> 3) + 8 <= uint64_t(bytes)) {
            uint64_t word = qFromLittleEndian<quint64>(data + (pos >> 3)) >> (pos & 7);
            int k = 0;
            for (; k < 4 && t < end; ++k) {
                const uint32_t entry = table[word & ((1u << TableBits) - 1)];
                if (entry >= 0x10000)
                    break;
                o[t++] = uint8_t(entry);
                word >>= entry >> 8;
                pos += entry >> 8;
            }
            if (k < 4 && t < end && !longCode(word))
                return ended();
        }
        // The last few bytes: bit by bit.
        for (; t < end; ++t) {
            int node = root;
            do {
                if (pos >= bitCount)
                    return ended();
                node = nodes[size_t(node)].child[bit(pos++)];
            } while (nodes[size_t(node)].child[0] >= 0);
            o[t] = nodes[size_t(node)].symbol;
        }
    }
    return true;
}

} // namespace uz::stages
