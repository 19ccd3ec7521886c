// Repeatable monochrome film grain whose strength follows the brightness.
//
// The noise is a fixed table seeded by the amplitude; each output row starts
// at a place in it chosen by a generator seeded with the row number, and
// steps one entry per pixel. The grain at a pixel is therefore a function of
// its position and the strength alone: any split of the image into parts,
// and any rectangle of it, gives the same pixels.
#pragma once

#include <cstdint>
#include <vector>

class FilmGrainNoise
{
public:
    static constexpr int kTableSize = 16384;

    // The amplitude of a grain strength of 0..100: (int)((g / 100)^1.2 * 9000).
    static int Amplitude(double strength);

    // Fills the table for amplitude a: values in -a .. a - 1; all 0 for a = 0.
    void Build(int amplitude);
    // Frees the table.
    void Clear();
    bool IsEnabled() const { return m_amplitude != 0; }
    int GetAmplitude() const { return m_amplitude; }
    const std::vector<int32_t>& Table() const { return m_noise; }

    // The grain of output row y from column x over count pixels of s 16-bit
    // samples: each of the first c samples v becomes v + n * ((v >> 2) |
    // 0x4000) >> 15 (clamped), about n / 2 on black and n on white; the other
    // samples are copied. Without a table (or with amplitude 0) the line is
    // copied. src and destination may be the same buffer.
    void ApplyLine(int x, int y, int s, int c, const uint16_t* src, uint16_t* destination, int count) const;

private:
    std::vector<int32_t> m_noise;
    int m_amplitude = 0;
};
