#include "uz/mtf.h"

#include "uz/parallel.h"

#include <QtEndian>

#if defined(__SSE2__) && defined(__x86_64__)
#define GROMBLE_MTF_SSE2
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace uz::stages {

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
    std::array<uint8_t, 256> list = MtfList().order();
    return mtfDecode(reinterpret_cast<uint8_t *>(data.data()), data.size(), list, stop);
}

bool mtfDecode(uint8_t *bytes, qsizetype n, std::array<uint8_t, 256> &list, std::stop_token stop, qsizetype pieceSize)
{
    // A piece decoded from the list 0, 1, ..., 255 gives, for each byte,
    // where it stood in the list the piece really began with, and leaves
    // the positions of that list in their new order: so the pieces decode
    // apart, and then each byte is looked up in its piece's real list. The
    // first piece starts from the real list itself. At most a few thousand
    // pieces, each with its lists.
    const qsizetype step = std::max({pieceSize, (n + 4095) / 4096, qsizetype(1)});
    const int pieces = int((n + step - 1) / step);
    const auto size = [&](int k) { return std::min(step, n - qsizetype(k) * step); };
    const auto stopped = [&] { return stop.stop_requested(); };
    if (pieces <= 1 || parallel::idleCores() == 0) {
        MtfList alone(list);
        for (int k = 0; k < pieces && !stopped(); ++k)
            alone.decode(bytes + qsizetype(k) * step, size(k));
        list = alone.order();
        return !stopped();
    }
    // moved[0]: the real list after the first piece; moved[k]: the
    // positions after piece k.
    std::vector<std::array<uint8_t, 256>> moved(static_cast<size_t>(pieces));
    parallel::forEach(
        pieces,
        [&](int k, int) {
            MtfList piece = k == 0 ? MtfList(list) : MtfList();
            piece.decode(bytes + qsizetype(k) * step, size(k));
            moved[size_t(k)] = piece.order();
        },
        stop);
    if (stopped())
        return false;
    // lists[k]: the real list piece k + 1 begins with.
    std::vector<std::array<uint8_t, 256>> lists(static_cast<size_t>(pieces));
    lists[0] = moved[0];
    for (int k = 1; k < pieces; ++k) {
        for (size_t j = 0; j < 256; ++j)
            lists[size_t(k)][j] = lists[size_t(k) - 1][moved[size_t(k)][j]];
    }
    parallel::forEach(
        pieces - 1,
        [&](int k, int) {
            const std::array<uint8_t, 256> &real = lists[size_t(k)];
            uint8_t *piece = bytes + qsizetype(k + 1) * step;
            for (qsizetype i = 0, m = size(k + 1); i < m; ++i)
                piece[i] = real[piece[i]];
        },
        stop);
    list = lists[size_t(pieces) - 1];
    return !stopped();
}

} // namespace uz::stages
