#pragma once

#include "uz/failure.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

// The Huffman stage of a ".uz" body: the last the writer applies and the
// first the reader undoes. Every stage works on the whole output of the one
// before. A decoder returns false and says why in `failure` (Damaged) on
// input that no encoder writes; it never trusts a size it reads before
// checking it against what the input can hold. Once `stop` is requested it
// stops within a few milliseconds of work (Stopped).
namespace uz::stages {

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

class Input;

// The Huffman stage read from an Input as its symbols are wanted, a few at
// a time or all at once: the bytes held are the Input's piece, refilled as
// the codes use them up. The same symbols, failures and limit as
// huffmanDecode().
class HuffmanReader
{
public:
    HuffmanReader();
    ~HuffmanReader();
    HuffmanReader(const HuffmanReader &) = delete;
    HuffmanReader &operator=(const HuffmanReader &) = delete;

    // Reads the symbol count and the code tree from `in`, which it reads
    // from then on. False, with `failure`, for a stage no writer makes, or
    // more than `maxSize` symbols (TooLarge), or fewer bits left in `in`
    // than symbols (where the source tells its size).
    bool begin(Input &in, Failure &failure, qsizetype maxSize = -1);
    qint32 total() const { return m_total; }
    // The symbols not yet decoded.
    qint64 left() const { return m_left; }
    // Decodes the next `count` (<= left()) symbols into `out`.
    bool decode(uint8_t *out, qsizetype count, Failure &failure, std::stop_token stop = {});
    // After the last symbol: the bytes of the Input its codes took (the last
    // one in part), to be taken.
    qsizetype usedBytes() const { return qsizetype((m_bit + 7) / 8); }

private:
    struct Tables;
    Input *m_in = nullptr;
    std::unique_ptr<Tables> m_tables;
    qint32 m_total = 0;
    qint64 m_left = 0;
    uint64_t m_bit = 0; // the next code's first bit, from the Input's data()
};

} // namespace uz::stages
