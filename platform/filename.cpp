/*
 * Turns file name bytes into text that keeps each unreadable byte as a recognizable mark, and
 * finds those marks again. The decoder tries Qt's converter first and goes byte by byte only when
 * that reports an error. The two functions that look for marks share one test, so they agree with
 * what the decoder writes. Outside Windows, local addresses without a host take the same decoding
 * path.
 */
#include "platform/filename.h"

#include <QDir>
#include <QStringDecoder>
#include <QUrl>

namespace platform {
namespace {

constexpr char16_t kFirstMark = 0xDC80; // the mark of byte 0x80; 0xFF is 0xDCFF

// The decoder writes a high surrogate only together with its low half, so a mark it writes never
// directly follows one.
bool isMark(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    // A low surrogate after a high one is half of a real character.
    return c >= kFirstMark && c <= 0xDCFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    // Nearly every name is valid UTF-8: let the toolkit decode those.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    // decode() converts only when its result becomes a QString, so the error can be asked for only
    // after that.
    if (!utf8.hasError())
        return decoded;

    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out.append(QChar(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t least = 0; // anything below is an overlong form
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        }
        // A stray continuation byte or a lead from 0xF8 up leaves length at 0 and fails here; the
        // bounds check comes before any following byte is read.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // C0 AF gives 0x2F, below 0x80, and is refused.
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            // Byte 0xE9 becomes 0xDCE9. Only this byte is consumed, so in E9 41 the "A" still
            // decodes.
            out.append(QChar(char16_t(kFirstMark - 0x80 + lead)));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return out;
}

bool hasUndecodedBytes(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isMark(name, i))
            return true;
    }
    return false;
}

QString shownFileName(const QString &name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isMark(name, i))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString fileNameKey(const QString &name)
{
    return FileNameCase == Qt::CaseInsensitive ? name.toCaseFolded() : name;
}

QString localFileOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(url.toLocalFile());
#else
    // toLocalFile() would turn bytes that are no UTF-8 into U+FFFD: decode
    // the path's own bytes instead.
    if (!url.host().isEmpty())
        return url.toLocalFile();
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing; %E9 returns as the byte
    // 0xE9.
    return decodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}

} // namespace platform
