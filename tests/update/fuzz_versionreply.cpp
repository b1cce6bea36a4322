// libFuzzer target: any bytes as a reply from the version service.
#include "support/fuzzsupport.h"
#include "update/versionreply.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

using fuzzsupport::require;

// A second reading of a version line, written apart from VersionToInt.
std::optional<int> referenceValue(const QByteArray &line)
{
    // An empty line counts as 0, while a line of blanks alone is no number.
    if (line.isEmpty())
        return 0;
    const std::string s = line.toStdString();
    // Blanks are skipped only in front; one after the digits fails the digit check below.
    std::size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos)
        return std::nullopt;
    bool negative = false;
    // One sign at most is taken: in "+-5" the minus is left over and is no digit.
    if (s[i] == '+' || s[i] == '-')
        negative = s[i++] == '-';
    if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos)
        return std::nullopt;
    // Leading zeros go first, so that the length check counts only digits that matter:
    // "00000000000102" is 102.
    const std::size_t first = s.find_first_not_of('0', i);
    const std::string digits = first == std::string::npos ? "0" : s.substr(first);
    // INT_MAX has ten digits, and any ten digits fit a long long, so stoll can't overflow.
    if (digits.size() > 10)
        return std::nullopt;
    long long v = std::stoll(digits);
    if (negative)
        v = -v;
    // The sign is applied before this check, so -2147483648 passes and 2147483648 doesn't.
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return int(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> lines = versioncheck::splitLines(reply);

    // Every byte before the first NUL is in a line or is a break.
    qsizetype text = qsizetype(size);
    if (const void *nul = std::memchr(data, 0, size))
        text = static_cast<const uint8_t *>(nul) - data;
    qsizetype kept = 0;
    qsizetype breaks = 0;
    for (const QByteArray &line : lines) {
        require(!line.contains('\r') && !line.contains('\n') && !line.contains('\0'));
        kept += line.size();
    }
    for (qsizetype i = 0; i < text; ++i)
        breaks += data[i] == '\r' || data[i] == '\n';
    // For "ab\r\nc" that is 3 kept and 2 breaks, 5 in all: no byte lost or doubled.
    require(kept + breaks == text);
    require(lines.size() <= breaks + 1);

    for (const QByteArray &line : lines) {
        const QString s = QString::fromLocal8Bit(line);
        std::optional<int> value;
        // A ConversionError leaves `value` empty, which must match the reference's nullopt;
        // another exception would end the run.
        try {
            value = VersionToInt(s);
        } catch (const ConversionError &) {
        }
        require(value == referenceValue(line));
        // The result is dropped: the call only has to get through any text.
        versioncheck::isWebAddress(s);
    }

    if (const auto offer = versioncheck::offerIn(reply, 102)) {
        require(lines.size() >= 2);
        // Outside a try on purpose of the check: an offered version must convert, and 102 itself
        // is no offer.
        require(VersionToInt(offer->version) > 102);
        require(offer->webAddress == versioncheck::isWebAddress(offer->address));
        require(!versioncheck::offerText(offer->version, 102).isEmpty());
    }
    return 0;
}
