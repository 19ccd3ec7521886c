// Where a decoder's data begins in its stream: recorded at the first header
// read and sought back to at every later one, so that reading the header
// again (header-only read, then open) starts from the same byte.
#pragma once

#include "tessary/IxaFile.h"

#include <cstdint>

// start is -1 before the first call. False when the stream cannot tell or
// reach the position.
inline bool RewindToStart(IxaFile& file, int64_t& start)
{
    if (start < 0)
    {
        start = file.Tell();
        return start >= 0;
    }
    return file.SeekExact(start, IxaFile::kFromStart);
}
