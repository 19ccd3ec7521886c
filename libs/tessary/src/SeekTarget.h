// The clamped target of a seek on a stream of known length.
#pragma once

#include "tessary/IxaFile.h"

#include <algorithm>
#include <cstdint>

// The position a seek reaches: the origin given by whence plus offset, clamped
// to 0 ... size (an offset that would overflow clamps to the nearer end).
// An unknown whence gives otherwise.
inline int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, int whence, int64_t otherwise)
{
    int64_t origin;
    switch (whence)
    {
    case IxaFile::kFromStart:
        origin = 0;
        break;
    case IxaFile::kFromCurrent:
        origin = position;
        break;
    case IxaFile::kFromEnd:
        origin = size;
        break;
    default:
        return otherwise;
    }
    int64_t target;
    if (__builtin_add_overflow(origin, offset, &target))
        target = offset > 0 ? size : 0;
    return std::clamp<int64_t>(target, 0, size);
}
