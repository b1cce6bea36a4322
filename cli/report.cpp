/*
 * Turns the outcomes of compression and decompression runs into console lines and exit statuses.
 * Each function works from its arguments alone and keeps no state, so they can be called in any
 * order. File names and failure reasons pass through escaped() before they join a line, while
 * fixed words and numbers are added as they are. Compression lines take their ratio and hint from
 * runlogic::rowResult(), and decompression lines share a wider status column of their own.
 */
#include "cli/report.h"

#include <QStringList>

namespace cli {

namespace {

// Characters that would end a line for some reader, or hide in one.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString escaped(const QString &text)
{
    // A backslash stops the scan too, because whether it needs an escape depends on the character
    // after it.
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
        // The name \x41 becomes \x5cx41, the x being copied on the next turn; a backslash at the
        // very end stays single.
        if (c == u'\\' && i + 1 < text.size() && text[i + 1] == QLatin1Char('x')) {
            // Else it would read as the start of an escape.
            out += QStringLiteral("\\x5c");
        } else if (!needsEscape(c)) {
            out += QChar(c);
        } else if (c > 0xff) {
            // Only U+2028 and U+2029 get here; the braces mark where a code longer than two digits
            // ends.
            out += QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
        } else {
            // Padding to two digits keeps the end of the escape clear: a tab before a 1 gives
            // \x091.
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString fileLine(const QString &file, qint64 listed, const CompressionOutcome &outcome)
{
    // The ratio and the printed size both use this one value, so they can't disagree.
    const qint64 before = outcome.sizeBefore(listed);
    const runlogic::RowResult row = runlogic::rowResult(outcome, QString::number(before));
    QString status;
    switch (outcome.kind) {
    case CompressionOutcome::Kind::Compressed:
        status = QStringLiteral("compressed");
        break;
    case CompressionOutcome::Kind::UpToDate:
        status = QStringLiteral("up to date");
        break;
    case CompressionOutcome::Kind::Failed:
        status = QStringLiteral("failed");
        break;
    case CompressionOutcome::Kind::Cancelled:
        status = QStringLiteral("cancelled");
        break;
    case CompressionOutcome::Kind::Busy:
        status = QStringLiteral("busy");
        break;
    }
    // This replaces the status chosen above, but the sizes of the .uz are still printed.
    if (outcome.notCopied)
        status = QStringLiteral("not copied");
    QString line = status.leftJustified(12) + escaped(file) + QStringLiteral("  ");
    if (outcome.hasUz()) {
        line += QStringLiteral("%1 -> %2 bytes").arg(before).arg(outcome.uzSize);
        if (!row.ratio.isEmpty())
            line += QStringLiteral(" (%1)").arg(row.ratio);
    } else {
        line += QStringLiteral("%1 bytes").arg(before);
    }
    // Lines are split before escaping; otherwise each line break would show up as \x0a.
    QStringList note = row.hint.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    note.removeAll(status); // the window's hint for a skipped file says what the status says
    if (!note.isEmpty())
        line += QStringLiteral(": ") + escaped(note.join(QStringLiteral("; ")));
    return line;
}

QString failureMessage(const QString &file, const CompressionOutcome &outcome)
{
    // Uses the outcome's own note, not the row's hint that fileLine() shows.
    const QStringList note = outcome.note.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return escaped(file) + QStringLiteral(": ") + escaped(note.join(QStringLiteral("; ")));
}

QString notStartedLine(const QString &file, qint64 before)
{
    return QStringLiteral("not started").leftJustified(12) + escaped(file) + QStringLiteral("  %1 bytes").arg(before);
}

QString duration(qint64 ms)
{
    // Rounds to the nearest second before the form is chosen, so 3599500 ms gives 1:00:00 and not
    // 60:00.
    const qint64 seconds = (ms + 500) / 1000;
    const QLatin1Char zero('0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QString progressLine(const Progress &p)
{
    constexpr int Width = 20;
    // Widened to 64 bits so the product can't overflow; 12 of 40 gives 240 / 40 = 6 marks. The bar
    // keeps its width only while done lies between 0 and total.
    const int filled = p.total > 0 ? int(qint64(p.done) * Width / p.total) : 0;
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
                   + QString(Width - filled, QLatin1Char('.')) + QLatin1Char(']');
    line += QStringLiteral("  %1/%2 files  %3 of %4  ETA ")
                .arg(p.done)
                .arg(p.total)
                .arg(runlogic::byteCount(p.bytesDone), runlogic::byteCount(p.bytesTotal));
    // Also keeps the division below from dividing by zero, as when only empty files have ended.
    if (p.done == 0 || p.bytesDone <= 0) {
        line += QStringLiteral("-:--");
    } else {
        // Floating point, since milliseconds times bytes can exceed 64 bits. With 30 s spent on 4
        // MB of 10 MB, 30 * 6 / 4 leaves 45 s.
        const long double left = static_cast<long double>(p.elapsedMs)
                                 * static_cast<long double>(p.bytesTotal - p.bytesDone)
                                 / static_cast<long double>(p.bytesDone);
        line += duration(qint64(left));
    }
    return line;
}

int exitStatus(const runlogic::RunSummary &summary, bool interrupted)
{
    const bool allDone =
        summary.failed == 0 && summary.cancelled == 0 && summary.busy == 0 && summary.notCopied == 0;
    return allDone && !interrupted ? 0 : 1;
}

namespace {

// Two more than the length of "already there", the longest status, so a gap always follows it.
constexpr int DecompressionStatusWidth = 15;

} // namespace

QString decompressionLine(const decompression::Result &result)
{
    using Kind = decompression::Result::Kind;
    QString line;
    switch (result.kind) {
    case Kind::Decompressed:
        // Paths are concatenated, not passed through arg(), where a %1 in a name would be taken
        // for a placeholder.
        line = QStringLiteral("decompressed").leftJustified(DecompressionStatusWidth) + escaped(result.uzPath)
               + QStringLiteral(" -> ") + escaped(result.packagePath)
               + QStringLiteral("  %1 -> %2 bytes").arg(result.uzSize).arg(result.packageSize);
        break;
    case Kind::AlreadyThere:
        line = QStringLiteral("already there").leftJustified(DecompressionStatusWidth) + escaped(result.uzPath)
               + QStringLiteral(" -> ") + escaped(result.packagePath)
               + QStringLiteral("  %1 bytes").arg(result.packageSize);
        break;
    case Kind::Failed:
        // Returns at once, so no note on the stored name follows the reason.
        return QStringLiteral("failed").leftJustified(DecompressionStatusWidth) + decompressionFailure(result);
    case Kind::Cancelled:
        return QStringLiteral("cancelled").leftJustified(DecompressionStatusWidth) + escaped(result.uzPath);
    }
    if (const QString note = decompression::nameNote(result); !note.isEmpty())
        line += QStringLiteral(": ") + note;
    return line;
}

QString decompressionFailure(const decompression::Result &result)
{
    return escaped(result.uzPath) + QStringLiteral(": ") + escaped(result.reason);
}

QString notDecompressedLine(const QString &uzFile)
{
    return QStringLiteral("not started").leftJustified(DecompressionStatusWidth) + escaped(uzFile);
}

int exitStatus(const decompression::Summary &summary, bool interrupted)
{
    return summary.failed == 0 && summary.cancelled == 0 && !interrupted ? 0 : 1;
}

} // namespace cli
