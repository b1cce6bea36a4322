#pragma once

#include "compress/outcome.h"
#include "settings/settings.h"

#include <QString>

#include <array>

// The compression run's rules that need no window.
namespace runlogic {

// A slot for each worker the largest limit allows: numbered 0 to 8 here
// (slot buttons 1 to 9).
constexpr int SlotCount = settings::MaxThreads;

// The free slot with the lowest number, or -1 when all are busy.
int lowestFreeSlot(const std::array<bool, SlotCount> &busy);

// Whether another worker may start while `running` run under `limit`.
inline bool mayStartAnother(int limit, int running)
{
    return limit > running;
}

// The file name of a queued path, as a slot button's hint shows it: the text
// after the last directory separator (or drive colon on Windows).
QString fileNameOf(const QString &path);

// What two queued paths share when their .uz files would take the same name
// in a redirect folder: the file name, its case ignored where file names
// ignore it (Windows).
QString redirectKey(const QString &path);

// True when `path` names a file right in `folder` (not in a subfolder), as
// written: separators of either kind on Windows, a closing one or none, case
// ignored where file names ignore it (Windows). No file is looked at.
bool liesIn(const QString &path, const QString &folder);

// What a finished file's row shows.
struct RowResult
{
    QString after;
    QString ratio;
    QString hint;
    bool ratioWarning = false; // the .uz is larger than the package
    // What became of the file beside its numbers, in a line: "up to date",
    // "copied", "not copied", why it failed; empty for a plain compression.
    QString state;
    // The state is one the next run should do again (failed, cancelled,
    // busy, not copied).
    bool stateWarning = false;
};

// The row of a file whose size before is `before` bytes: a compressed or
// up-to-date file shows the size of its .uz and the ratio to `before`
// ("33%"; none when `before` is 0), anything else "[ERROR]"; the hint
// carries the outcome's note, the state says it short.
RowResult rowResult(const CompressionOutcome &outcome, qint64 before);

// The totals of a run.
struct RunSummary
{
    int compressed = 0;
    int upToDate = 0;
    int failed = 0;
    int cancelled = 0;
    int busy = 0;           // left alone: another run held them
    int notCopied = 0;      // compressed or up to date, but not in the redirect folder
    qint64 bytesBefore = 0; // of the compressed and up-to-date files
    qint64 bytesAfter = 0;  // their .uz files
    qint64 elapsedMs = 0;
    // The compressor, when it was another than the game's.
    QString compressor = QString();

    void add(const CompressionOutcome &outcome, qint64 before);
};

// One line for a person: "12 compressed, 1 failed, 0 cancelled: 4.5 MB to
// 1.2 MB, 3.3 MB saved, in 0:42" (readable::duration()); up-to-date files, files another run held
// and copies that failed are named when there are any ("12 compressed, 3 up
// to date, 1 failed, 0 cancelled, 1 busy in another run, 2 not copied to the
// redirect folder: ..."), and a compressor other than the game's first
// ("12 compressed by Gromble's own compressor, 1 failed, ...").
QString summaryText(const RunSummary &summary);

// The same for the line under the window's queue, shorter: only the counts
// that aren't 0 ("12 compressed, 1 failed: 4.5 MB to 1.2 MB, 3.3 MB saved,
// in 0:42"; "0 compressed" when all are), "2 not copied".
QString shortSummaryText(const RunSummary &summary);

extern const QString ErrorText; // "[ERROR]"

} // namespace runlogic
