// The streaming unsharp mask: window set-up, line pushes and the fixed-point
// sharpening of one output line.
#include "resamplers/UnsharpMaskPostProcess.h"

#include "resamplers/DitherNoise.h"

#include "gfxlib/ImageAccessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

double FiniteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// The sums of one output line in 32 bits, and the local range per sample.
struct LineScratch
{
    std::vector<int32_t> acc, lo, hi;
};

thread_local LineScratch t_scratch;

} // namespace

UnsharpMaskPostProcess::UnsharpMaskPostProcess(ImageAccessor* destination) : m_destination(destination)
{
    GetDitherTable();
}

UnsharpMaskPostProcess::~UnsharpMaskPostProcess() = default;

void UnsharpMaskPostProcess::Setup(const IntRect& rect, const PixelFormat& format)
{
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_samplesPerPixel = format.GetSamplesPerPixel();
    m_bitsPerSample = format.GetBitsPerSample();
    const bool integerSamples = !format.IsFloat() && (m_bitsPerSample == 8 || m_bitsPerSample == 16) &&
                                m_samplesPerPixel > 0 && m_bytesPerPixel == m_samplesPerPixel * m_bitsPerSample / 8;
    const double dither = std::clamp(FiniteOrZero(m_ditherAmount), 0.0, 1.0);
    m_ditherScale = integerSamples ? static_cast<int>(std::ldexp(dither, m_bitsPerSample)) : 0;
    m_height = rect.height;
    m_destX = rect.x;
    m_destY = rect.y;
    m_width = rect.width;
    m_lastRow = kNoRow;
    m_active = false;
    m_half = m_size = 0;
    m_kernel.clear();

    const double radius = std::min(FiniteOrZero(m_radius), kMaxRadius);
    const double intensity = std::min(FiniteOrZero(m_intensity), kMaxIntensity);
    if (radius < 0.01 || intensity < 0.01 || !integerSamples || rect.width < 1)
        return;
    const int e = static_cast<int>(0.99 + radius);
    // A rectangle no higher than the half size would never reach the output
    // stage; its lines pass through.
    if (m_height <= e)
        return;
    m_half = e;
    m_size = 2 * e + 1;
    const int n = m_size;

    const double f = -3.0 / (radius * radius);
    std::vector<double> g(size_t(n) * n);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            g[size_t(i) * n + j] = std::exp(f * (i - e) * (i - e)) * std::exp(f * (j - e) * (j - e));
            sum += g[size_t(i) * n + j];
        }
    // The weights truncate toward zero; what they miss of 4096 in all goes to
    // the centre, so that a flat area keeps its exact level.
    m_kernel.resize(size_t(n) * n);
    int32_t total = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const double c = (i == e && j == e) ? 1.0 + intensity : 0.0;
            total += m_kernel[size_t(i) * n + j] =
                static_cast<int32_t>(4096.0 * ((-intensity / sum) * g[size_t(i) * n + j] + c));
        }
    m_kernel[size_t(e) * n + e] += (1 << kShift) - total;

    m_paddedLineBytes = (int64_t(rect.width) + 2 * e) * m_bytesPerPixel;
    m_ringMemory.assign(size_t(n + 1) * m_paddedLineBytes, 0);
    m_window.resize(n);
    for (int i = 0; i < n; ++i)
        m_window[i] = m_ringMemory.data() + int64_t(i) * m_paddedLineBytes;
    m_output = m_ringMemory.data() + int64_t(n) * m_paddedLineBytes;
    m_active = true;
}

void UnsharpMaskPostProcess::Release()
{
    if (!m_active)
        return;
    m_ringMemory = {};
    m_window.clear();
    m_kernel.clear();
    m_output = nullptr;
    m_active = false;
}

void UnsharpMaskPostProcess::PushLine(const void* line, int width)
{
    std::rotate(m_window.begin(), m_window.begin() + 1, m_window.end());
    uint8_t* padded = m_window.back();
    const auto* src = static_cast<const uint8_t*>(line);
    const int bpp = m_bytesPerPixel;
    for (int i = 0; i < m_half; ++i)
    {
        std::memcpy(padded + int64_t(i) * bpp, src, bpp);
        std::memcpy(padded + (int64_t(m_half) + width + i) * bpp, src + int64_t(width - 1) * bpp, bpp);
    }
    std::memcpy(padded + int64_t(m_half) * bpp, src, size_t(width) * bpp);
}

void UnsharpMaskPostProcess::RepeatLastLine()
{
    std::rotate(m_window.begin(), m_window.begin() + 1, m_window.end());
    std::memcpy(m_window.back(), m_window[m_size - 2], m_paddedLineBytes);
}

template <class T> void UnsharpMaskPostProcess::Sharpen(int width, T* out) const
{
    const int n = m_size, e = m_half, s = m_samplesPerPixel;
    const int64_t count = int64_t(width) * s;
    const int32_t maxValue = (1 << m_bitsPerSample) - 1;
    LineScratch& t = t_scratch;
    t.acc.assign(count, 0);
    t.lo.assign(count, maxValue);
    t.hi.assign(count, 0);
    int32_t* acc = t.acc.data();
    for (int u = 0; u < n; ++u)
    {
        const T* line = reinterpret_cast<const T*>(m_window[u]);
        for (int k = 0; k < n; ++k)
        {
            const int32_t w = m_kernel[size_t(u) * n + k];
            if (w == 0)
                continue;
            const T* p = line + int64_t(k) * s;
            for (int64_t i = 0; i < count; ++i)
                acc[i] += w * int32_t(p[i]);
        }
    }
    // the 5 x 5 neighbourhood of the centre, cut to the window
    int32_t* lo = t.lo.data();
    int32_t* hi = t.hi.data();
    const int paddedWidth = width + 2 * e;
    for (int u = std::max(0, e - 2); u <= std::min(n - 1, e + 2); ++u)
    {
        const T* line = reinterpret_cast<const T*>(m_window[u]);
        for (int k = e - 2; k <= e + 2; ++k)
        {
            // output pixels m whose padded pixel m + k lies inside the line
            const int m0 = std::max(0, -k), m1 = std::min(width, paddedWidth - k);
            const T* p = line + int64_t(k) * s;
            for (int64_t i = int64_t(m0) * s; i < int64_t(m1) * s; ++i)
            {
                const int32_t v = p[i];
                lo[i] = v < lo[i] ? v : lo[i];
                hi[i] = v > hi[i] ? v : hi[i];
            }
        }
    }
    for (int64_t i = 0; i < count; ++i)
    {
        const int32_t v = acc[i] >> kShift;
        const int32_t lower = (3276 * lo[i]) >> kShift;
        const int32_t upper = (3276 * hi[i] + 820 * maxValue) >> kShift;
        out[i] = static_cast<T>(v < lower ? lower : (v > upper ? upper : v));
    }
}

void UnsharpMaskPostProcess::SharpenInto(int width, uint8_t* out) const
{
    if (m_bitsPerSample == 8)
        Sharpen<uint8_t>(width, out);
    else
        Sharpen<uint16_t>(width, reinterpret_cast<uint16_t*>(out));
}

void UnsharpMaskPostProcess::ProcessLine(int row, int width, const void* line)
{
    const int a = row - m_destY;
    if (!m_active || width != m_width)
    {
        WriteOutputLine(a, width, line);
        return;
    }
    const int previous = m_lastRow;
    m_lastRow = a;
    // the last row flushes the lines still held, the last input repeating below
    const int repetitions = a == m_height - 1 ? m_half + 1 : 1;
    for (int d = 0; d < repetitions; ++d)
    {
        if (d == 0)
            for (int p = previous == kNoRow ? m_half + 1 : 1; p > 0; --p)
                PushLine(line, width);
        else
            RepeatLastLine();
        if (a < m_half)
            return;
        SharpenInto(width, m_output);
        WriteOutputLine(a + d - m_half, width, m_output);
    }
}

void UnsharpMaskPostProcess::WriteOutputLine(int row, int width, const void* line)
{
    const void* data = line;
    if (m_ditherScale != 0)
    {
        m_scratch.resize(size_t(width) * m_bytesPerPixel);
        AddDitherNoise(width, m_bitsPerSample, m_samplesPerPixel, m_bytesPerPixel, line, m_scratch.data(),
                       m_ditherScale, (row + m_destY) * 139 + m_destX);
        data = m_scratch.data();
    }
    m_destination->WriteLine(m_destX, m_destY + row, width, data, this);
}
