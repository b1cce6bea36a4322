#pragma once

#include "uz/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

// The stages of a ".uz" body, each on the whole output of the one before.
// The writer applies RLE, BWT, MTF, (RLE again for signature 5678), Huffman;
// the reader undoes them last to first. A decoder returns false and says why
// in `failure` (Damaged) on input that no encoder writes; it never trusts a
// size it reads before checking it against what the input can hold. Once
// `stop` is requested it stops within a few milliseconds of work (Stopped).
namespace uz::stages {

// Blocks of the BWT stage are at most this long.
inline constexpr int32_t BwtBlockSize = 0x40000;

QByteArray rleEncode(QByteArrayView in);

// The same RLE of a stream handed over a piece at a time (a file as it is
// read): the bytes rleEncode() makes of the whole, appended to `out`.
class RleEncoder
{
public:
    explicit RleEncoder(QByteArray &out);
    void add(QByteArrayView in);
    // Writes the last run and gives `out` its final size.
    void finish();

private:
    QByteArray &m_out;
    qsizetype m_used; // of m_out, which is kept larger to be written into
    uint8_t m_byte = 0;
    int m_run = 0; // the run under way: m_run bytes of m_byte
};
// Stops (TooLarge) once the output would pass `maxSize`; the input was fine
// up to there.
bool rleDecode(QByteArrayView in, QByteArray &out, Failure &failure, qsizetype maxSize = -1,
               std::stop_token stop = {});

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
// every core busy).
bool bwtRleDecode(QByteArrayView in, const PieceWriter &write, Failure &failure, qsizetype maxSize = -1,
                  std::stop_token stop = {}, int batchBlocks = 0);

void mtfEncode(QByteArray &data);
void mtfDecode(QByteArray &data);
// The same on idle cores too, a megabyte at a time; false once `stop` is
// requested.
bool mtfDecode(QByteArray &data, std::stop_token stop);

// The MTF stage's list of the 256 byte values, front first, as it stands
// after some bytes have been through it.
class MtfList
{
public:
    MtfList(); // 0, 1, ..., 255
    // `order` front first: a permutation of the byte values.
    explicit MtfList(const std::array<uint8_t, 256> &order);
    std::array<uint8_t, 256> order() const;

    // Replaces each byte by its index in the list, moving it to the front.
    void encode(uint8_t *data, qsizetype size);
    // Replaces each index by the byte there, moving it to the front.
    void decode(uint8_t *data, qsizetype size);

private:
    alignas(16) std::array<uint8_t, 256> m_list;
};

// What an MTF list holds at its front after some bytes, whatever it held
// before: those bytes from the last one back, each once.
struct MtfRecent
{
    std::array<uint8_t, 256> bytes;
    int count = 0;
};
MtfRecent mtfRecent(const uint8_t *data, qsizetype size);
// The list after bytes whose MtfRecent is `recent` have been through one
// that stood as `before`: what MtfList::encode() leaves, without coding.
std::array<uint8_t, 256> mtfListAfter(const std::array<uint8_t, 256> &before, const MtfRecent &recent);

// The same moves done plainly, as on processors without SSE2 (where
// MtfList does them so): for holding the fast ones up against.
namespace portable {
void mtfEncode(std::array<uint8_t, 256> &list, uint8_t *data, qsizetype size);
void mtfDecode(std::array<uint8_t, 256> &list, uint8_t *data, qsizetype size);
} // namespace portable

// A code tree has at most one leaf per byte value and, as every inner node
// has two children, one inner node fewer: so no code is longer than 255 bits.
inline constexpr int HuffmanMaxLeaves = 256;
inline constexpr int HuffmanMaxInnerNodes = HuffmanMaxLeaves - 1;
// The longest tree in bits: a bit per inner node, nine per leaf.
inline constexpr int HuffmanMaxTreeBits = HuffmanMaxInnerNodes + 9 * HuffmanMaxLeaves;

QByteArray huffmanEncode(QByteArrayView in);

// How often each byte value occurs.
using Frequencies = std::array<uint64_t, 256>;
// Adds the bytes of data[0 .. size) to `counts`.
void countSymbols(const uint8_t *data, qsizetype size, Frequencies &counts);

// An optimal prefix code for symbols that occur as often as counted, as
// the Huffman stage writes it: its tree, then the codes, bits from each
// byte's lowest up.
class HuffmanCode
{
public:
    explicit HuffmanCode(const Frequencies &frequency);

    // The tree's size in bits.
    uint64_t treeBits() const { return m_treeBits; }
    // The codes of symbols that occur as often as `counts` says, in bits.
    uint64_t codeBits(const Frequencies &counts) const;
    // Writes the tree from bit 0 of `out`, which has room for
    // (treeBits() + 7) / 8 + 8 bytes; the bits after it in its last byte are 0.
    void writeTree(char *out) const;
    // Writes the codes of data[0 .. size) from bit `phase` (0 .. 7) of
    // out[0], whose lower bits are left 0, and the bits after the last code
    // in its byte 0. Returns the bytes it takes; `out` has room for those
    // and 8 more.
    qsizetype writeCodes(const uint8_t *data, qsizetype size, int phase, char *out) const;

private:
    std::array<uint64_t, 256> m_code{}; // first step in the lowest bit
    std::array<uint8_t, 256> m_length{};
    std::vector<int16_t> m_preorder; // -1 an inner node, else a leaf's symbol
    uint64_t m_treeBits = 0;
};
// Refuses (TooLarge) a stream of more than `maxSize` symbols, before
// reserving anything for them.
bool huffmanDecode(QByteArrayView in, QByteArray &out, Failure &failure, qsizetype maxSize = -1,
                   std::stop_token stop = {});

} // namespace uz::stages
