#include "text/readable.h"

#include <cmath>

namespace readable {

namespace {

// Characters that would end a line for some reader, or hide in one: the
// bidirectional controls (embeddings, overrides, isolates, marks) reorder
// what follows them where the line is shown, so that a name reads as
// another one ("DM-", a right-to-left override, "rnu.exe" shows as
// "DM-exe.unr").
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
           || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

} // namespace

QString escaped(const QString &text)
{
    const auto plain = [](QChar c) { return !needsEscape(c.unicode()) && c != QLatin1Char('\\'); };
    // Up to the first character that may need an escape, nothing changes.
    qsizetype i = 0;
    while (i < text.size() && plain(text[i]))
        ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\\' && i + 1 < text.size() && text[i + 1] == QLatin1Char('x')) {
            // Else it would read as the start of an escape.
            out += QStringLiteral("\\x5c");
        } else if (!needsEscape(c)) {
            out += QChar(c);
        } else if (c > 0xff) {
            out += QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
        } else {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString byteCount(qint64 bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    do {
        value /= 1000.0;
        ++unit;
    } while (value >= 999.95 && unit < 3);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString duration(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    const QLatin1Char zero('0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

qint64 roundedPercent(qint64 part, qint64 whole)
{
    const long double quotient = static_cast<long double>(part) / static_cast<long double>(whole);
    // nearbyint rounds in the current mode: to nearest, ties to even.
    return static_cast<qint64>(std::nearbyint(quotient * 100.0L));
}

QString percent(qint64 part, qint64 whole)
{
    return QString::number(roundedPercent(part, whole)) + QLatin1Char('%');
}

} // namespace readable
