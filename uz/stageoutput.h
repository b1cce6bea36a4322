#pragma once

#include "uz/bwt.h" // PieceWriter, PieceSize
#include "uz/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stop_token>

// What the stages share inside the codec, for none of its callers: the
// 32-bit numbers of their headers, the buffer the decoders write into (or
// hand to a PieceWriter a piece at a time), the RLE decoder's resumable
// part, and the last two stages over a BWT stage that comes a window at a
// time (BwtRleDecoder), which drives the RLE between batches of blocks.
namespace uz::stages {

inline int32_t readInt32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

inline void putInt32(char *p, int32_t value)
{
    qToLittleEndian<qint32>(value, p);
}

// An output buffer that grows as it is written, never past `limit`. With a
// writer it stays one piece long instead (`piece` bytes), and each full
// piece is handed to the writer before the next is begun.
class Output
{
public:
    Output(QByteArray &buffer, qsizetype initial, qsizetype limit, const PieceWriter *writer = nullptr,
           qsizetype piece = PieceSize)
        : m_buffer(buffer)
        , m_limit(limit < 0 ? std::numeric_limits<qsizetype>::max() : limit)
        , m_writer(writer)
    {
        m_buffer.resize(std::min(writer ? piece : initial, m_limit));
        m_data = m_buffer.data();
        m_size = m_buffer.size();
    }
    // Room for `count` more bytes; false when that would pass the limit, or
    // the writer refused a piece (failed()).
    bool reserve(qsizetype count)
    {
        if (count <= m_size - m_used)
            return true;
        if (count > m_limit - m_written - m_used)
            return false;
        if (m_writer && m_used > 0 && !hand())
            return false;
        if (count > m_size - m_used) {
            m_buffer.resize(std::min(std::max(m_used + count, m_size * 2), m_limit - m_written));
            m_data = m_buffer.data();
            m_size = m_buffer.size();
        }
        return true;
    }
    char *end() { return m_data + m_used; }
    qsizetype room() const { return m_size - m_used; }
    void advance(qsizetype count) { m_used += count; }
    // False when the writer refused the last piece.
    bool finish()
    {
        if (m_writer)
            return m_used == 0 || hand();
        m_buffer.truncate(m_used);
        return true;
    }
    bool failed() const { return m_failed; }

private:
    bool hand()
    {
        m_failed = !(*m_writer)(QByteArrayView(m_data, m_used));
        m_written += m_used;
        m_used = 0;
        // The room left is what the limit leaves.
        m_size = std::min(m_buffer.size(), m_limit - m_written);
        return !m_failed;
    }

    QByteArray &m_buffer;
    qsizetype m_limit;
    const PieceWriter *m_writer;
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_used = 0;
    qsizetype m_written = 0; // handed to the writer
    bool m_failed = false;
};

// Where an RLE decode handed over in parts stands between them.
struct RleState
{
    int count = 0; // equal bytes in a row; RunLead: their count byte comes next
    uint8_t previous = 0;
    // The output was full when the count byte came due: the count byte
    // says whether that is the stream's fault (below RunLead) or too large.
    bool noRoom = false;
};

// Decodes the next part `in` of an RLE stream into `sink`, from `state`;
// `last`: the stream ends with it. Decoded in parts, the stream gives the
// bytes, the error and the point of stopping that it gives whole.
bool rleDecodePart(QByteArrayView in, Output &sink, RleState &state, bool last, Failure &failure, qsizetype maxSize,
                   std::stop_token stop);

// The reader's last two stages, BWT and the first RLE, over a BWT stage
// handed over a window at a time, of any size: a block may begin in one
// window and end in a later one. The blocks a window completes are read,
// every header, and then decoded a batch at a time, each batch on idle
// cores too and then put through the RLE into `sink` (at most `maxSize`
// bytes): it holds what is not yet decoded and a batch's output. A header
// no writer makes is refused as soon as its 12 bytes are there; a block
// cut short, once the stage ends. What it refuses first depends on the
// windows alone, not on the batches (the number of cores).
class BwtRleDecoder
{
public:
    // `batchBlocks`: how many blocks it decodes at a time (0: enough to
    // keep every core busy).
    BwtRleDecoder(Output &sink, qsizetype maxSize, std::stop_token stop, int batchBlocks = 0);
    ~BwtRleDecoder();
    BwtRleDecoder(const BwtRleDecoder &) = delete;
    BwtRleDecoder &operator=(const BwtRleDecoder &) = delete;

    // Room for the next `count` bytes of the stage.
    char *room(qsizetype count);
    // The next `count` bytes are in room(): decodes the blocks they
    // complete. False, with `failure`, when the stream goes wrong.
    bool take(qsizetype count, Failure &failure);
    // After the stage's last bytes: the blocks left, the RLE's end.
    bool finish(Failure &failure);

private:
    bool nextBlocks(bool last, Failure &failure);
    bool decodeRead(Failure &failure);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace uz::stages
