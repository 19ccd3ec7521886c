// The moved and limited view of a destination.
#include "RegionImageAccessor.h"

#include <algorithm>
#include <cstdint>

// Shifts each read and write by the offset and passes it on to the target, which is not owned,
// must not be null and must outlive the view. The view starts with the target's pixel format and
// sets its own current format on the target before every transfer. Width and height are only
// reported to callers; the clipping goes by the target's size.
RegionImageAccessor::RegionImageAccessor(ImageAccessor* target, int xOffset, int yOffset, int width,
                                         int height)
    : m_target(target), m_xOffset(xOffset), m_yOffset(yOffset), m_width(width), m_height(height)
{
    SetPixelFormat(target->GetPixelFormat());
}

void RegionImageAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    // The inner max keeps the upper bound from falling below 0 for an empty target, which
    // std::clamp does not allow.
    const int row = std::clamp(y - m_yOffset, 0, std::max(m_target->GetHeight() - 1, 0));
    m_target->SetPixelFormat(GetPixelFormat());
    m_target->ReadLineWrapped(x - m_xOffset, row, width, destination, reader);
}

void RegionImageAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    const int row = y - m_yOffset;
    // The sums use 64 bits so that they cannot overflow. With offset 2000, x 1990 and width 30 on
    // a target 1000 wide, from is 0, to is 20 and skip is 10.
    const int64_t from = std::max<int64_t>(int64_t(x) - m_xOffset, 0);
    const int64_t to = std::min<int64_t>(int64_t(x) - m_xOffset + width, m_target->GetWidth());
    if (row < 0 || row >= m_target->GetHeight() || to <= from)
        return;
    // The source bytes are in the view's format, so the target must know it before the line
    // arrives.
    m_target->SetPixelFormat(GetPixelFormat());
    m_target->SetKeepDestAlpha(GetKeepDestAlpha());
    const int64_t skip = from - (int64_t(x) - m_xOffset);
    m_target->WriteLine(int(from), row, int(to - from),
                        static_cast<const uint8_t*>(source) + skip * GetBytesPerPixel(), writer);
}

int RegionImageAccessor::HasNativeFormat(const PixelFormat& format)
{
    return m_target->HasNativeFormat(format);
}
