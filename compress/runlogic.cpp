#include "compress/runlogic.h"

#include "compress/verification.h"

#include <QDir>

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

QString redirectKey(const QString &path)
{
#ifdef Q_OS_WIN
    return fileNameOf(path).toCaseFolded();
#else
    return fileNameOf(path);
#endif
}

bool liesIn(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // cleanPath touches no file: it drops "." and doubled separators and
    // writes Windows' backslashes as slashes.
    QString dir = QDir::cleanPath(folder);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString file = QDir::cleanPath(path);
    const QString parent = file.left(file.lastIndexOf(QLatin1Char('/')) + 1);
#ifdef Q_OS_WIN
    return parent.compare(dir, Qt::CaseInsensitive) == 0;
#else
    return parent == dir;
#endif
}

RowResult rowResult(const CompressionOutcome &outcome, const QString &before)
{
    RowResult result;
    result.hint = outcome.note;
    if (!outcome.hasUz()) {
        result.after = ErrorText;
        return result;
    }
    result.after = QString::number(outcome.uzSize);
    bool ok = false;
    const qint64 b = before.toLongLong(&ok);
    if (ok && b != 0)
        result.ratio = QString::number(roundedPercent(outcome.uzSize, b)) + QLatin1Char('%');
    if (ok && outcome.uzSize > b) {
        result.ratioWarning = true;
        result.hint = result.hint.isEmpty() ? verification::oversizeNote()
                                            : result.hint + QLatin1Char('\n') + verification::oversizeNote();
    }
    return result;
}

void RunSummary::add(const CompressionOutcome &outcome, qint64 before)
{
    if (outcome.hasUz()) {
        bytesBefore += before;
        bytesAfter += outcome.uzSize;
        notCopied += outcome.notCopied ? 1 : 0;
    }
    switch (outcome.kind) {
    case CompressionOutcome::Kind::Compressed:
        ++compressed;
        break;
    case CompressionOutcome::Kind::UpToDate:
        ++upToDate;
        break;
    case CompressionOutcome::Kind::Failed:
        ++failed;
        break;
    case CompressionOutcome::Kind::Cancelled:
        ++cancelled;
        break;
    case CompressionOutcome::Kind::Busy:
        ++busy;
        break;
    }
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

QString summaryText(const RunSummary &summary)
{
    const qint64 seconds = (summary.elapsedMs + 500) / 1000;
    const QString elapsed = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    QString text = QStringLiteral("%1 compressed").arg(summary.compressed);
    // Where the window's line is cut short, this still shows.
    if (!summary.compressor.isEmpty())
        text += QStringLiteral(" by ") + summary.compressor;
    if (summary.upToDate > 0)
        text += QStringLiteral(", %1 up to date").arg(summary.upToDate);
    text += QStringLiteral(", %1 failed, %2 cancelled").arg(summary.failed).arg(summary.cancelled);
    if (summary.busy > 0)
        text += QStringLiteral(", %1 busy in another run").arg(summary.busy);
    if (summary.notCopied > 0)
        text += QStringLiteral(", %1 not copied to the redirect folder").arg(summary.notCopied);
    if (summary.compressed + summary.upToDate > 0) {
        const qint64 saved = summary.bytesBefore - summary.bytesAfter;
        text += QStringLiteral(": %1 to %2, %3 %4")
                    .arg(byteCount(summary.bytesBefore), byteCount(summary.bytesAfter),
                         byteCount(saved < 0 ? -saved : saved),
                         saved < 0 ? QStringLiteral("more") : QStringLiteral("saved"));
    }
    return text + QStringLiteral(", in ") + elapsed;
}

} // namespace runlogic
