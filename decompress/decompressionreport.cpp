/*
 * Turns the results of decompressed files into text for people. Summary::add() sorts each result
 * into a tally, which summaryText() prints as one line and report() words as its counts.
 * reportText() joins those counts with the lines report() gathers for single files. add() leaves
 * elapsedMs alone, so the caller sets it before summaryText().
 */
#include "decompress/decompressionreport.h"

#include "text/readable.h"

#include <QFileInfo>

namespace decompression {

namespace {

using Kind = Result::Kind;

} // namespace

QString nameNote(const Result &result)
{
    if (result.storedName.isEmpty())
        return {};
    // Escaped here, so report() adds the note without escaping it again.
    return QStringLiteral("the .uz names its package \"%1\"").arg(readable::escaped(result.storedName));
}

void Summary::add(const Result &result)
{
    switch (result.kind) {
    case Kind::Decompressed:
        ++decompressed;
        // Only this kind adds its size: packageSize may be -1 for the others, which would lower
        // the sum.
        bytesWritten += result.packageSize;
        break;
    case Kind::AlreadyThere:
        ++alreadyThere;
        break;
    case Kind::Failed:
        ++failed;
        break;
    case Kind::Cancelled:
        ++cancelled;
        break;
    }
}

QString summaryText(const Summary &summary)
{
    return QStringLiteral("%1 decompressed, %2 already there, %3 failed, %4 cancelled: %5 written, in %6")
        .arg(summary.decompressed)
        .arg(summary.alreadyThere)
        .arg(summary.failed)
        .arg(summary.cancelled)
        .arg(readable::byteCount(summary.bytesWritten), readable::duration(summary.elapsedMs));
}

Report report(const std::vector<Result> &results)
{
    Summary summary;
    Report out;
    for (const Result &result : results) {
        summary.add(result);
        const QString name = readable::escaped(QFileInfo(result.uzPath).fileName());
        // A failure's reason goes before a name note, so a file gets one line at most. Both texts
        // go into one arg() call, so that a "%2" in a file's name stays as it is.
        if (result.kind == Kind::Failed)
            out.lines.append(QStringLiteral("%1: %2").arg(name, readable::escaped(result.reason)));
        else if (!result.storedName.isEmpty())
            out.lines.append(QStringLiteral("%1: %2").arg(name, nameNote(result)));
    }
    // 1 gives "1 package", 0 and 3 give "0 packages" and "3 packages".
    const auto count = [](int n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    out.counts = QStringLiteral("%1 written, %2 already there, %3 refused.")
                     .arg(count(summary.decompressed, "package", "packages"))
                     .arg(summary.alreadyThere)
                     .arg(summary.failed);
    if (summary.cancelled > 0)
        out.counts += QStringLiteral(" %1 cancelled.").arg(summary.cancelled);
    return out;
}

QString reportText(const std::vector<Result> &results)
{
    const Report parts = report(results);
    // Without lines the blank line after the counts is left out too.
    if (parts.lines.isEmpty())
        return parts.counts;
    return parts.counts + QStringLiteral("\n\n") + parts.lines.join(QLatin1Char('\n'));
}

} // namespace decompression
