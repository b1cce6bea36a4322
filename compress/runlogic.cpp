/*
 * Turns the outcome of a finished file into the texts of its queue row, adds it to a run's totals
 * and words those totals as a summary line. rowResult() and RunSummary::add() both ask hasUz()
 * first, so that sizes count only where there is a .uz. The totals live in the caller's
 * RunSummary: add() only raises them, and the two summary functions read them without changing
 * them. The path helpers work on the text of a path alone.
 */
#include "compress/runlogic.h"

#include "compress/verification.h"
#include "platform/filename.h"
#include "text/readable.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace runlogic {

// The header's extern declaration gives this constant external linkage; a namespace-scope const is
// otherwise private to its source file.
const QString ErrorText = QStringLiteral("[ERROR]");

int lowestFreeSlot(const std::array<bool, SlotCount> &busy)
{
    for (int k = 0; k < SlotCount; ++k) {
        if (!busy[k])
            return k;
    }
    return -1;
}

QString fileNameOf(const QString &path)
{
#ifdef Q_OS_WIN
    // lastIndexOf() gives -1 for a separator that is absent, so the largest value is the last one
    // present: "C:\Maps\DM-Deck.unr" gives 7, 1 and -1, and the cut falls at 7.
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')),
                                    path.lastIndexOf(QLatin1Char(':')),
                                    path.lastIndexOf(QLatin1Char('/'))});
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    // With no separator the cut is -1 and the whole path is returned; a path that ends in one
    // gives an empty name.
    return path.mid(cut + 1);
}

QString redirectKey(const QString &path)
{
    return platform::fileNameKey(fileNameOf(path));
}

bool liesIn(const QString &path, const QString &folder)
{
    // Without this, an empty folder would become "/" below and match files in the root.
    if (folder.isEmpty())
        return false;
    // cleanPath touches no file: it drops "." and doubled separators and
    // writes Windows' backslashes as slashes.
    QString dir = QDir::cleanPath(folder);
    // The root already ends in its slash; a second one would match no parent.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString file = QDir::cleanPath(path);
    // Keeps the closing slash, as `dir` does. A bare file name has an empty parent, which equals
    // no folder.
    const QString parent = file.left(file.lastIndexOf(QLatin1Char('/')) + 1);
    return parent.compare(dir, platform::FileNameCase) == 0;
}

RowResult rowResult(const CompressionOutcome &outcome, qint64 before)
{
    RowResult result;
    result.hint = outcome.note;
    if (!outcome.hasUz()) {
        result.after = ErrorText;
        // "[ERROR]" says that much: the state says why, on one line.
        result.state = outcome.note.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral("; "));
        // Reached when the note is empty or holds only line breaks. Any kind but Cancelled then
        // reads "failed".
        if (result.state.isEmpty())
            result.state = outcome.kind == CompressionOutcome::Kind::Cancelled ? QStringLiteral("cancelled")
                                                                               : QStringLiteral("failed");
        result.stateWarning = true;
        return result;
    }
    QStringList state;
    if (outcome.kind == CompressionOutcome::Kind::UpToDate)
        state << QStringLiteral("up to date");
    if (outcome.notCopied)
        state << QStringLiteral("not copied");
    else if (outcome.copied)
        state << QStringLiteral("copied");
    result.state = state.join(QStringLiteral(", "));
    result.stateWarning = outcome.notCopied;
    result.after = QString::number(outcome.uzSize);
    if (before != 0)
        result.ratio = readable::percent(outcome.uzSize, before);
    // Equal sizes don't warn. With `before` 0, a .uz of 120 bytes warns although the ratio stays
    // empty.
    if (outcome.uzSize > before) {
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
        // Counted besides the file's kind, so one file can raise both `compressed` and
        // `notCopied`; the counts needn't add up to the number of files.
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

namespace {

// ": 4.5 MB to 1.2 MB, 3.3 MB saved" for the compressed and up-to-date
// files; nothing when there are none.
QString bytesText(const RunSummary &summary)
{
    if (summary.compressed + summary.upToDate == 0)
        return {};
    using readable::byteCount;
    // Negative when the .uz files outgrew their sources: 100 bytes to 130 gives -30, worded as 30
    // "more".
    const qint64 saved = summary.bytesBefore - summary.bytesAfter;
    return QStringLiteral(": %1 to %2, %3 %4")
        .arg(byteCount(summary.bytesBefore), byteCount(summary.bytesAfter), byteCount(saved < 0 ? -saved : saved),
             saved < 0 ? QStringLiteral("more") : QStringLiteral("saved"));
}

} // namespace

QString summaryText(const RunSummary &summary)
{
    QString text = QStringLiteral("%1 compressed").arg(summary.compressed);
    // Named first: the counts are its.
    if (!summary.compressor.isEmpty())
        text += QStringLiteral(" by ") + summary.compressor;
    if (summary.upToDate > 0)
        text += QStringLiteral(", %1 up to date").arg(summary.upToDate);
    // These two are named even at 0, unlike the optional counts around them.
    text += QStringLiteral(", %1 failed, %2 cancelled").arg(summary.failed).arg(summary.cancelled);
    if (summary.busy > 0)
        text += QStringLiteral(", %1 busy in another run").arg(summary.busy);
    if (summary.notCopied > 0)
        text += QStringLiteral(", %1 not copied to the redirect folder").arg(summary.notCopied);
    return text + bytesText(summary) + QStringLiteral(", in ") + readable::duration(summary.elapsedMs);
}

QString shortSummaryText(const RunSummary &summary)
{
    QStringList counts;
    // Skips zero counts, so the order of the calls below is the order in the text.
    const auto count = [&](int n, const QString &what) {
        if (n > 0)
            counts << QStringLiteral("%1 %2").arg(n).arg(what);
    };
    count(summary.compressed, summary.compressor.isEmpty() ? QStringLiteral("compressed")
                                                           : QStringLiteral("compressed by ") + summary.compressor);
    count(summary.upToDate, QStringLiteral("up to date"));
    count(summary.failed, QStringLiteral("failed"));
    count(summary.cancelled, QStringLiteral("cancelled"));
    count(summary.busy, QStringLiteral("busy in another run"));
    count(summary.notCopied, QStringLiteral("not copied"));
    if (counts.isEmpty())
        counts << QStringLiteral("0 compressed");
    return counts.join(QStringLiteral(", ")) + bytesText(summary) + QStringLiteral(", in ")
           + readable::duration(summary.elapsedMs);
}

} // namespace runlogic
