/*
 * Orders texts by their word-sort weights, alike for single comparisons and whole lists.
 */
#include "platform/textorder.h"

#include "platform/wordsort.h"

#include <algorithm>
#include <numeric>

namespace platform {

int compareText(const QString &a, const QString &b)
{
    return wordsort::compare(a, b);
}

std::vector<qsizetype> sortedOrder(const QStringList &texts)
{
    // One key per text, built before sorting, since the sort compares a text many times.
    std::vector<QByteArray> keys;
    keys.reserve(texts.size());
    for (const QString &t : texts)
        keys.push_back(wordsort::sortKey(t));
    std::vector<qsizetype> order(texts.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Only positions move, so keys[x] still belongs to texts[x].
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        return wordsort::compareKeys(keys[x], keys[y]) < 0;
    });
    return order;
}

} // namespace platform
