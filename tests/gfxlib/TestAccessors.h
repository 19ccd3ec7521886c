// Accessors for the engine tests: a pattern image computed pixel by pixel
// that counts and checks the primitive reads, and a recording destination.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace gfxtest
{

// The 32-bit pixel of the pattern at (x, y); neighbours always differ.
inline uint32_t PatternPixel(int x, int y)
{
    return 0x01000000u * static_cast<uint32_t>(y & 0x7F) ^ static_cast<uint32_t>(x) * 2654435761u ^
           static_cast<uint32_t>(y) * 40503u;
}

// A width x height image in format 22 whose pixels are PatternPixel. Every
// ReadLine is counted; one that leaves the image is counted as a violation
// (and not served), since the primitive only ever sees segments inside.
class PatternAccessor : public ImageAccessor
{
public:
    PatternAccessor(int width, int height) : m_width(width), m_height(height) {}

    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }

    void ReadLine(int x, int y, int width, void* destination, const void*) override
    {
        ++readCalls;
        if (x < 0 || y < 0 || width < 0 || int64_t(x) + width > m_width || y >= m_height)
        {
            ++violations;
            return;
        }
        pixelsRead += width;
        rowsRead.push_back(y);
        auto* out = static_cast<uint32_t*>(destination);
        for (int i = 0; i < width; ++i)
            out[i] = PatternPixel(x + i, y);
    }

    void WriteLine(int x, int y, int width, const void* source, const void*) override
    {
        writes.push_back({x, y, width,
                          std::vector<uint32_t>(static_cast<const uint32_t*>(source),
                                                static_cast<const uint32_t*>(source) + width)});
    }

    void ResetCounts()
    {
        readCalls = 0;
        pixelsRead = 0;
        rowsRead.clear();
    }

    struct Write
    {
        int x, y, width;
        std::vector<uint32_t> pixels;
    };

    int readCalls = 0;
    int64_t pixelsRead = 0;
    int violations = 0;
    std::vector<int> rowsRead;
    std::vector<Write> writes;

private:
    int m_width;
    int m_height;
};

} // namespace gfxtest
