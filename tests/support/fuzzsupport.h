#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What the fuzz targets share.
namespace fuzzsupport {

// A target's rule that must hold: broken, the run ends as a crash does, and
// the fuzzer keeps the input.
inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

// The fuzzer's input.
inline QByteArrayView bytes(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzzsupport
