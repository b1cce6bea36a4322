// libFuzzer target: any bytes as the BWT stage of a ".uz". What must hold
// whatever the bytes:
// - refused as damaged, with words saying why; or decoded to at most as
//   many bytes, which bwtEncode() makes into a stage that decodes back to
//   them; the blocks decoded on idle cores too give the same;
// - bwtRleDecode(), a few blocks at a time and with a size limit, ends as
//   bwtDecode() and then rleDecode() with that limit do: the same failure,
//   kind and words, or the same bytes, in pieces none empty or over
//   PieceSize, also when it takes the stage a window at a time; a writer
//   that takes no piece stops it once there is one.
// Run with GROMBLE_FUZZ_SEEDS naming a folder, it makes each file there the
// BWT stage the writer makes of it (after the first RLE) and exits: the
// seeds of tools/fuzz.sh.
#include "support/fuzzsupport.h"
#include "uz/bwt.h"
#include "uz/parallel.h"
#include "uz/rle.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

namespace stages = uz::stages;

using fuzzsupport::require;

struct Outcome
{
    bool ok = false;
    uz::Failure failure;
    QByteArray bytes;
};

bool sameEnd(const Outcome &a, const Outcome &b)
{
    return a.ok == b.ok && a.failure.kind == b.failure.kind && a.failure.message == b.failure.message
           && (!a.ok || a.bytes == b.bytes);
}

// rleDecode() with `limit` after bwtDecode() ended as `blocks`.
Outcome oneAfterTheOther(const Outcome &blocks, qsizetype limit)
{
    Outcome outcome;
    if (!blocks.ok) {
        outcome.failure = blocks.failure;
        return outcome;
    }
    outcome.ok = stages::rleDecode(blocks.bytes, outcome.bytes, outcome.failure, limit);
    return outcome;
}

Outcome atOnce(QByteArrayView input, qsizetype limit, int batchBlocks, qsizetype window = 0)
{
    Outcome outcome;
    outcome.ok = stages::bwtRleDecode(
        input,
        [&](QByteArrayView piece) {
            require(!piece.isEmpty() && piece.size() <= stages::PieceSize);
            outcome.bytes += piece;
            return true;
        },
        outcome.failure, limit, {}, batchBlocks, window);
    return outcome;
}

void writeSeeds(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        require(file.open(QIODevice::ReadOnly));
        const QByteArray stage = stages::bwtEncode(stages::rleEncode(file.readAll()));
        file.close();
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(stage) == stage.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *folder = std::getenv("GROMBLE_FUZZ_SEEDS")) {
        writeSeeds(QString::fromLocal8Bit(folder));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = fuzzsupport::bytes(data, size);
    // On the fuzzer's thread, the same paths each time an input comes; the
    // idle cores help where said.
    uz::parallel::setHelpersAllowed(false);
    Outcome blocks;
    blocks.ok = stages::bwtDecode(input, blocks.bytes, blocks.failure);
    if (blocks.ok) {
        require(blocks.bytes.size() <= input.size());
        QByteArray back;
        uz::Failure backFailure;
        require(stages::bwtDecode(stages::bwtEncode(blocks.bytes), back, backFailure) && back == blocks.bytes);
    } else {
        require(blocks.failure.kind == uz::Failure::Damaged
                && blocks.failure.message.startsWith(QLatin1String("BWT: ")));
    }
    uz::parallel::setHelpersAllowed(true);
    Outcome helped;
    helped.ok = stages::bwtDecode(input, helped.bytes, helped.failure);
    require(sameEnd(helped, blocks));

    // Limits around the package's size, where they stop it in its last
    // bytes or not at all, and one within its first bytes.
    const Outcome whole = oneAfterTheOther(blocks, -1);
    const qsizetype packageSize = whole.ok ? whole.bytes.size() : input.size() * 4;
    for (const qsizetype limit : {qsizetype(-1), packageSize, packageSize - 1, packageSize / 3}) {
        const Outcome expected = oneAfterTheOther(blocks, limit);
        for (const int batchBlocks : {1, 2, 0}) {
            uz::parallel::setHelpersAllowed(batchBlocks == 0);
            require(sameEnd(atOnce(input, limit, batchBlocks), expected));
        }
    }
    // Taken a window at a time, as the stream's windows come: blocks cut
    // anywhere, their headers too.
    for (const qsizetype window : {qsizetype(1) + input.size() % 13, qsizetype(4099)}) {
        uz::parallel::setHelpersAllowed(window > 13);
        require(sameEnd(atOnce(input, -1, 2, window), whole));
    }

    // Far less than a piece comes of these bytes (RLE makes at most 255
    // bytes of 6): it is handed over at the end, after any failure.
    if (input.size() * 43 < stages::PieceSize) {
        uz::parallel::setHelpersAllowed(false);
        uz::Failure failure;
        const bool ok = stages::bwtRleDecode(input, [](QByteArrayView) { return false; }, failure);
        if (whole.ok && !whole.bytes.isEmpty())
            require(!ok && failure.kind == uz::Failure::Stopped);
        else
            require(ok == whole.ok && failure.kind == whole.failure.kind && failure.message == whole.failure.message);
    }
    return 0;
}
