#include "compress/runlogic.h"

#include "platform/fileaccess.h"

#include <algorithm>
#include <cmath>

namespace runlogic {

const QString ErrorText = QStringLiteral("[ERROR]");

int lowestFreeSlot(const std::array<bool, SlotCount> &busy)
{
    for (int k = 0; k < SlotCount; ++k) {
        if (!busy[k])
            return k;
    }
    return -1;
}

qint64 roundedPercent(qint64 part, qint64 whole)
{
    const long double quotient = static_cast<long double>(part) / static_cast<long double>(whole);
    // nearbyint rounds in the current mode: to nearest, ties to even.
    return static_cast<qint64>(std::nearbyint(quotient * 100.0L));
}

QString fileNameOf(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')),
                                    path.lastIndexOf(QLatin1Char(':')),
                                    path.lastIndexOf(QLatin1Char('/'))});
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    return path.mid(cut + 1);
}

RowResult collectResult(int exitCode, const QString &fileName, const QString &before)
{
    const QString uz = fileName + QStringLiteral(".uz");
    if (exitCode != 0) {
        if (platform::isFile(uz))
            platform::deleteFile(uz);
        return {ErrorText, {}};
    }
    if (!platform::isFile(uz))
        return {ErrorText, {}};
    const std::optional<qint64> size = platform::measureFile(uz);
    if (!size)
        return {ErrorText, {}};
    RowResult result{QString::number(*size), {}};
    bool ok = false;
    const qint64 b = before.toLongLong(&ok);
    if (ok && b != 0)
        result.ratio = QString::number(roundedPercent(*size, b)) + QLatin1Char('%');
    return result;
}

} // namespace runlogic
