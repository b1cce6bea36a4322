#include "uz/stageinput.h"

#include <algorithm>
#include <cstring>

namespace uz::stages {

qsizetype ViewSource::read(char *into, qsizetype max)
{
    const qsizetype count = std::min(max, m_bytes.size() - m_read);
    if (count > 0)
        std::memcpy(into, m_bytes.data() + m_read, size_t(count));
    m_read += count;
    return count;
}

Input::Input(Source &source)
    : m_source(source)
    , m_size(source.size())
{
    if (const auto *view = dynamic_cast<const ViewSource *>(&source)) {
        m_data = view->bytes().data();
        m_end = view->bytes().size();
        m_ended = true;
        m_noReads = true;
    }
}

qint64 Input::left() const
{
    return m_size < 0 ? -1 : std::max<qint64>(m_size - position(), held());
}

void Input::close()
{
    m_buffer = QByteArray();
    m_data = nullptr;
    m_offset += m_end;
    m_begin = m_end = 0;
    m_ended = true;
    m_noReads = true;
}

void Input::compact()
{
    if (m_begin == 0)
        return;
    if (m_end > m_begin)
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
    m_offset += m_begin;
    m_end -= m_begin;
    m_begin = 0;
}

bool Input::readUntil(qsizetype until)
{
    Q_ASSERT(until <= Capacity);
    if (m_buffer.size() < until) {
        // As large as it is asked to be: a piece, or a few bytes.
        const qsizetype size = std::min(Capacity, std::max<qsizetype>(until, 4096));
        m_buffer.reserve(size);
        m_buffer.resize(size);
        m_data = m_buffer.constData();
    }
    while (m_end < until && !m_ended) {
        const qsizetype count = m_source.read(m_buffer.data() + m_end, until - m_end);
        if (count < 0)
            return false;
        if (count == 0)
            m_ended = true;
        m_end += count;
    }
    return true;
}

bool Input::need(qsizetype count)
{
    if (held() >= count || m_noReads)
        return true;
    if (m_begin + count > Capacity)
        compact();
    return readUntil(m_begin + count);
}

bool Input::fill()
{
    if (m_noReads)
        return true;
    compact();
    // Room for what the source says is left and a byte more, which tells
    // its end (or that it grew): a small file takes no piece of memory.
    qint64 until = Capacity;
    if (m_size >= 0)
        until = std::clamp<qint64>(m_size - m_offset + 1, std::min<qint64>(m_end + 1, Capacity), Capacity);
    return readUntil(qsizetype(until));
}

} // namespace uz::stages
