// Artefact reduction: identity at amount 0, plain smoothing on flat areas,
// edges kept in place, results within the local range.
#include "filters/JpegArtifactKernel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A 7-row window of width + 6 pixels of s samples from f(column, row, sample).
struct Window
{
    int width, s;
    std::vector<std::vector<uint16_t>> rows;
    std::vector<const uint16_t*> pointers;

    Window(int w, int samples, const std::function<int(int, int, int)>& f) : width(w), s(samples)
    {
        for (int r = 0; r < 7; ++r)
        {
            std::vector<uint16_t> row(static_cast<std::size_t>((w + 6) * s));
            for (int x = 0; x < w + 6; ++x)
                for (int j = 0; j < s; ++j)
                    row[static_cast<std::size_t>(x * s + j)] = static_cast<uint16_t>(f(x - 3, r - 3, j));
            rows.push_back(std::move(row));
        }
        for (auto& r : rows)
            pointers.push_back(r.data());
    }
    int At(int x, int r, int j) const { return rows[static_cast<std::size_t>(r + 3)][static_cast<std::size_t>((x + 3) * s + j)]; }
    std::vector<uint16_t> Run(int c, double amount) const
    {
        std::vector<uint16_t> out(static_cast<std::size_t>(width * s));
        ReduceJpegArtifactsLine(pointers.data(), s, c, amount, out.data(), width);
        return out;
    }
};

int Textured(int x, int r, int j) { return ((x * 7 + r * 13 + j * 5) % 11) * 200 + 30000; } // range 2000 < 3084

TEST(ReduceJpegArtifacts, AmountZeroReturnsTheInput)
{
    const Window w(9, 4, [](int x, int r, int j) { return (x * 9973 + r * 3331 + j * 101) & 0xFFFF; });
    const std::vector<uint16_t> out = w.Run(3, 0.0);
    for (int x = 0; x < 9; ++x)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(out[static_cast<std::size_t>(x * 4 + j)], w.At(x, 0, j));
}

TEST(ReduceJpegArtifacts, FlatAreaAtFullAmountIsTheThreeByThreeSmoothing)
{
    const Window w(8, 2, Textured);
    const std::vector<uint16_t> out = w.Run(1, 1.0);
    const int k[3] = {21, 86, 21};
    for (int x = 0; x < 8; ++x)
        for (int j = 0; j < 2; ++j)
        {
            int64_t sum = 0;
            for (int r = -1; r <= 1; ++r)
                for (int c = -1; c <= 1; ++c)
                    sum += k[r + 1] * k[c + 1] * w.At(x + c, r, j);
            EXPECT_EQ(out[static_cast<std::size_t>(x * 2 + j)], sum >> 14) << x << " " << j;
        }
}

TEST(ReduceJpegArtifacts, VerticalEdgeKeepsItsColumnAndTheLocalRange)
{
    // Dark left of column 5, bright from it on, with mild blocky noise.
    const auto edge = [](int x, int r, int) { return (x < 5 ? 8000 : 50000) + ((x * 5 + r * 3) % 4) * 300; };
    const Window w(12, 1, edge);
    const std::vector<uint16_t> out = w.Run(1, 1.0);
    for (int x = 0; x < 12; ++x)
    {
        const int v = out[static_cast<std::size_t>(x)];
        if (x < 5)
            EXPECT_LT(v, 29000) << x;
        else
            EXPECT_GT(v, 29000) << x;
        int lo = 65535, hi = 0;
        for (int r = -1; r <= 1; ++r)
            for (int c = -1; c <= 1; ++c)
                lo = std::min(lo, w.At(x + c, r, 0)), hi = std::max(hi, w.At(x + c, r, 0));
        // Overshoot is held to a tenth of what lies beyond the range.
        EXPECT_GE(v, lo - (hi - lo) / 10) << x;
        EXPECT_LE(v, hi + (hi - lo) / 10) << x;
    }
    // Far from the edge on both sides the noise is smoothed, not sharpened.
    EXPECT_NEAR(out[0], 8450, 600);
    EXPECT_NEAR(out[11], 50450, 600);
}

TEST(ReduceJpegArtifacts, AlphaIsSmoothedButNotEdgeProcessed)
{
    // Colour sample with a hard edge, alpha flat: alpha equals its smoothing.
    const Window w(6, 2, [](int x, int, int j) { return j == 0 ? (x < 3 ? 0 : 65535) : 40000; });
    const std::vector<uint16_t> out = w.Run(1, 1.0);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(out[static_cast<std::size_t>(x * 2 + 1)], (int64_t(40000) * 16384) >> 14);
}

} // namespace
