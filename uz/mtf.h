#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <stop_token>

// The MTF stage of a ".uz" body: the writer applies it after BWT, before
// Huffman (or the second RLE of signature 5678), and the reader undoes it
// before BWT. Every stage works on the whole output of the one before; any
// bytes are an MTF stage, so its decoder refuses nothing.
namespace uz::stages {

void mtfEncode(QByteArray &data);
void mtfDecode(QByteArray &data);
// The same on idle cores too, a megabyte at a time; false once `stop` is
// requested.
bool mtfDecode(QByteArray &data, std::stop_token stop);
// The same for a window of a stream, data[0 .. size), from the list the
// windows before it left, which it leaves as the window does: a stream
// decoded a window at a time, whatever their sizes, decodes as it does whole.
// It goes `pieceSize` bytes at a time (smaller pieces for holding many of
// them to the plain moves).
bool mtfDecode(uint8_t *data, qsizetype size, std::array<uint8_t, 256> &list, std::stop_token stop,
               qsizetype pieceSize = qsizetype(1) << 20);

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

} // namespace uz::stages
