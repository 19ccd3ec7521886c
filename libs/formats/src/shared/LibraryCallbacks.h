// The callbacks through which the image libraries' glue reaches the codec
// object: messages to FormatBase::Report, writes to FormatBase::WriteAll.
// They are called from inside C libraries, so nothing may escape them.
#pragma once

#include "formats/FormatBase.h"

#include <cstdint>

// Where a library's messages go: level -2 errors, 1 warnings.
using LibraryMessageFn = void (*)(void* context, int level, const char* text);
// Writes count bytes; false when they could not all be written.
using LibraryWriteFn = bool (*)(void* context, const void* bytes, uint64_t count);

// context is the FormatBase.
inline void ReportLibraryMessage(void* context, int level, const char* text) noexcept
{
    try
    {
        static_cast<FormatBase*>(context)->Report(level, text);
    }
    catch (...)
    {
    }
}

inline bool WriteLibraryBytes(void* context, const void* bytes, uint64_t count) noexcept
{
    try
    {
        return static_cast<FormatBase*>(context)->WriteAll(bytes, count);
    }
    catch (...)
    {
        return false;
    }
}
