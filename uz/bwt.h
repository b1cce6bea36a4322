#pragma once

#include "uz/failure.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

// The BWT stage of a ".uz" body, in blocks of at most BwtBlockSize bytes: the
// writer applies it after the first RLE, the reader undoes it before that RLE
// (bwtRleDecode() undoes both at once). Every stage works on the whole output
// of the one before. A decoder returns false and says why in `failure`
// (Damaged) on input that no encoder writes; it never trusts a size it reads
// before checking it against what the input can hold. Once `stop` is
// requested it stops within a few milliseconds of work (Stopped).
namespace uz::stages {

// Blocks of the BWT stage are at most this long.
inline constexpr int32_t BwtBlockSize = 0x40000;

// Takes decoded bytes a piece at a time (up to PieceSize each, in order);
// false stops the decode (Stopped).
using PieceWriter = std::function<bool(QByteArrayView piece)>;
inline constexpr qsizetype PieceSize = qsizetype(1) << 20;

QByteArray bwtEncode(QByteArrayView in);

// What sorting a block needs, kept from one block to the next.
struct BwtScratch
{
    std::vector<int32_t> order;
    std::vector<uint8_t> complement;
};
// The BWT of one block of `length` bytes (1 .. BwtBlockSize): its 12-byte
// header and then `length` + 1 bytes, written to `out`.
void bwtEncodeBlock(const char *block, int32_t length, char *out, BwtScratch &scratch);
// Decodes the blocks on idle cores too.
bool bwtDecode(QByteArrayView in, QByteArray &out, Failure &failure, std::stop_token stop = {});
// The last two stages of the reader at once, bwtDecode() and then
// rleDecode(), the package handed to `write` a piece at a time instead of
// kept: it holds a few blocks and one piece. The same outcome as the two
// one after the other (the same failure), the bytes handed over before a
// failure aside. Stopped when `write` refuses a piece.
// `batchBlocks`: how many blocks it decodes at a time (0: enough to keep
// every core busy); `window`: how many bytes of `in` it takes at a time, as
// a stream's windows come (0: all at once).
bool bwtRleDecode(QByteArrayView in, const PieceWriter &write, Failure &failure, qsizetype maxSize = -1,
                  std::stop_token stop = {}, int batchBlocks = 0, qsizetype window = 0);

} // namespace uz::stages
