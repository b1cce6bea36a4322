#pragma once

#include <QString>
#include <QtGlobal>

// What the program says to people, the same in the window, in gromble-cli
// and in every message: names written so that they can't break or hide in
// a line, byte counts, durations, percentages.
namespace readable {

// `text` with what would break a line or hide in it written as an escape, so
// that a script reads one line per file: a control character (U+0000 to
// U+001F, U+007F to U+009F) as \xHH, its code in two lowercase hex digits (a
// line break is \x0a), the line and paragraph separators as \x{2028} and
// \x{2029}, the bidirectional controls (U+202A to U+202E, U+2066 to U+2069,
// U+200E, U+200F, U+061C) the same way (\x{202e}, \x{61c}), and a
// backslash before an x as \x5c. Everything else stays as it is, every
// other backslash too, so that Windows paths read as usual. Read back: each
// \xHH and \x{H...} is the character of that code. Every name gromble-cli
// prints goes through this.
QString escaped(const QString &text);

// A byte count as a person reads it: "512 bytes", "1.2 KB", "4.5 MB", "1.1 GB".
QString byteCount(qint64 bytes);

// A time taken, rounded to the second: "m:ss", or "h:mm:ss" from an hour on.
QString duration(qint64 ms);

// part / whole * 100, the quotient taken in extended precision, rounded to the
// nearest whole number with an exact half going to the even one: 1 of 8 is 12,
// 3 of 8 is 38. `whole` must not be 0.
qint64 roundedPercent(qint64 part, qint64 whole);

// That percentage as shown: "33%".
QString percent(qint64 part, qint64 whole);

} // namespace readable
