// libFuzzer target: any bytes as the Huffman stage of a ".uz". What must
// hold whatever the bytes:
// - refused as damaged, with words saying why; or decoded to as many symbols
//   as the stage's count says, which huffmanEncode() makes into a stage that
//   decodes back to them;
// - with a size limit, refused as too large exactly when the count passes
//   it, and otherwise decoded as without one;
// - the bytes themselves, Huffman coded, decode back to them.
#include "support/fuzzsupport.h"
#include "uz/huffman.h"
#include "uz/parallel.h"

#include <QtEndian>

#include <cstdint>

namespace {

namespace stages = uz::stages;

using fuzzsupport::require;

// The stage decoded with `limit`, against the decode without one.
void limited(QByteArrayView input, bool ok, const QByteArray &out, const uz::Failure &failure, qsizetype limit)
{
    QByteArray limitedOut;
    uz::Failure limitedFailure;
    const bool limitedOk = stages::huffmanDecode(input, limitedOut, limitedFailure, limit);
    // A count that can't be read, or a negative one, is damage whatever the
    // limit; a negative limit is none.
    const qint32 count = input.size() < 4 ? -1 : qFromLittleEndian<qint32>(input.data());
    const bool passes = limit >= 0 && count >= 0 && count > limit;
    require((limitedFailure.kind == uz::Failure::TooLarge) == passes);
    if (passes) {
        require(!limitedOk && limitedFailure.message.contains(QLatin1String("more than")));
        return;
    }
    require(limitedOk == ok && limitedFailure.kind == failure.kind && limitedFailure.message == failure.message);
    if (ok)
        require(limitedOut == out);
}

} // namespace

// Nothing here starts threads.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    uz::parallel::setHelpersAllowed(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzzsupport::bytes(data, size);
    QByteArray out;
    uz::Failure failure;
    const bool ok = stages::huffmanDecode(input, out, failure);
    if (ok) {
        require(!failure.failed() && out.size() == qFromLittleEndian<qint32>(input.data()));
        // Every code takes at least a bit.
        require(out.size() <= (input.size() - 4) * 8);
        QByteArray back;
        uz::Failure backFailure;
        require(stages::huffmanDecode(stages::huffmanEncode(out), back, backFailure) && back == out);
    } else {
        require(failure.kind == uz::Failure::Damaged && failure.message.startsWith(QLatin1String("Huffman: ")));
    }

    const qint32 count = input.size() < 4 ? 0 : qFromLittleEndian<qint32>(input.data());
    for (const qsizetype limit : {qsizetype(0), qsizetype(count) - 1, qsizetype(count), input.size()})
        limited(input, ok, out, failure, limit);

    QByteArray back;
    uz::Failure backFailure;
    require(stages::huffmanDecode(stages::huffmanEncode(input), back, backFailure) && back == input);
    return 0;
}
