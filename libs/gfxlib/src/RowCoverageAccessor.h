// Stands in front of the destination of a run on the calling thread and
// counts the pixels committed to each row of the rectangle, so that a filter
// that leaves rows unwritten fails the run instead of passing on a gap.
// Everything else goes straight to the destination.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <vector>

class RowCoverageAccessor : public ImageAccessor
{
public:
    // Counts writes into rect of target (not owned), whose pixel format and
    // edge rules it starts with.
    RowCoverageAccessor(ImageAccessor* target, const IntRect& rect);

    int GetWidth() override { return m_target->GetWidth(); }
    int GetHeight() override { return m_target->GetHeight(); }
    void BeginRead(const IntRect& rect, const void* reader) override { m_target->BeginRead(rect, reader); }
    void EndRead(const void* reader) override { m_target->EndRead(reader); }
    uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer) override;
    void CommitWriteBuffer(const void* writer) override;
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;
    int HasNativeFormat(const PixelFormat& format) override { return m_target->HasNativeFormat(format); }
    const uint8_t* const* GetLines(const IntRect& rect, const void* reader) override;

    // Every row of the rectangle received at least its width in pixels.
    bool IsComplete() const;

private:
    // The destination works in the format the filter gave this accessor.
    void PassFormat();
    void Count(int x, int y, int width);

    ImageAccessor* m_target;
    IntRect m_rect;
    std::vector<int64_t> m_rowPixels;
    int m_pendingX = 0;
    int m_pendingY = 0;
    int m_pendingWidth = 0;
};
