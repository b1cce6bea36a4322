#pragma once

#include <QByteArray>
#include <QStringView>

// Windows' word sort, as lstrcmpA applies it under the default user locale of
// a Western Windows (code page 1252): punctuation and symbols first, then
// digits, then letters; accents decide after the letters, case after the
// accents; hyphen and apostrophe only break ties, a later one sorting first.
// Plain code, built on every platform, so that the Windows build can hold it
// against the real lstrcmpA.
namespace platform::wordsort {

// Two texts compare as their keys do, byte by byte, a key that is a prefix of
// the other first (compareKeys).
QByteArray sortKey(QStringView text);

int compareKeys(const QByteArray &a, const QByteArray &b);

// Negative, zero or positive, as lstrcmpA. Zero for some texts that differ
// (a ligature and its two letters, a soft hyphen and none), as there.
int compare(QStringView a, QStringView b);

} // namespace platform::wordsort
