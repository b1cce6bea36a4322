/*
 * Turns the service's raw reply into an offer, without keeping state between calls. offerIn() has
 * splitLines() cut the bytes into lines, takes the last two, and lets VersionToInt() decide
 * whether the version counts as newer. A version that can't be read surfaces as ConversionError,
 * which offerIn() catches and treats as no offer.
 */
#include "update/versionreply.h"

#include <algorithm>
#include <climits>

namespace versioncheck {

QByteArray request()
{
    // The empty line ends the request's headers. HTTP/1.0 without keep-alive has the server close
    // after replying, and the check takes that close as the end of the reply.
    return QByteArrayLiteral("GET /getversion.php3?program=gromble HTTP/1.0\r\n\r\n");
}

QList<QByteArray> splitLines(QByteArrayView text)
{
    // Without a NUL, find() gives the end, so the whole text is read.
    const qsizetype end = std::find(text.begin(), text.end(), '\0') - text.begin();
    QList<QByteArray> lines;
    qsizetype i = 0;
    while (i < end) {
        const qsizetype start = i;
        while (i < end && text[i] != '\r' && text[i] != '\n')
            ++i;
        lines.append(text.sliced(start, i - start).toByteArray());
        // CR and then LF are skipped as one break, so "a\r\n\r\nb" gives "a", "" and "b", while
        // "\n\r" counts as two breaks.
        if (i < end && text[i] == '\r')
            ++i;
        if (i < end && text[i] == '\n')
            ++i;
    }
    return lines;
}

bool isWebAddress(QStringView address)
{
    // ASCII letters only: a case-insensitive compare of the toolkit would let
    // "httpſ://" (long s) pass as https.
    const auto startsWith = [address](QLatin1StringView prefix) {
        if (address.size() < prefix.size())
            return false;
        for (qsizetype i = 0; i < prefix.size(); ++i) {
            char16_t c = address[i].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            if (c != char16_t(prefix[i].unicode()))
                return false;
        }
        return true;
    };
    return startsWith(QLatin1StringView("http://")) || startsWith(QLatin1StringView("https://"));
}

bool isConnectError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError: // unreachable, or the system gave up connecting
        return true;
    default:
        return false;
    }
}

std::optional<Offer> offerIn(QByteArrayView reply, int ownVersion)
{
    const QList<QByteArray> lines = splitLines(reply);
    if (lines.size() < 2)
        return std::nullopt;
    Offer offer;
    // Counting from the end passes over the status line and headers unparsed. One final line break
    // does no harm, but a second makes the last line empty, and so no offer.
    offer.address = QString::fromLocal8Bit(lines.at(lines.size() - 2));
    offer.version = QString::fromLocal8Bit(lines.last());
    if (offer.version.isEmpty() || offer.version == QLatin1StringView("[error]"))
        return std::nullopt;
    try {
        if (VersionToInt(offer.version) <= ownVersion)
            return std::nullopt;
    } catch (const ConversionError &) {
        // Garbage from a server that isn't ours: nothing the user could act on.
        return std::nullopt;
    }
    // Another kind of address doesn't cancel the offer: the user is still asked, but the caller
    // opens the page only when this is set.
    offer.webAddress = isWebAddress(offer.address);
    return offer;
}

QString offerText(const QString &version, int ownVersion)
{
    return QStringLiteral("Version ") + version + QStringLiteral(" of Gromble is out.\r\n")
        + QStringLiteral("You are currently using version ") + QString::number(ownVersion)
        + QStringLiteral(".\r\n")
        + QStringLiteral("Do you want to go to the homepage to download the latest version ?");
}

} // namespace versioncheck

namespace {
QString conversionMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}
} // namespace

ConversionError::ConversionError(const QString &text)
    : std::runtime_error(conversionMessage(text).toLocal8Bit().toStdString())
    , m_message(conversionMessage(text))
{
}

int VersionToInt(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Blanks alone or a bare sign throw, unlike an empty text.
    if (i == n)
        throw ConversionError(text);
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            throw ConversionError(text);
        value = value * 10 + (c - u'0');
        // Testing after each digit keeps the 64-bit value from overflowing. 2147483648 may pass
        // here because it is valid with a minus sign.
        if (value > qint64(INT_MAX) + 1)
            throw ConversionError(text);
    }
    if (negative)
        value = -value;
    // Refuses 2147483648 without a minus, which the loop let through.
    if (value > INT_MAX)
        throw ConversionError(text);
    return int(value);
}
