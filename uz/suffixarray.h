#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace uz {

// Sorts the `n` non-empty suffixes of text[0 .. n) in ordinary order into
// sa[0 .. n): their start positions, bytes compared as unsigned, a suffix
// that is a prefix of another before it. `n` must be below 2^31 - 1.
void sortSuffixes(const uint8_t *text, int32_t n, int32_t *sa);

// The suffix array of `text` in ordinary order: the start positions 0 .. size
// of all its suffixes, the empty one (at `size`) included and so first.
std::vector<int32_t> suffixArray(QByteArrayView text);

} // namespace uz
