/*
 * Turns the outcome of one file, the figures of a run or its summary into a line of text or an
 * exit status. The functions keep no state and print nothing: the caller passes values in and
 * writes what comes back. A line starts with a status padded to a fixed column so that the paths
 * below one another align, 12 wide for compression and 15 for decompression. The progress line is
 * fitted to the terminal in steps, giving up the least useful part first.
 */
#include "cli/report.h"

#include "text/readable.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace cli {

QString fileLine(const QString &file, qint64 listed, const CompressionOutcome &outcome)
{
    // One size serves both the ratio and the bytes printed, so the two can't contradict each
    // other.
    const qint64 before = outcome.sizeBefore(listed);
    const runlogic::RowResult row = runlogic::rowResult(outcome, before);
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
    // Comes after the switch because it overrides the kind: a package whose .uz was made but not
    // copied reads "not copied", not "compressed".
    if (outcome.notCopied)
        status = QStringLiteral("not copied");
    QString line = status.leftJustified(12) + readable::escaped(file) + QStringLiteral("  ");
    if (outcome.hasUz()) {
        line += QStringLiteral("%1 -> %2 bytes").arg(before).arg(outcome.uzSize);
        if (!row.ratio.isEmpty())
            line += QStringLiteral(" (%1)").arg(row.ratio);
    } else {
        line += QStringLiteral("%1 bytes").arg(before);
    }
    // A hint of two lines "a" and "b" ends the line as ": a; b"; empty lines are dropped, so a
    // blank hint adds no colon.
    QStringList note = row.hint.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    note.removeAll(status); // the window's hint for a skipped file says what the status says
    if (!note.isEmpty())
        line += QStringLiteral(": ") + readable::escaped(note.join(QStringLiteral("; ")));
    return line;
}

QString failureMessage(const QString &file, const CompressionOutcome &outcome)
{
    // Takes the outcome's own note, where fileLine() takes the row's hint.
    const QStringList note = outcome.note.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return readable::escaped(file) + QStringLiteral(": ") + readable::escaped(note.join(QStringLiteral("; ")));
}

QString notStartedLine(const QString &file, qint64 before)
{
    // "not started" has 11 characters, so the column of 12 still leaves a space before the path.
    return QStringLiteral("not started").leftJustified(12) + readable::escaped(file) + QStringLiteral("  %1 bytes").arg(before);
}

QString progressLine(const Progress &p)
{
    constexpr int Width = 20;
    // Rounds down, so the bar is full only once the last file is done: 7 of 40 files give 7 * 20 /
    // 40 = 3 marks. Multiplying as qint64 keeps a large count from overflowing, and a total of 0
    // gives an empty bar.
    const int filled = p.total > 0 ? int(qint64(p.done) * Width / p.total) : 0;
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
                   + QString(Width - filled, QLatin1Char('.')) + QLatin1Char(']');
    const qint64 counted = p.bytesDone + std::max<qint64>(0, p.bytesRunning);
    line += QStringLiteral("  %1/%2 files  %3 of %4  ETA ")
                .arg(p.done)
                .arg(p.total)
                .arg(readable::byteCount(counted), readable::byteCount(p.bytesTotal));
    // Also keeps the division below from dividing by zero.
    if (counted <= 0) {
        line += QStringLiteral("-:--");
    } else {
        // With 3 MB of 9 MB done after 30 s, 30 * 6 / 3 leaves 60 s. The product of milliseconds
        // and bytes could overflow a qint64, hence the floating point. More bytes counted than the
        // total holds gives 0, not a negative time.
        const long double left = static_cast<long double>(p.elapsedMs)
                                 * static_cast<long double>(std::max<qint64>(0, p.bytesTotal - counted))
                                 / static_cast<long double>(counted);
        line += readable::duration(qint64(left));
    }
    const qsizetype room = p.width > 0 ? p.width - 1 : std::numeric_limits<qsizetype>::max();
    if (!p.activity.isEmpty() && !p.activityFile.isEmpty()) {
        const QString head = QStringLiteral("  ") + p.activity + QLatin1Char(' ');
        // The percentage wins over the bytes; with both negative the name stands alone.
        const QString tail = p.activityPercent >= 0 ? QStringLiteral(" %1%").arg(p.activityPercent)
                             : p.activityBytes >= 0 ? QLatin1Char(' ') + readable::byteCount(p.activityBytes)
                                                    : QString();
        QString name = readable::escaped(p.activityFile);
        // Can be negative on a narrow terminal; then neither test below passes and the file is
        // left out.
        const qsizetype nameRoom = room - line.size() - head.size() - tail.size();
        // Both ends of a name tell it apart: the middle goes first.
        constexpr qsizetype Shortest = 12;
        if (name.size() > nameRoom && nameRoom >= Shortest) {
            // The three dots count towards the room: with room for 20, 17 characters are kept, 9
            // from the start and 8 from the end.
            const qsizetype kept = nameRoom - 3;
            name = name.left(kept - kept / 2) + QStringLiteral("...") + name.right(kept / 2);
        }
        if (name.size() <= nameRoom)
            line += head + name + tail;
    }
    // Last resort, for a terminal too narrow even for the bar and the figures.
    if (line.size() > room)
        line.truncate(room);
    return line;
}

int exitStatus(const runlogic::RunSummary &summary, bool interrupted)
{
    // A failed copy alone is enough for status 1, even if its .uz was made.
    const bool allDone =
        summary.failed == 0 && summary.cancelled == 0 && summary.busy == 0 && summary.notCopied == 0;
    return allDone && !interrupted ? 0 : 1;
}

namespace {

// The longest status, "already there", has 13 characters and so keeps two spaces before the path.
constexpr int DecompressionStatusWidth = 15;

} // namespace

QString decompressionLine(const decompression::Result &result)
{
    using Kind = decompression::Result::Kind;
    QString line;
    switch (result.kind) {
    case Kind::Decompressed:
        line = QStringLiteral("decompressed").leftJustified(DecompressionStatusWidth) + readable::escaped(result.uzPath)
               + QStringLiteral(" -> ") + readable::escaped(result.packagePath)
               + QStringLiteral("  %1 -> %2 bytes").arg(result.uzSize).arg(result.packageSize);
        break;
    case Kind::AlreadyThere:
        line = QStringLiteral("already there").leftJustified(DecompressionStatusWidth) + readable::escaped(result.uzPath)
               + QStringLiteral(" -> ") + readable::escaped(result.packagePath)
               + QStringLiteral("  %1 bytes").arg(result.packageSize);
        break;
    case Kind::Failed:
        // Failed and cancelled files return at once: the name note below is only for those that
        // have a package.
        return QStringLiteral("failed").leftJustified(DecompressionStatusWidth) + decompressionFailure(result);
    case Kind::Cancelled:
        return QStringLiteral("cancelled").leftJustified(DecompressionStatusWidth) + readable::escaped(result.uzPath);
    }
    if (const QString note = decompression::nameNote(result); !note.isEmpty())
        line += QStringLiteral(": ") + note;
    return line;
}

QString decompressionFailure(const decompression::Result &result)
{
    return readable::escaped(result.uzPath) + QStringLiteral(": ") + readable::escaped(result.reason);
}

QString notDecompressedLine(const QString &uzFile)
{
    return QStringLiteral("not started").leftJustified(DecompressionStatusWidth) + readable::escaped(uzFile);
}

int exitStatus(const decompression::Summary &summary, bool interrupted)
{
    return summary.failed == 0 && summary.cancelled == 0 && !interrupted ? 0 : 1;
}

} // namespace cli
