#include "uz/suffixarray.h"

#include <algorithm>

#ifdef GROMBLE_HAVE_DIVSUFSORT
#include <divsufsort.h>
#include <new>
#include <string>
#include <type_traits>
// The 32-bit library (not divsufsort64): its indexes are ours.
static_assert(std::is_same_v<saidx_t, int32_t> && std::is_same_v<sauchar_t, uint8_t>);
#endif

// Induced sorting (Nong, Zhang and Chan, "Two efficient algorithms for linear
// time suffix array construction"), over a string that ends in a unique
// smallest symbol 0. S-type suffixes are marked true in `type`.
namespace {

using Index = int32_t;

// The first slot of each symbol's bucket, or the one after its last.
void bucketEdges(const std::vector<Index> &counts, std::vector<Index> &bucket, bool ends)
{
    Index sum = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        sum += counts[k];
        bucket[k] = ends ? sum : sum - counts[k];
    }
}

inline bool isLms(const std::vector<uint8_t> &type, Index i)
{
    return i > 0 && type[i] && !type[i - 1];
}

void induce(const Index *s, Index *sa, Index n, const std::vector<Index> &counts,
            const std::vector<uint8_t> &type, std::vector<Index> &bucket)
{
    bucketEdges(counts, bucket, false);
    for (Index i = 0; i < n; ++i) {
        const Index j = sa[i] - 1;
        if (sa[i] > 0 && !type[j])
            sa[bucket[s[j]]++] = j;
    }
    bucketEdges(counts, bucket, true);
    for (Index i = n - 1; i >= 0; --i) {
        const Index j = sa[i] - 1;
        if (sa[i] > 0 && type[j])
            sa[--bucket[s[j]]] = j;
    }
}

// s[n - 1] == 0 and no other symbol is 0; every symbol is below `alphabet`.
void induceSort(const Index *s, Index *sa, Index n, Index alphabet)
{
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    std::vector<uint8_t> type(static_cast<size_t>(n), 0);
    type[size_t(n - 1)] = 1;
    for (Index i = n - 2; i >= 0; --i)
        type[size_t(i)] = s[i] < s[i + 1] || (s[i] == s[i + 1] && type[size_t(i + 1)]);

    // Sort the LMS substrings: place them at their buckets' ends and induce.
    std::vector<Index> counts(static_cast<size_t>(alphabet), 0);
    for (Index i = 0; i < n; ++i)
        ++counts[size_t(s[i])];
    std::vector<Index> bucket(static_cast<size_t>(alphabet));
    bucketEdges(counts, bucket, true);
    std::fill(sa, sa + n, -1);
    for (Index i = 1; i < n; ++i)
        if (isLms(type, i))
            sa[--bucket[s[i]]] = i;
    induce(s, sa, n, counts, type, bucket);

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
        induceSort(reduced, sa, count, names);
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
    bucketEdges(counts, bucket, true);
    for (Index i = count - 1; i >= 0; --i) {
        const Index j = sa[i];
        sa[i] = -1;
        sa[--bucket[s[j]]] = j;
    }
    induce(s, sa, n, counts, type, bucket);
}

} // namespace

namespace uz {

namespace sais {

void sortSuffixes(const uint8_t *text, int32_t n, int32_t *sa)
{
    // Induced sorting wants a unique smallest symbol at the end: bytes become
    // 1 .. 256 and the end 0, whose suffix (first in the order) is dropped.
    std::vector<Index> symbols(static_cast<size_t>(n) + 1);
    for (Index i = 0; i < n; ++i)
        symbols[size_t(i)] = Index(text[i]) + 1;
    symbols[size_t(n)] = 0;
    std::vector<Index> all(static_cast<size_t>(n) + 1);
    induceSort(symbols.data(), all.data(), n + 1, 257);
    std::copy(all.begin() + 1, all.end(), sa);
}

} // namespace sais

void sortSuffixes(const uint8_t *text, int32_t n, int32_t *sa)
{
#ifdef GROMBLE_HAVE_DIVSUFSORT
    // divsufsort() refuses a null text even when there is nothing to sort
    // (an empty view may have none), so the trivial lengths stay here.
    if (n <= 1) {
        if (n == 1)
            sa[0] = 0;
        return;
    }
    // Its arguments are fine by now: what it can still report (-2) is that
    // its buckets found no memory.
    if (divsufsort(text, sa, n) != 0)
        throw std::bad_alloc();
#else
    sais::sortSuffixes(text, n, sa);
#endif
}

std::vector<int32_t> suffixArray(QByteArrayView text)
{
    const Index n = Index(text.size());
    std::vector<int32_t> sa(static_cast<size_t>(n) + 1);
    sa[0] = n;
    sortSuffixes(reinterpret_cast<const uint8_t *>(text.data()), n, sa.data() + 1);
    return sa;
}

const char *suffixSorterName()
{
#ifdef GROMBLE_HAVE_DIVSUFSORT
    static const std::string name = std::string("libdivsufsort ") + divsufsort_version();
    return name.c_str();
#else
    return "own SA-IS";
#endif
}

} // namespace uz
