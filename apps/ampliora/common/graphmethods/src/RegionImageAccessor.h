// A view of a destination accessor moved by an offset and limited to a
// region: pixel (x, y) of the view is pixel (x - xOffset, y - yOffset) of the
// target, and the view is width x height pixels. A method that renders in
// the coordinates of a larger whole writes through it. Writes outside the
// target are dropped; reads are clamped to it.
#pragma once

#include "gfxlib/ImageAccessor.h"

class RegionImageAccessor : public ImageAccessor
{
public:
    RegionImageAccessor(ImageAccessor* target, int xOffset, int yOffset, int width, int height);

    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // The part of the segment that falls inside the target, in the view's
    // pixel format (the target is told it, as the engine tells its
    // destination).
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;
    int HasNativeFormat(const PixelFormat& format) override;

private:
    ImageAccessor* m_target;
    int m_xOffset, m_yOffset, m_width, m_height;
};
