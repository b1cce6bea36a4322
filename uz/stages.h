#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

// The stages of a ".uz" body, each on the whole output of the one before.
// The writer applies RLE, BWT, MTF, (RLE again for signature 5678), Huffman;
// the reader undoes them last to first. A decoder returns false and says why
// in `error` on input that no encoder writes; it never trusts a size it reads
// before checking it against what the input can hold.
namespace uz::stages {

// Blocks of the BWT stage are at most this long.
inline constexpr int32_t BwtBlockSize = 0x40000;

QByteArray rleEncode(QByteArrayView in);
// Stops with `tooLarge` set (and an error) once the output would pass
// `maxSize`; the input was fine up to there.
bool rleDecode(QByteArrayView in, QByteArray &out, QString &error, qsizetype maxSize = -1,
               bool *tooLarge = nullptr);

QByteArray bwtEncode(QByteArrayView in);
bool bwtDecode(QByteArrayView in, QByteArray &out, QString &error);

void mtfEncode(QByteArray &data);
void mtfDecode(QByteArray &data);

// A code tree has at most one leaf per byte value and, as every inner node
// has two children, one inner node fewer: so no code is longer than 255 bits.
inline constexpr int HuffmanMaxLeaves = 256;
inline constexpr int HuffmanMaxInnerNodes = HuffmanMaxLeaves - 1;
// The longest tree in bits: a bit per inner node, nine per leaf.
inline constexpr int HuffmanMaxTreeBits = HuffmanMaxInnerNodes + 9 * HuffmanMaxLeaves;

QByteArray huffmanEncode(QByteArrayView in);
// Refuses with `tooLarge` set (and an error) a stream of more than `maxSize`
// symbols, before reserving anything for them.
bool huffmanDecode(QByteArrayView in, QByteArray &out, QString &error, qsizetype maxSize = -1,
                   bool *tooLarge = nullptr);

} // namespace uz::stages
