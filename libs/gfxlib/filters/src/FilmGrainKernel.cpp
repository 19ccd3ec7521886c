// Film grain noise table and the per-line grain.
#include "filters/FilmGrainKernel.h"

#include "tessary/RandomGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Makes repeatable film grain from a strength in percent. Amplitude converts the strength, Build
// fills a table with random values in that range, and ApplyLine adds them to the colour samples.
// Each row starts at a table position drawn from its y, so the grain of a pixel does not depend on
// how a row is split into calls. Without a table or with amplitude 0, ApplyLine just copies.
int FilmGrainNoise::Amplitude(double strength)
{
    const double g = std::clamp(strength / 100, 0.0, 1.0);
    // The power holds back low strengths: 50 percent gives 0.435 * 9000, truncated to 3917.
    return std::min(static_cast<int>(std::pow(g, 1.2) * 9000), 9000);
}

void FilmGrainNoise::Build(int amplitude)
{
    m_amplitude = std::clamp(amplitude, 0, 9000);
    m_noise.assign(kTableSize, 0);
    if (m_amplitude == 0)
        return;
    // The seed is the amplitude offset by a constant (a signed 32-bit value),
    // so each strength has its own repeatable table.
    RandomGen random(m_amplitude - 1073644850);
    for (int32_t& n : m_noise)
        n = random.NextBetween(-m_amplitude, m_amplitude);
}

void FilmGrainNoise::Clear()
{
    m_noise.clear();
    m_noise.shrink_to_fit();
    m_amplitude = 0;
}

void FilmGrainNoise::ApplyLine(int x, int y, int s, int c, const uint16_t* src, uint16_t* destination,
                               int count) const
{
    if (count <= 0 || s <= 0)
        return;
    const int64_t n = int64_t(count) * s;
    if (!IsEnabled() || m_noise.size() != kTableSize)
    {
        if (destination != src)
            std::memmove(destination, src, sizeof(uint16_t) * static_cast<std::size_t>(n));
        return;
    }
    c = std::clamp(c, 0, s);
    RandomGen rowStart(y);
    const int64_t g = rowStart.NextBelow(kTableSize);
    // The second modulo keeps the index from going negative for x below zero: x = -5 with g = 2
    // gives kTableSize - 3.
    int index = static_cast<int>(((int64_t(x) + g) % kTableSize + kTableSize) % kTableSize);
    for (int i = 0; i < count; ++i)
    {
        const int64_t noise = m_noise[static_cast<std::size_t>(index)];
        index = (index + 1) & (kTableSize - 1);
        const uint16_t* p = src + int64_t(i) * s;
        uint16_t* q = destination + int64_t(i) * s;
        for (int j = 0; j < c; ++j)
        {
            // The grain gets stronger with brightness. For noise 1000 a black sample gets 1000 *
            // 16384 >> 15 = 500, and a full-scale one 999 before clamping.
            const int64_t v = p[j];
            // C++20 shifts of negative values are arithmetic (floor division).
            q[j] = static_cast<uint16_t>(std::clamp<int64_t>(v + ((noise * ((v >> 2) | 0x4000)) >> 15), 0, 65535));
        }
        for (int j = c; j < s; ++j)
            q[j] = p[j];
    }
}
