#include "uz/rle.h"

#include "uz/stageoutput.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace uz::stages {

RleEncoder::RleEncoder(QByteArray &out)
    : m_out(out)
    , m_used(out.size())
{
}

namespace {

constexpr int RunLead = 5;   // copies written before the count byte
constexpr int MaxRun = 255;  // a count is one byte

// Writes a run of `run` bytes `b` (1 .. MaxRun) at `o`, which has room for
// eight bytes; returns the end of what it wrote.
inline char *writeRun(char *o, uint8_t b, int run)
{
    qToUnaligned(b * 0x0101010101010101u, o);
    o += std::min(run, RunLead);
    if (run >= RunLead)
        *o++ = char(run);
    return o;
}

// 0x80 in each byte of `x` that is 0, exactly.
inline uint64_t zeroBytes(uint64_t x)
{
    constexpr uint64_t Low7 = 0x7f7f7f7f7f7f7f7fu;
    return ~(((x & Low7) + Low7) | x | Low7);
}

// How many bytes from p[0] on are in runs shorter than five, so that they
// go out as they are: up to where five equal bytes in a row begin, or near
// the end of the `size` bytes there are, leaving at least five. A run cut
// there is shorter than five on either side, so its two parts go out as
// the whole would.
inline qsizetype plainBytes(const uint8_t *p, qsizetype size)
{
    qsizetype j = 0;
    for (; j + 9 <= size; j += 4) {
        // Lane l: p[j + l] == p[j + l + 1]; then five equal from j + l on.
        const uint64_t same = zeroBytes(qFromUnaligned<uint64_t>(p + j) ^ qFromUnaligned<uint64_t>(p + j + 1));
        const uint64_t five = same & same >> 8 & same >> 16 & same >> 24 & 0x80808080u;
        if (five)
            return j + qCountTrailingZeroBits(five) / 8;
    }
    return j;
}

} // namespace

void RleEncoder::add(QByteArrayView in)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    // Room for the worst case (runs of exactly five, six bytes each, and
    // the run under way) and a run's word.
    const qsizetype room = m_used + n + n / RunLead + RunLead + 1 + 8;
    if (m_out.size() < room) {
        // Within what was reserved, else half as much again: untouched room
        // takes no memory.
        m_out.resize(room <= m_out.capacity() ? m_out.capacity()
                                              : std::max(room, m_out.size() + m_out.size() / 2));
    }
    char *o = m_out.data() + m_used;
    qsizetype i = 0;
    if (m_run > 0) {
        while (i < n && m_run < MaxRun && data[i] == m_byte) {
            ++m_run;
            ++i;
        }
        if (i == n)
            return;
        o = writeRun(o, m_byte, m_run);
        m_run = 0;
    }
    while (i < n) {
        if (const qsizetype plain = plainBytes(data + i, n - i)) {
            std::memcpy(o, data + i, size_t(plain));
            o += plain;
            i += plain;
        }
        const uint8_t b = data[i];
        int run = 1;
        while (i + run < n && run < MaxRun && data[i + run] == b)
            ++run;
        if (i + run == n) {
            // It may go on in the next piece.
            m_byte = b;
            m_run = run;
            break;
        }
        o = writeRun(o, b, run);
        i += run;
    }
    m_used = o - m_out.data();
}

void RleEncoder::finish()
{
    if (m_run > 0) {
        if (m_out.size() < m_used + 8)
            m_out.resize(m_used + 8);
        m_used = writeRun(m_out.data() + m_used, m_byte, m_run) - m_out.data();
        m_run = 0;
    }
    m_out.truncate(m_used);
}

QByteArray rleEncode(QByteArrayView in)
{
    QByteArray out;
    RleEncoder encoder(out);
    encoder.add(in);
    encoder.finish();
    return out;
}

bool rleDecodePart(QByteArrayView in, Output &sink, RleState &state, bool last, Failure &failure, qsizetype maxSize,
                   std::stop_token stop)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    const auto full = [&] {
        if (sink.failed()) {
            failure = stoppedFailure();
            return false;
        }
        return fail(failure, Failure::TooLarge, QStringLiteral("decodes to more than %1 bytes").arg(maxSize));
    };
    const auto missingCount = [&] {
        return fail(failure, Failure::Damaged, QStringLiteral("RLE: the count byte is missing at the end"));
    };
    // Equal bytes in a row so far; a byte after a count starts afresh.
    int count = state.count;
    uint8_t previous = state.previous;
    bool noRoom = state.noRoom;
    qsizetype i = 0;
    constexpr qsizetype Stretch = qsizetype(1) << 24;
    qsizetype look = Stretch; // where to look at `stop` next
    while (i < n) {
        if (i >= look) {
            if (stop.stop_requested()) {
                failure = stoppedFailure();
                return false;
            }
            look = i + Stretch;
        }
        if (count != RunLead) {
            // Bytes copied as they are, up to the end of the room there is
            // or the fifth equal byte, whichever comes first.
            char *o = sink.end();
            const qsizetype end = i + std::min(n - i, sink.room());
            while (i < end) {
                const uint8_t b = data[i++];
                count = b == previous ? count + 1 : 1;
                previous = b;
                *o++ = char(b);
                if (count == RunLead)
                    break;
            }
            sink.advance(o - sink.end());
            if (count != RunLead) {
                if (i == n || sink.reserve(1))
                    continue;
                // No room for the next byte; a broken count after it is the
                // error to report, as it comes first in the input.
                if (data[i] != previous || count + 1 != RunLead)
                    return full();
                noRoom = true;
                count = RunLead;
                ++i;
            }
        }
        if (i == n) {
            if (last)
                return missingCount();
            break; // the count byte comes with the next part
        }
        const int run = data[i++];
        if (run < RunLead)
            return fail(failure, Failure::Damaged, QStringLiteral("RLE: count byte %1 is below %2").arg(run).arg(RunLead));
        count = 0;
        if (noRoom || !sink.reserve(run - RunLead))
            return full();
        std::memset(sink.end(), previous, size_t(run - RunLead));
        sink.advance(run - RunLead);
    }
    state = {count, previous, noRoom};
    if (!last)
        return true;
    if (count == RunLead)
        return missingCount();
    if (!sink.finish())
        return full();
    return true;
}

bool rleDecode(QByteArrayView in, QByteArray &out, Failure &failure, qsizetype maxSize, std::stop_token stop)
{
    Output sink(out, in.size() + in.size() / 4, maxSize);
    RleState state;
    return rleDecodePart(in, sink, state, true, failure, maxSize, stop);
}

} // namespace uz::stages
