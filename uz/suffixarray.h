#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace uz {

// Sorts the `n` non-empty suffixes of text[0 .. n) in ordinary order into
// sa[0 .. n): their start positions, bytes compared as unsigned, a suffix
// that is a prefix of another before it. `n` must be below 2^31 - 1.
// Sorted by libdivsufsort where the build has it (GROMBLE_HAVE_DIVSUFSORT),
// else by sais::sortSuffixes. Throws std::bad_alloc when there is no memory
// for the work.
void sortSuffixes(const uint8_t *text, int32_t n, int32_t *sa);

// The suffix array of `text` in ordinary order: the start positions 0 .. size
// of all its suffixes, the empty one (at `size`) included and so first.
std::vector<int32_t> suffixArray(QByteArrayView text);

// Which sorter sortSuffixes uses, for benchmarks and test logs:
// "libdivsufsort <version>" or "own SA-IS".
const char *suffixSorterName();

namespace sais {

// The program's own induced sorting, with the contract of uz::sortSuffixes:
// what that uses in a build without libdivsufsort. Always built, so that the
// tests keep it to the same cases.
void sortSuffixes(const uint8_t *text, int32_t n, int32_t *sa);

} // namespace sais

} // namespace uz
