// The operated source of a document image as stored pixels: the effective
// crop and orientation applied to the decoded source of its cache, read in
// the source's own pixel format. Grids of pixels are gathered with the loop
// order that walks stored rows: a turned image reads each stored row once for
// a whole band of output lines instead of pixel by pixel down the columns.
#pragma once

#include "documents/amImage.h"

#include <cstddef>
#include <cstdint>

class OperatedSource
{
public:
    explicit OperatedSource(const amImage& image);

    // A decoded source with pixels is there.
    bool IsValid() const { return m_valid; }
    // Operated size.
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    PixelFormat GetFormat() const { return m_format; }
    int GetBitsPerPixel() const { return m_bitsPerPixel; }
    // An output line is a stored column (odd quarter turns).
    bool IsTurned() const { return m_turned; }
    // Bytes of count packed pixels.
    size_t LineBytes(int count) const { return (size_t(count) * m_bitsPerPixel + 7) / 8; }
    // The stored row 0 (identifies the decoded source while it is held).
    const uint8_t* GetSourceIdentity() const;

    // Operated pixels (cols[j], rows[i]) into row i of out (rows outStride
    // bytes apart), packed in the source format. Coordinates must lie inside
    // the operated size; pixels of rows the cache cannot give are zero.
    void GatherGrid(const int* rows, int rowCount, const int* cols, int colCount, uint8_t* out,
                    size_t outStride) const;
    // Pixels [x, x + count) of line y: a grid of one row.
    void GatherLine(int x, int y, int count, uint8_t* out) const;
    // Lines [y, y + rowCount) from column x: a grid of consecutive rows.
    void GatherLines(int x, int y, int count, int rowCount, uint8_t* out, size_t outStride) const;

private:
    // Stored coordinates of operated pixel (c, y).
    int StoredX(int c, int y) const { return m_baseX + c * m_t.t2 + y * m_t.t4; }
    int StoredY(int c, int y) const { return m_baseY + c * m_t.t3 + y * m_t.t5; }
    const uint8_t* StoredRow(int y) const;
    void GatherBits(const int* rows, int rowCount, const int* cols, int colCount, uint8_t* out,
                    size_t outStride) const;

    const ImageCache* m_cache = nullptr;
    PixelFormat m_format;
    int m_bitsPerPixel = 0;
    OrientationRow m_t{};
    int m_baseX = 0, m_baseY = 0;
    int m_width = 0, m_height = 0;
    bool m_turned = false;
    bool m_valid = false;
};

// Counts the changes of what the shared caches serve (another image, another
// state, a reload), so that anything kept beside the line cache knows when
// it went stale.
uint64_t GetSourceGeneration();
void NoteSourceChanged();

// Pixel i of a line in a display format as 0xAARRGGBB: pixels of more than
// 32 bits through the 64-bit converter, others through the ARGB converter;
// 0 for formats below 8 bits per pixel, in which no line is served.
uint32_t DisplayPixelToARGB(const uint8_t* line, int i, const PixelFormat& format);
