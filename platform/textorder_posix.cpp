#include "platform/textorder.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace platform {
namespace {

const QCollator &collator()
{
    // A fixed locale: the default collator under the C/POSIX locale orders by
    // code point, which puts upper case first and "[" after the capitals.
    static const QCollator c = [] {
        QCollator col(QLocale(QLocale::English, QLocale::UnitedStates));
        col.setCaseSensitivity(Qt::CaseSensitive);
        col.setNumericMode(false);
        col.setIgnorePunctuation(false);
        return col;
    }();
    return c;
}

} // namespace

int compareText(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

std::vector<qsizetype> sortedOrder(const QStringList &texts)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString &t : texts)
        keys.push_back(collator().sortKey(t));
    std::vector<qsizetype> order(texts.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        return keys[x].compare(keys[y]) < 0;
    });
    return order;
}

} // namespace platform
