#pragma once

#include <windows.h>

namespace platform {

// The byte that Gromble's own locks take: far beyond the end of any file.
// Windows enforces byte range locks on every reader, so a lock inside a
// file would fail the reads of whoever else reads it; locking past the end
// is allowed and touches nothing anybody reads.
inline OVERLAPPED pastTheEnd()
{
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = 0x7FFFFFFF;
    return at;
}

} // namespace platform
