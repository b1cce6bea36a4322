#pragma once

#include "uz/failure.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <stop_token>

// The RLE stage of a ".uz" body: the first the writer applies and the last
// the reader undoes; signature 5678 has a second one between MTF and Huffman.
// Every stage works on the whole output of the one before. A decoder returns
// false and says why in `failure` (Damaged) on input that no encoder writes;
// it never trusts a size it reads before checking it against what the input
// can hold. Once `stop` is requested it stops within a few milliseconds of
// work (Stopped).
namespace uz::stages {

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

} // namespace uz::stages
