// Test helper: a destination accessor that records every line written to it,
// in order, with its bytes.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Keeps a copy of each line in the order of the WriteLine calls, so a test can check position,
// order and content afterwards. Coordinates are stored as given, with no check against the size,
// and ReadLine gives zeros whatever was written before.
class RecordingAccessor : public ImageAccessor
{
public:
    struct Line
    {
        int x, y, width;
        std::vector<uint8_t> bytes;
    };

    RecordingAccessor(int width, int height, const PixelFormat& format) : m_width(width), m_height(height)
    {
        SetPixelFormat(format);
    }
    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    void ReadLine(int, int, int width, void* destination, const void*) override
    {
        std::memset(destination, 0, size_t(width) * GetBytesPerPixel());
    }
    void WriteLine(int x, int y, int width, const void* source, const void*) override
    {
        // The bytes are copied because the caller may reuse its buffer for the next line.
        const auto* p = static_cast<const uint8_t*>(source);
        lines.push_back({x, y, width, std::vector<uint8_t>(p, p + size_t(width) * GetBytesPerPixel())});
    }

    std::vector<Line> lines;

private:
    int m_width, m_height;
};
