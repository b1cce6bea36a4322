/*
 * Orders texts with lstrcmpA on their local 8-bit bytes, so single comparisons and sorted lists
 * agree.
 */
#include "platform/textorder.h"

#include <windows.h>

#include <algorithm>
#include <numeric>

namespace platform {

int compareText(const QString &a, const QString &b)
{
    // Both temporary byte arrays live until the call returns, which keeps the pointers valid.
    return lstrcmpA(a.toLocal8Bit().constData(), b.toLocal8Bit().constData());
}

std::vector<qsizetype> sortedOrder(const QStringList &texts)
{
    // Convert once; lstrcmpA itself decides every comparison.
    std::vector<QByteArray> ansi;
    ansi.reserve(texts.size());
    for (const QString &t : texts)
        ansi.push_back(t.toLocal8Bit());
    std::vector<qsizetype> order(texts.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Sorts positions, not texts: "b", "a" gives 1, 0. Stability keeps equal texts in list order.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        return lstrcmpA(ansi[x].constData(), ansi[y].constData()) < 0;
    });
    return order;
}

} // namespace platform
