// Stitching an output line of the AI enlargement from its tiles: plain
// copies inside the tiles, a horizontal cross-fade (a ramp of weights rising
// across the overlap towards the right-hand tile) in the overlaps of
// neighbouring columns, and a vertical cross-fade in the overlaps of
// neighbouring rows, in which the upper tile fades out.
#pragma once

#include "korvel/ExternalTileGrid.h"

#include "tessary/PixelFormat.h"

#include <cstdint>
#include <vector>

class IxaImage;

class ExternalTileStitcher
{
public:
    // Tiles in format, 8 or 16 bits per sample. The ramps rise from 0 at the
    // first overlap column to full weight at the last.
    void Setup(const ExternalTileGrid& grid, const PixelFormat& format);

    // Writes output pixels x .. x + width - 1 of line y into destination.
    // upper holds the tiles of columns first, first + 1, ... of the line's
    // row; with a vertical blend lower holds those of the next row, else it
    // is null. The pixels must lie inside the tiles (the grid's TilesOf).
    void StitchLine(int x, int y, int width, int first, const IxaImage* const* upper,
                    const IxaImage* const* lower, uint8_t* destination);

    const std::vector<uint8_t>& GetRamp8() const { return m_ramp8; }
    const std::vector<uint16_t>& GetRamp16() const { return m_ramp16; }

private:
    // The line of one tile row, x .. x + width - 1, from that row's tiles.
    void StitchRow(int x, int width, int tileLine, int first, const IxaImage* const* tiles,
                   uint8_t* destination);

    ExternalTileGrid m_grid;
    int m_bytesPerPixel = 0;
    int m_bytesPerSample = 1;
    int m_samples = 1;
    std::vector<uint8_t> m_ramp8;
    std::vector<uint16_t> m_ramp16;
    std::vector<uint8_t> m_upperLine;
    std::vector<uint8_t> m_lowerLine;
};
