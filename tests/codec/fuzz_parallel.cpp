// libFuzzer target: the decode's stages on idle cores, a window at a time,
// against the plain decode on one thread. What must hold whatever the bytes:
// - the bytes as MTF indices, decoded a window at a time on idle cores in
//   pieces of a few bytes (sizes from the input's first bytes), each window
//   from the list the one before left: the bytes and the list the plain
//   moves over the whole give;
// - the bytes as a ".uz" decoded on idle cores, its stages a window at a
//   time (windows of a few bytes and two megabytes): the outcome, failure or
//   bytes, of the decode in the same windows on one thread alone; and kept
//   or handed over in pieces, in windows of any size: refused or not as the
//   plain decode, with its package;
// - the bytes as the BWT stage, its blocks in batches of any size from
//   windows of any size on idle cores: the outcome of the decode on one
//   thread alone.
#include "support/fuzzsupport.h"
#include "uz/bwt.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/stageinput.h"
#include "uz/uzcodec.h"

#include <array>
#include <cstdint>

namespace {

namespace stages = uz::stages;

using fuzzsupport::require;

// Decoded packages are bounded so that a file that expands a thousandfold
// keeps the fuzzer fast (each is decoded four times over); decoding must
// stop there cleanly. A megabyte is four blocks, which idle cores share.
constexpr qsizetype Limit = 1 << 20;

bool sameFailure(const uz::Failure &a, const uz::Failure &b)
{
    return a.kind == b.kind && a.message == b.message;
}

void mtfInWindows(QByteArrayView input)
{
    if (input.size() < 3)
        return;
    const qsizetype piece = 1 + uint8_t(input[0]) % 61;
    const qsizetype window = 1 + (uint8_t(input[1]) | uint8_t(input[2]) << 8) % 3000;
    QByteArray helped = input.sliced(3).toByteArray();
    QByteArray plain = helped;
    std::array<uint8_t, 256> list = stages::MtfList().order();
    uz::parallel::setHelpersAllowed(true);
    for (qsizetype at = 0; at < helped.size(); at += window) {
        require(stages::mtfDecode(reinterpret_cast<uint8_t *>(helped.data()) + at, std::min(window, helped.size() - at),
                                  list, {}, piece));
    }
    stages::MtfList alone;
    alone.decode(reinterpret_cast<uint8_t *>(plain.data()), plain.size());
    require(helped == plain && list == alone.order());
}

// A window at a time on one thread and on idle cores: the same outcome.
// Against the decode in its own windows: where a stream goes wrong in two
// ways, smaller windows may come to the later way first, so only whether
// it is refused, and the package, must agree.
void fileInWindows(QByteArrayView input)
{
    uz::parallel::setHelpersAllowed(false);
    const uz::Content plain = uz::decode(input, Limit);
    const qsizetype odd = 1 + (input.isEmpty() ? 0 : uint8_t(input.back()));
    for (const qsizetype window : {odd, qsizetype(2 << 20) + odd}) {
        uz::parallel::setHelpersAllowed(false);
        stages::ViewSource source(input);
        const uz::Content alone = stages::decodeInWindows(source, nullptr, window, Limit);
        require(alone.ok() == plain.ok() && alone.package == plain.package);
        uz::parallel::setHelpersAllowed(true);
        stages::ViewSource again(input);
        const uz::Content helped = stages::decodeInWindows(again, nullptr, window, Limit);
        require(sameFailure(helped.failure, alone.failure) && helped.package == alone.package);
    }
    QByteArray pieces;
    const uz::PackageWriter keep = [&](QByteArrayView piece) {
        require(!piece.isEmpty() && piece.size() <= stages::PieceSize);
        pieces += piece;
        return true;
    };
    stages::ViewSource source(input);
    const uz::Content inPieces = stages::decodeInWindows(source, &keep, 4099, Limit);
    require(inPieces.ok() == plain.ok() && (!plain.ok() || pieces == plain.package));
}

void bwtInWindows(QByteArrayView input)
{
    struct Outcome
    {
        bool ok = false;
        uz::Failure failure;
        QByteArray bytes;
    };
    const auto decode = [&](int batchBlocks, qsizetype window) {
        Outcome outcome;
        outcome.ok = stages::bwtRleDecode(
            input,
            [&](QByteArrayView piece) {
                outcome.bytes += piece;
                return true;
            },
            outcome.failure, Limit, {}, batchBlocks, window);
        return outcome;
    };
    uz::parallel::setHelpersAllowed(false);
    const Outcome alone = decode(1, 0);
    uz::parallel::setHelpersAllowed(true);
    const int batch = input.isEmpty() ? 0 : uint8_t(input[0]) % 5;
    const Outcome helped = decode(batch, 1 + input.size() % 5000);
    require(helped.ok == alone.ok && sameFailure(helped.failure, alone.failure)
            && (!alone.ok || helped.bytes == alone.bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzzsupport::bytes(data, size);
    mtfInWindows(input);
    fileInWindows(input);
    bwtInWindows(input);
    return 0;
}
