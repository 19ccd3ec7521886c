// The stair-step anti-aliasing pass: where the edge strength is above 16, the
// pattern sets are searched from the longest stair down; a clean match
// replaces the byte by the matching filter's three-tap mean and marks the
// edge as strongest.
#pragma once

#include <cstdint>
#include <vector>

class KRibbonAntiAliaser
{
public:
    // For band rows of stride pixels, of which width are columns of the band.
    KRibbonAntiAliaser(int stride, int width);

    // One band row: antiAliased receives each sample (channels < channels)
    // smoothed or copied from input; edges is read and set to 255 where the
    // sample was smoothed. Patterns read up to seven rows above and below.
    void Row(const uint32_t* input, uint32_t* edges, uint32_t* antiAliased, int channels) const;

private:
    struct Cell
    {
        int64_t offset; // bytes from the sample under the anchor
        int32_t weight;
    };
    // A pattern placed on column x fits when x + left >= 0 and x + right < width.
    struct Pattern
    {
        int left = 0, right = 0;
        // The weighted cells (the stair's notch first, then its neighbours),
        // then the cells of weight 0, which count only for the level statistics.
        std::vector<Cell> cells;
        int weighted = 0;
    };
    struct Set
    {
        int target = 0;
        std::vector<Pattern> detection, filter;
    };

    static bool Matches(const Pattern& pattern, const uint8_t* at);
    static int32_t Response(const Pattern& pattern, const uint8_t* at);
    // The byte of one sample: smoothed, or -1 to copy it.
    int Smooth(const uint8_t* at, int x) const;

    int m_width;
    std::vector<Set> m_sets;
};
