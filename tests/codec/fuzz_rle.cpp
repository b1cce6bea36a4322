// libFuzzer target: any bytes as an RLE stage of a ".uz". What must hold
// whatever the bytes:
// - refused as damaged, with words saying why; or decoded to bytes that
//   rleEncode() makes into a stage that decodes back to them;
// - decoded, with a size limit or none, as reading the stage a byte at a
//   time decodes it: the same bytes, or the same failure, too large exactly
//   where the bytes would pass the limit;
// - the bytes themselves, run-length coded, decode back to them, and the
//   RleEncoder handed them in pieces of any sizes, after bytes already in
//   its buffer, appends what rleEncode() makes of them whole.
#include "support/fuzzsupport.h"
#include "uz/parallel.h"
#include "uz/rle.h"

#include <cstdint>

namespace {

namespace stages = uz::stages;

using fuzzsupport::require;

// The stage read a byte at a time, as the format has it: four equal bytes
// in a row go out as they are; a fifth comes with a count byte, 5 or more,
// and stands for that many. What passes `limit` (-1: none) or breaks the
// stage first, in the order of the input, ends it: the fifth byte and its
// count are one.
struct Reading
{
    QByteArray bytes;
    uz::Failure::Kind kind = uz::Failure::None;
};

Reading read(QByteArrayView input, qsizetype limit)
{
    Reading reading;
    const auto fits = [&](qsizetype more) { return limit < 0 || reading.bytes.size() + more <= limit; };
    int same = 0;
    char previous = 0;
    for (qsizetype i = 0; i < input.size();) {
        const char b = input[i++];
        same = same > 0 && b == previous ? same + 1 : 1;
        previous = b;
        if (same < 5) {
            if (!fits(1)) {
                reading.kind = uz::Failure::TooLarge;
                return reading;
            }
            reading.bytes += b;
            continue;
        }
        const int count = i < input.size() ? uint8_t(input[i++]) : -1;
        if (count < 5) {
            reading.kind = uz::Failure::Damaged;
            return reading;
        }
        if (!fits(count - 4)) {
            reading.kind = uz::Failure::TooLarge;
            return reading;
        }
        reading.bytes += QByteArray(count - 4, b);
        same = 0;
    }
    return reading;
}

// The stage decoded with `limit` (-1: none), against reading it so; a
// damage is told in the words it is told without a limit (`unlimited`).
void limited(QByteArrayView input, qsizetype limit, const uz::Failure &unlimited)
{
    QByteArray out;
    uz::Failure failure;
    const bool ok = stages::rleDecode(input, out, failure, limit);
    const Reading reading = read(input, limit);
    require(ok == (reading.kind == uz::Failure::None) && failure.kind == reading.kind);
    if (ok)
        require(out == reading.bytes);
    else if (failure.kind == uz::Failure::TooLarge)
        require(failure.message == QStringLiteral("decodes to more than %1 bytes").arg(limit));
    else
        require(failure.message == unlimited.message);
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
    const bool ok = stages::rleDecode(input, out, failure);
    QByteArray back;
    uz::Failure backFailure;
    if (ok) {
        // A count byte adds at most 255 - 5 copies.
        require(!failure.failed() && out.size() <= input.size() * 255 / 6 + 5);
        require(stages::rleDecode(stages::rleEncode(out), back, backFailure) && back == out);
    } else {
        require(failure.kind == uz::Failure::Damaged && failure.message.startsWith(QLatin1String("RLE: ")));
    }

    // Limits around what the stage makes before its end or its damage,
    // where they stop it in its last bytes or not at all, and within it.
    const qsizetype made = read(input, -1).bytes.size();
    for (const qsizetype limit : {qsizetype(-1), qsizetype(0), made - 1, made, made / 2})
        limited(input, limit, failure);

    const QByteArray encoded = stages::rleEncode(input);
    require(stages::rleDecode(encoded, back, backFailure) && back == input);
    // Pieces of 1 .. 16 bytes, their sizes from the bytes themselves, some
    // with an empty one after them: runs cut anywhere.
    const QByteArray before = input.first(qMin<qsizetype>(input.size(), 3)).toByteArray();
    QByteArray pieces = before;
    stages::RleEncoder encoder(pieces);
    for (qsizetype i = 0, k = 0; i < input.size(); ++k) {
        const auto b = uint8_t(input[k % input.size()]);
        const qsizetype piece = qMin<qsizetype>(1 + b % 16, input.size() - i);
        encoder.add(input.sliced(i, piece));
        if (b & 0x10)
            encoder.add({});
        i += piece;
    }
    encoder.finish();
    require(pieces == before + encoded);
    return 0;
}
