#pragma once

#include <QString>

#include <array>

// The compression run's rules that need no window.
namespace runlogic {

// Slot numbers are 0 to 8 here (slot buttons 1 to 9).
constexpr int SlotCount = 9;

// The free slot with the lowest number, or -1 when all are busy.
int lowestFreeSlot(const std::array<bool, SlotCount> &busy);

// Whether another worker may start while `running` run under `limit`.
inline bool mayStartAnother(int limit, int running)
{
    return limit > running;
}

// part / whole * 100, the quotient taken in extended precision, rounded to the
// nearest whole number with an exact half going to the even one: 1 of 8 is 12,
// 3 of 8 is 38. `whole` must not be 0.
qint64 roundedPercent(qint64 part, qint64 whole);

// The file name of a queued path, as a slot button's hint shows it: the text
// after the last directory separator (or drive colon on Windows).
QString fileNameOf(const QString &path);

// What a finished file's row shows.
struct RowResult
{
    QString after;
    QString ratio;
};

// Collects the result of compressing `fileName`, whose size before is the
// decimal text `before`, by a compressor that exited with `exitCode`:
// - failed (any code but 0): "[ERROR]", and `fileName`.uz is deleted if it is
//   a file, also one left from an earlier run;
// - succeeded: the size of `fileName`.uz and its ratio to `before` ("33%");
//   no ratio when `before` is 0; "[ERROR]" when there is no .uz file or it
//   can't be opened for reading.
RowResult collectResult(int exitCode, const QString &fileName, const QString &before);

extern const QString ErrorText; // "[ERROR]"

} // namespace runlogic
