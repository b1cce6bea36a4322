#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

// The version service's request and reply, without any networking: what the
// update check sends, how it reads what comes back and what it offers the user.
namespace versioncheck {

// Sent once the connection is made, in one piece.
QByteArray request();

// A reply larger than this is not a version reply: the check gives up.
inline constexpr qsizetype MaxReplySize = 64 * 1024;
// The check gives up when the server has sent nothing for this long.
inline constexpr int QuietTimeoutMs = 10000;

// The reply's lines: breaks at CR LF, LF and a lone CR; a break at the very
// end makes no empty last line, empty lines in between are kept; a NUL ends
// the text.
QList<QByteArray> splitLines(QByteArrayView text);

// An http or https address: the scheme in any case, then "://".
bool isWebAddress(QStringView address);

// Errors that mean the host couldn't be connected to at all (refused,
// unreachable, timed out, name not found): only these move the check to the
// fallback host, and only while it is still connecting.
bool isConnectError(QAbstractSocket::SocketError error);

// What the reply offers: a newer version and the page to get it from.
struct Offer
{
    QString address;
    QString version; // the version line as received
    bool webAddress = false;
};

// The offer in a complete reply: its last line a version newer than
// `ownVersion`, the line before it the address. Nothing for a reply of fewer
// than two lines, an empty or "[error]" version, a version no newer than
// ours or a version line that is not a whole number.
std::optional<Offer> offerIn(QByteArrayView reply, int ownVersion);

// The question put to the user.
QString offerText(const QString &version, int ownVersion);

} // namespace versioncheck

// A text that is not a whole number.
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const QString &text);
    // what() in 8 bits loses what the code page can't hold.
    QString message() const { return m_message; }

private:
    QString m_message;
};

// 0 for an empty text, otherwise the text as a 32-bit signed decimal number,
// leading blanks and a sign allowed. Throws ConversionError naming the text
// for anything else.
int VersionToInt(const QString &text);
