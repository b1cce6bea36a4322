// libFuzzer target: any bytes as a ".uz" file: decoded whole, in pieces,
// from a source that hands over a few bytes at a time, and with limits
// that vary. The whole-file path reaches the later stages only through
// Huffman, which random bytes rarely get past: each stage on its own has a
// target of its own (fuzz_huffman, fuzz_bwt, fuzz_rle, fuzz_mtf), and the
// stages on idle cores one more (fuzz_parallel).
#include "support/fuzzsupport.h"
#include "uz/bwt.h"
#include "uz/parallel.h"
#include "uz/uzcodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

namespace stages = uz::stages;

// Decoded packages are bounded so that a file that expands a thousandfold
// (RLE twice) keeps the fuzzer fast; decoding must stop there cleanly.
constexpr qsizetype Limit = 4 << 20;
// Outputs up to this size are encoded again, which must give them back.
constexpr qsizetype RoundTripLimit = 16 << 10;

using fuzzsupport::require;

// A size limit stops a decode early and changes nothing else: with any
// limit, decoding stops as too large, or ends as it does with the fuzzer's
// own limit (`full`), with the same failure or the same package.
void limited(QByteArrayView input, const uz::Content &full, qsizetype limit)
{
    const uz::Content content = uz::decode(input, limit);
    if (content.failure.kind == uz::Failure::TooLarge) {
        require(!content.ok() && content.package.isEmpty());
        return;
    }
    require(content.failure.kind == full.failure.kind && content.failure.message == full.failure.message);
    if (content.ok())
        require(content.package == full.package && content.package.size() <= limit);
}

// Decoding in pieces is decoding: the same outcome, the same bytes, and no
// piece empty or over its size.
void inPieces(QByteArrayView input, const uz::Content &whole)
{
    QByteArray pieces;
    const uz::Content content = uz::decodeInPieces(
        input.toByteArray(),
        [&](QByteArrayView piece) {
            require(!piece.isEmpty() && piece.size() <= stages::PieceSize);
            pieces += piece;
            return true;
        },
        Limit);
    require(content.failure.kind == whole.failure.kind && content.failure.message == whole.failure.message
            && content.package.isEmpty());
    if (content.ok())
        require(pieces == whole.package && content.packageSize == whole.package.size());
}

// The file as a source that hands over a few bytes at a time (as a pipe
// may), and says its size or not.
class Trickle : public uz::Source
{
public:
    Trickle(QByteArrayView bytes, bool tellsSize)
        : m_bytes(bytes)
        , m_tellsSize(tellsSize)
    {
    }
    qsizetype read(char *into, qsizetype max) override
    {
        const qsizetype count = std::min({max, m_bytes.size() - m_read, 1 + m_read % 7});
        std::memcpy(into, m_bytes.data() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 size() const override { return m_tellsSize ? m_bytes.size() : -1; }

private:
    QByteArrayView m_bytes;
    bool m_tellsSize;
    qsizetype m_read = 0;
};

// Read a few bytes at a time, a file decodes as it does at once. Where its
// size is untold, what can't be known before the end comes later: the same
// package, or a refusal.
void trickled(QByteArrayView input, const uz::Content &whole)
{
    Trickle told(input, true);
    const uz::Content content = uz::decode(told, Limit);
    require(content.failure.kind == whole.failure.kind && content.failure.message == whole.failure.message
            && content.package == whole.package);
    Trickle untold(input, false);
    const uz::Content unsized = uz::decode(untold, Limit);
    require(unsized.ok() == whole.ok() && unsized.package == whole.package);
}

void wholeFile(QByteArrayView input)
{
    const uz::Content content = uz::decode(input, Limit);
    inPieces(input, content);
    trickled(input, content);
    // A limit that varies with the input, so that the bounds of the stages
    // (the Huffman count, the second RLE's output) meet inputs at and
    // around them.
    limited(input, content, input.size() % 4096);
    if (!content.ok()) {
        // Bytes in memory are no file, and nothing told it to stop.
        require(content.package.isEmpty() && !content.failure.message.isEmpty());
        require(content.failure.kind == uz::Failure::NotUz || content.failure.kind == uz::Failure::Damaged
                || content.failure.kind == uz::Failure::TooLarge);
        require(content.failure.kind != uz::Failure::TooLarge
                || content.failure.message.contains(QLatin1String("more than"))
                || content.failure.message.contains(QLatin1String("larger than")));
        return;
    }
    limited(input, content, content.package.size());
    require(content.package.size() <= Limit);
    require(content.signature == uz::Signature::S1234 || content.signature == uz::Signature::S5678);
    if (content.package.size() <= RoundTripLimit) {
        const QByteArray again = uz::encode(content.package, content.storedName, content.signature);
        const uz::Content back = uz::decode(again);
        require(back.ok() && back.package == content.package && back.signature == content.signature);
        // A name with a NUL inside comes back cut at it, as it was read.
        require(back.storedName == content.storedName);
        if (!content.package.isEmpty())
            require(uz::decode(input, content.package.size() - 1).failure.kind == uz::Failure::TooLarge);
    }
}

} // namespace

// Every input decoded on the fuzzer's thread: the same paths each time it
// comes (the tests hold the helped ones to the same results).
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    uz::parallel::setHelpersAllowed(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzzsupport::bytes(data, size);
    wholeFile(input);
    return 0;
}
