// libFuzzer target: any bytes through the MTF stage of a ".uz", which takes
// any. What must hold whatever the bytes:
// - mtfDecode() undoes mtfEncode() and the other way round;
// - MtfList, from any order of the byte values, codes as the plain moves
//   do and leaves the list as they do; mtfRecent() and mtfListAfter() tell
//   the list that coding leaves;
// - mtfDecode() on idle cores, a megabyte at a time, decodes as on one
//   thread: on over a megabyte of the fuzzer's bytes, put where the pieces
//   meet, among zeros (for one input in 32).
// The first byte says how many of the next ones give the list's order.
#include "support/fuzzsupport.h"
#include "uz/mtf.h"
#include "uz/parallel.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

namespace stages = uz::stages;

using List = std::array<uint8_t, 256>;

using fuzzsupport::require;

// The byte values in `front` first (each at its first place there), then
// the others in order.
List listOf(QByteArrayView front)
{
    List list;
    std::array<bool, 256> taken{};
    int count = 0;
    for (const char c : front) {
        const auto b = uint8_t(c);
        if (!taken[b]) {
            taken[b] = true;
            list[size_t(count++)] = b;
        }
    }
    for (int b = 0; b < 256; ++b) {
        if (!taken[size_t(b)])
            list[size_t(count++)] = uint8_t(b);
    }
    return list;
}

uint8_t *bytesOf(QByteArray &bytes)
{
    return reinterpret_cast<uint8_t *>(bytes.data());
}

void fromList(const List &before, QByteArrayView input)
{
    // Coding from `before`, fast and plain.
    QByteArray fast = input.toByteArray();
    QByteArray plain = fast;
    stages::MtfList fastList(before);
    List plainList = before;
    fastList.encode(bytesOf(fast), fast.size());
    stages::portable::mtfEncode(plainList, bytesOf(plain), plain.size());
    require(fast == plain && fastList.order() == plainList);
    const stages::MtfRecent recent = stages::mtfRecent(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    require(stages::mtfListAfter(before, recent) == plainList);

    // Decoding it back, fast and plain.
    stages::MtfList fastBack(before);
    List plainBack = before;
    fastBack.decode(bytesOf(fast), fast.size());
    stages::portable::mtfDecode(plainBack, bytesOf(plain), plain.size());
    require(fast == input && plain == input && fastBack.order() == plainList && plainBack == plainList);

    // The bytes as indices, decoded fast and plain, code back to them.
    QByteArray fastIndices = input.toByteArray();
    QByteArray plainIndices = fastIndices;
    stages::MtfList fastDecoder(before);
    List plainDecoder = before;
    fastDecoder.decode(bytesOf(fastIndices), fastIndices.size());
    stages::portable::mtfDecode(plainDecoder, bytesOf(plainIndices), plainIndices.size());
    require(fastIndices == plainIndices && fastDecoder.order() == plainDecoder);
    stages::MtfList encoder(before);
    encoder.encode(bytesOf(fastIndices), fastIndices.size());
    require(fastIndices == input && encoder.order() == plainDecoder);
}

// Over a megabyte of indices, zeros but where the pieces of mtfDecode()
// meet: `bytes` just before and after each meeting, and at both ends.
QByteArray acrossPieces(QByteArrayView bytes, int pieces, qsizetype tail)
{
    constexpr qsizetype Piece = qsizetype(1) << 20;
    QByteArray data(qsizetype(pieces - 1) * Piece + tail, '\0');
    const auto put = [&](qsizetype at) {
        at = qBound<qsizetype>(0, at, data.size() - bytes.size());
        std::memcpy(data.data() + at, bytes.data(), size_t(bytes.size()));
    };
    put(0);
    put(data.size());
    for (int k = 1; k < pieces; ++k) {
        put(qsizetype(k) * Piece - bytes.size());
        put(qsizetype(k) * Piece);
    }
    return data;
}

} // namespace

// The fuzzer's thread alone, but where said.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    uz::parallel::setHelpersAllowed(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzzsupport::bytes(data, size);
    // The stage as the codec runs it, from the list 0, 1, ..., 255.
    QByteArray coded = input.toByteArray();
    stages::mtfEncode(coded);
    stages::mtfDecode(coded);
    require(coded == input);
    stages::mtfDecode(coded);
    stages::mtfEncode(coded);
    require(coded == input);

    const qsizetype orderBytes = input.isEmpty() ? 0 : qMin<qsizetype>(uint8_t(input[0]), input.size() - 1);
    const QByteArrayView rest = input.sliced(qMin<qsizetype>(1 + orderBytes, input.size()));
    fromList(listOf(input.sliced(qMin<qsizetype>(1, input.size()), orderBytes)), rest);

    // Over a megabyte takes a while under the fuzzer's counters (a hundred
    // times as long as the rest): one input in 32 goes across pieces, by a
    // hash of its bytes, so that most of those made from it go on at full
    // speed. Two or three pieces, the last of 1 byte to a whole piece.
    if (!rest.isEmpty() && qHashBits(input.data(), size_t(input.size())) % 32 == 0) {
        const int pieces = 2 + (uint8_t(input[0]) & 1);
        const auto share = uint8_t(rest[0]);
        const qsizetype tail = share == 0 ? 1 : (qsizetype(1) << 20) * share / 255;
        QByteArray helped = acrossPieces(rest, pieces, tail);
        QByteArray plain = helped;
        uz::parallel::setHelpersAllowed(true);
        require(stages::mtfDecode(helped, std::stop_token()));
        uz::parallel::setHelpersAllowed(false);
        stages::mtfDecode(plain);
        require(helped == plain);
    }
    return 0;
}
