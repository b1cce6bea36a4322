#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// The system's locale-aware, case-sensitive text order that both lists are
// kept in: punctuation such as "[" ahead of digits and letters, and case
// deciding only between texts that are otherwise equal (lower case first).
// Windows: lstrcmpA. Elsewhere: the same order, Windows' word sort for the
// Western code page (wordsort.h), whatever locale the process runs under.
int compareText(const QString &a, const QString &b);

// Positions of `texts` in ascending compareText order; equal texts keep
// their relative order. Cheaper than sorting with compareText where the
// backend can compute a collation key once per text.
std::vector<qsizetype> sortedOrder(const QStringList &texts);

} // namespace platform
