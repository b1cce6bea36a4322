#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace uz {

// The suffix array of `text` in ordinary order: the start positions 0 .. size
// of all its suffixes, the empty one (at `size`) included and so first, bytes
// compared as unsigned, a suffix that is a prefix of another before it.
// Linear time (induced sorting, SA-IS); `text` must be shorter than 2^31 - 1.
std::vector<int32_t> suffixArray(QByteArrayView text);

} // namespace uz
