// Moves pixels between two integer layouts of 8 or 16 bits per sample that
// hold the same channels in any order: each destination sample is one source
// sample, widened (v x 257) or narrowed to its high byte (v / 256). This is
// the resize jobs' fast path into and out of the 16-bit working format;
// PixelRunConverter falls back on the general row conversion where it does
// not fit.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>
#include <vector>

class SampleShuffle
{
public:
    // Plans the move from one layout to the other. Which source sample feeds
    // each destination sample is found by converting one probe pixel with
    // the general row conversion, so the two agree on the channels. False
    // (and Apply unusable) when a destination sample is not a plain source
    // sample: other colour models, alpha added, floats, palettes.
    bool Plan(const PixelFormat& from, const PixelFormat& to);
    bool IsPlanned() const { return !m_map.empty(); }
    // count pixels from src into dst.
    void Apply(const void* src, void* dst, int64_t count) const;

private:
    int m_fromBytes = 0; // per sample
    int m_toBytes = 0;
    int m_fromSlots = 0;    // samples per pixel, filler included
    std::vector<int> m_map; // for each destination sample, its source sample
    bool m_identity = false;
};

// Converts runs of pixels between two layouts, without colour profile: by a
// SampleShuffle when the layouts allow one (planned on the first run of a
// pair of formats), else by the general row conversion.
class PixelRunConverter
{
public:
    void Convert(const PixelFormat& from, const void* in, const PixelFormat& to, void* out, int64_t count,
                 bool keepDestAlpha);

private:
    SampleShuffle m_shuffle;
    PixelFormat m_from;
    PixelFormat m_to;
    bool m_planned = false;
};
