#include "uz/suffixarray.h"

#include <algorithm>

// Induced sorting (Nong, Zhang and Chan, "Two efficient algorithms for linear
// time suffix array construction"), over a string that ends in a unique
// smallest symbol 0. S-type suffixes are marked true in `type`.
namespace {

using Index = int32_t;

void bucketEdges(const Index *s, Index n, Index alphabet, std::vector<Index> &bucket, bool ends)
{
    std::fill(bucket.begin(), bucket.end(), 0);
    for (Index i = 0; i < n; ++i)
        ++bucket[s[i]];
    Index sum = 0;
    for (Index k = 0; k < alphabet; ++k) {
        sum += bucket[k];
        bucket[k] = ends ? sum : sum - bucket[k];
    }
}

inline bool isLms(const std::vector<bool> &type, Index i)
{
    return i > 0 && type[i] && !type[i - 1];
}

void induce(const Index *s, Index *sa, Index n, Index alphabet, const std::vector<bool> &type,
            std::vector<Index> &bucket)
{
    bucketEdges(s, n, alphabet, bucket, false);
    for (Index i = 0; i < n; ++i) {
        const Index j = sa[i] - 1;
        if (sa[i] > 0 && !type[j])
            sa[bucket[s[j]]++] = j;
    }
    bucketEdges(s, n, alphabet, bucket, true);
    for (Index i = n - 1; i >= 0; --i) {
        const Index j = sa[i] - 1;
        if (sa[i] > 0 && type[j])
            sa[--bucket[s[j]]] = j;
    }
}

// s[n - 1] == 0 and no other symbol is 0; every symbol is below `alphabet`.
void sais(const Index *s, Index *sa, Index n, Index alphabet)
{
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    std::vector<bool> type(static_cast<size_t>(n), false);
    type[size_t(n - 1)] = true;
    for (Index i = n - 2; i >= 0; --i)
        type[size_t(i)] = s[i] < s[i + 1] || (s[i] == s[i + 1] && type[size_t(i + 1)]);

    // Sort the LMS substrings: place them at their buckets' ends and induce.
    std::vector<Index> bucket(static_cast<size_t>(alphabet));
    bucketEdges(s, n, alphabet, bucket, true);
    std::fill(sa, sa + n, -1);
    for (Index i = 1; i < n; ++i)
        if (isLms(type, i))
            sa[--bucket[s[i]]] = i;
    induce(s, sa, n, alphabet, type, bucket);

    // Gather them, sorted, at the front and name them: equal substrings get
    // equal names.
    Index count = 0;
    for (Index i = 0; i < n; ++i)
        if (isLms(type, sa[i]))
            sa[count++] = sa[i];
    std::fill(sa + count, sa + n, -1);
    Index names = 0;
    Index previous = -1;
    for (Index i = 0; i < count; ++i) {
        const Index pos = sa[i];
        bool differs = previous < 0;
        for (Index d = 0; !differs; ++d) {
            if (s[pos + d] != s[previous + d] || type[size_t(pos + d)] != type[size_t(previous + d)])
                differs = true;
            else if (d > 0 && (isLms(type, pos + d) || isLms(type, previous + d)))
                break;
        }
        if (differs) {
            ++names;
            previous = pos;
        }
        // LMS positions are at least two apart, so pos / 2 doesn't collide.
        sa[count + pos / 2] = names - 1;
    }
    for (Index i = n - 1, j = n - 1; i >= count; --i)
        if (sa[i] >= 0)
            sa[j--] = sa[i];

    // The reduced string (names in text order) sits at the end; sort it,
    // recursively while names repeat.
    Index *reduced = sa + n - count;
    if (names < count) {
        sais(reduced, sa, count, names);
    } else {
        for (Index i = 0; i < count; ++i)
            sa[reduced[i]] = i;
    }

    // Sorted LMS suffixes at their buckets' ends, then induce the rest.
    for (Index i = 1, j = 0; i < n; ++i)
        if (isLms(type, i))
            reduced[j++] = i;
    for (Index i = 0; i < count; ++i)
        sa[i] = reduced[sa[i]];
    std::fill(sa + count, sa + n, -1);
    bucketEdges(s, n, alphabet, bucket, true);
    for (Index i = count - 1; i >= 0; --i) {
        const Index j = sa[i];
        sa[i] = -1;
        sa[--bucket[s[j]]] = j;
    }
    induce(s, sa, n, alphabet, type, bucket);
}

} // namespace

namespace uz {

std::vector<int32_t> suffixArray(QByteArrayView text)
{
    const Index n = Index(text.size()) + 1;
    std::vector<Index> symbols(static_cast<size_t>(n));
    for (Index i = 0; i + 1 < n; ++i)
        symbols[size_t(i)] = Index(uint8_t(text[i])) + 1;
    symbols[size_t(n - 1)] = 0;
    std::vector<Index> sa(static_cast<size_t>(n));
    sais(symbols.data(), sa.data(), n, 257);
    return sa;
}

} // namespace uz
