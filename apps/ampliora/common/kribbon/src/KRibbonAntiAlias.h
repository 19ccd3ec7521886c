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
    // With simd (and a processor with AVX2) 32 samples are searched at once.
    KRibbonAntiAliaser(int stride, int width, bool simd);

    // One band row: antiAliased receives each sample (channels < channels)
    // smoothed or copied from input; edges is read and set to 255 where the
    // sample was smoothed. Patterns read up to seven rows above and below and
    // seven pixels to either side of the row (the band keeps room there).
    void Row(const uint32_t* input, uint32_t* edges, uint32_t* antiAliased, int channels) const;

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
        // The offsets of the positive and of the negative cells.
        std::vector<int64_t> positive, negative;
    };
    struct Set
    {
        int target = 0;
        std::vector<Pattern> detection, filter;
    };

    // Whether the pattern matches the sample at `at` (it must fit).
    static bool Matches(const Pattern& pattern, const uint8_t* at);
    static int32_t Response(const Pattern& pattern, const uint8_t* at);
    bool Fits(const Pattern& pattern, int x) const
    {
        return x + pattern.left >= 0 && x + pattern.right < m_width;
    }
    // The filtered byte for a match of detection pattern index of a set whose
    // largest response was best, or -1 to keep the sample.
    int Decide(const Set& set, int index, int32_t best, const uint8_t* at, int x) const;
    const std::vector<Set>& Sets() const { return m_sets; }
    int Width() const { return m_width; }

private:
    // The byte of one sample: smoothed, or -1 to copy it.
    int Smooth(const uint8_t* at, int x) const;
    void RowScalar(const uint8_t* in, uint8_t* edge, uint8_t* out, int channels) const;

    int m_width;
    bool m_simd;
    std::vector<Set> m_sets;
};

// The search of KRibbonAntiAliaser::Row over 32 samples at once; the same
// bytes as the scalar search.
void KRibbonAntiAliasRowAvx2(const KRibbonAntiAliaser& aliaser, const uint8_t* in, uint8_t* edge,
                             uint8_t* out, int channels);
