#pragma once

#include "uz/failure.h"
#include "uz/uzcodec.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// A ".uz" as the reader takes it from its Source, inside the codec: the
// header's bytes as they are needed, the Huffman stage a piece at a time.
namespace uz::stages {

// Bytes in memory as a Source.
class ViewSource : public Source
{
public:
    explicit ViewSource(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    qsizetype read(char *into, qsizetype max) override;
    qint64 size() const override { return m_bytes.size(); }
    // All of them, which an Input reads in place.
    QByteArrayView bytes() const { return m_bytes; }

private:
    QByteArrayView m_bytes;
    qsizetype m_read = 0;
};

// What has been read of a Source and not yet taken, in a buffer of a piece
// and a little: the bytes at data() are those from position() on. The
// bytes of a ViewSource are all there at once, where they are.
class Input
{
public:
    // The most bytes it holds at once: a piece, and room for a Huffman
    // code's bits and a word's read past it.
    static constexpr qsizetype Capacity = (qsizetype(1) << 20) + 64;

    // Nothing is read before it is asked for.
    explicit Input(Source &source);

    // At least `count` (<= Capacity) bytes at data(), reading no more than
    // are missing. False only when the source failed (failure()); with
    // fewer held than asked for, the source ended (ended()).
    bool need(qsizetype count);
    // As many bytes at data() as it holds, read a piece at a time; fewer
    // only once the source ended. False only when the source failed.
    bool fill();
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(m_data) + m_begin; }
    qsizetype held() const { return m_end - m_begin; }
    // The first `count` bytes held are used.
    void take(qsizetype count) { m_begin += count; }
    // The source has nothing more to read.
    bool ended() const { return m_ended; }
    Failure failure() const { return m_source.failure(); }
    // Where data() stands in the source: the bytes taken so far.
    qint64 position() const { return m_offset + m_begin; }
    // The bytes the source holds from position() on, -1 when it doesn't say.
    qint64 left() const;
    // Nothing more is read: what is held goes (for the stages after).
    void close();

private:
    // Reads until `until` bytes of the buffer are filled or the source ends.
    bool readUntil(qsizetype until);
    // Moves the bytes held to the buffer's start.
    void compact();

    Source &m_source;
    const qint64 m_size;
    QByteArray m_buffer;
    const char *m_data = nullptr; // the buffer's, or the ViewSource's bytes
    bool m_noReads = false;       // a ViewSource's bytes, or closed
    qsizetype m_begin = 0;        // the first byte held
    qsizetype m_end = 0;          // past the last
    qint64 m_offset = 0;          // the source's bytes before the buffer's start
    bool m_ended = false;
};

// decode() (`write` null) or decodeInPieces() with the stages' windows
// `window` bytes long instead of a few megabytes: for holding windows of
// any size against the usual ones.
Content decodeInWindows(Source &source, const PackageWriter *write, qsizetype window, qsizetype maxSize = -1,
                        std::stop_token stop = {});

} // namespace uz::stages
