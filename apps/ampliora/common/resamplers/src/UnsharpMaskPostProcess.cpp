// The streaming unsharp mask: window set-up, line pushes and the fixed-point
// sharpening of one output line.
#include "resamplers/UnsharpMaskPostProcess.h"

#include "RowPasses.h"
#include "resamplers/WorkerGroup.h"

#include "filters/DitherNoise.h"
#include "gfxlib/ImageAccessor.h"
#include "tessary/SimdSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

double FiniteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// The sums and local ranges of one output line, and a sharpened line before
// its dither, per thread.
thread_local std::vector<int32_t> t_scratch;
thread_local std::vector<uint8_t> t_line;

// Output pixels per batch when workers share the sharpening.
constexpr int64_t kBatchPixels = int64_t(1) << 19;

} // namespace

UnsharpMaskPostProcess::UnsharpMaskPostProcess(ImageAccessor* destination) : m_destination(destination)
{
    GetDitherTable();
}

UnsharpMaskPostProcess::~UnsharpMaskPostProcess() = default;

void UnsharpMaskPostProcess::Setup(const IntRect& rect, const PixelFormat& format)
{
    m_format = format;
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
    m_active = false;
    m_half = m_size = 0;
    m_gaussian.clear();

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

    // The Gaussian exp(-3 (i - e)^2 / r^2) in 14 bits; what the rounded
    // weights miss of 16384 goes to the centre, so that a flat area keeps its
    // exact level.
    const double f = -3.0 / (radius * radius);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(f * (i - e) * (i - e));
    m_gaussian.resize(n);
    int32_t total = 0;
    for (int i = 0; i < n; ++i)
        total += m_gaussian[i] = static_cast<int32_t>(std::lround(16384.0 * std::exp(f * (i - e) * (i - e)) / sum));
    m_gaussian[e] += 16384 - total;
    m_amount = static_cast<int32_t>(std::lround(4096.0 * intensity));

    m_sharpenLine = SelectUnsharpLine(m_bitsPerSample, SimdEnabled());
    m_paddedLineBytes = (int64_t(rect.width) + 2 * e) * m_bytesPerPixel;
    m_batchRows = m_workers ? int(std::clamp<int64_t>(kBatchPixels / rect.width, 8, 128)) : 1;
    m_ringLines = m_batchRows + 2 * e + 1;
    m_ring.assign(size_t(m_ringLines) * m_paddedLineBytes, 0);
    // the last row completes up to a batch and the half size at once
    m_outputLines.resize(size_t(m_batchRows + e) * rect.width * m_bytesPerPixel);
    m_nextOutput = 0;
    m_active = true;
}

void UnsharpMaskPostProcess::Release()
{
    if (!m_active)
        return;
    m_ring = {};
    m_outputLines = {};
    m_gaussian.clear();
    m_active = false;
}

void UnsharpMaskPostProcess::StoreLine(int row, const void* line)
{
    uint8_t* padded = m_ring.data() + int64_t(row % m_ringLines) * m_paddedLineBytes;
    const auto* src = static_cast<const uint8_t*>(line);
    const int bpp = m_bytesPerPixel;
    for (int i = 0; i < m_half; ++i)
    {
        std::memcpy(padded + int64_t(i) * bpp, src, bpp);
        std::memcpy(padded + (int64_t(m_half) + m_width + i) * bpp, src + int64_t(m_width - 1) * bpp, bpp);
    }
    std::memcpy(padded + int64_t(m_half) * bpp, src, size_t(m_width) * bpp);
}

void UnsharpMaskPostProcess::EmitRows(int first, int last)
{
    const int64_t lineBytes = int64_t(m_width) * m_bytesPerPixel;
    // Rows of a destination in memory are sharpened (and dithered) straight
    // into it by the workers; other destinations get them one by one below.
    auto inPlace = [&](int row) { return m_destination->GetInPlaceRow(m_destX, m_destY + row, m_width, m_format); };
    const bool direct = inPlace(first) && inPlace(last);
    auto sharpen = [&](int64_t i) {
        const int row = first + static_cast<int>(i);
        const void* window[2 * static_cast<int>(kMaxRadius + 1) + 1];
        for (int u = 0; u < m_size; ++u)
        {
            const int input = std::clamp(row - m_half + u, 0, m_height - 1);
            window[u] = m_ring.data() + int64_t(input % m_ringLines) * m_paddedLineBytes;
        }
        t_scratch.resize(size_t(3) * (m_width + 2 * m_half + m_width) * m_samplesPerPixel);
        uint8_t* out = direct ? inPlace(row) : m_outputLines.data() + i * lineBytes;
        uint8_t* sharpened = out;
        if (direct && m_ditherScale != 0)
        {
            t_line.resize(size_t(lineBytes));
            sharpened = t_line.data();
        }
        m_sharpenLine(window, m_half, m_gaussian.data(), m_amount, m_width, m_samplesPerPixel, t_scratch.data(),
                      sharpened);
        if (sharpened != out)
            AddDitherNoise(m_width, m_bitsPerSample, m_samplesPerPixel, m_bytesPerPixel, sharpened, out, m_ditherScale,
                           DitherSeed(row));
    };
    const int count = last - first + 1;
    if (m_workers && count > 1)
        m_workers->ForEach(count, sharpen);
    else
        for (int i = 0; i < count; ++i)
            sharpen(i);
    if (!direct)
        for (int i = 0; i < count; ++i)
            WriteOutputLine(first + i, m_width, m_outputLines.data() + i * lineBytes);
}

int UnsharpMaskPostProcess::DitherSeed(int row) const
{
    return (row + m_destY) * 139 + m_destX;
}

void UnsharpMaskPostProcess::ProcessLine(int row, int width, const void* line)
{
    const int a = row - m_destY;
    if (!m_active || width != m_width || a < 0 || a >= m_height)
    {
        WriteOutputLine(a, width, line);
        return;
    }
    StoreLine(a, line);
    // the last row completes every window still open
    const bool last = a == m_height - 1;
    const int ready = last ? a : a - m_half;
    if (ready < m_nextOutput || (!last && ready - m_nextOutput + 1 < m_batchRows))
        return;
    EmitRows(m_nextOutput, ready);
    m_nextOutput = ready + 1;
}

void UnsharpMaskPostProcess::ProcessLines(int row, int count, int width, const void* const* lines)
{
    const int a = row - m_destY;
    if (!m_active || !m_workers || width != m_width || a < 0 || a + count > m_height)
    {
        for (int i = 0; i < count; ++i)
            ProcessLine(row + i, width, lines[i]);
        return;
    }
    for (int i = 0; i < count;)
    {
        // Rows stored from here must not take the slot of a row that output
        // rows still to come read, and what they make ready must fit the
        // output lines (a batch, or a batch and the half size at the end).
        const int first = a + i;
        const int n = std::min(count - i, m_nextOutput - m_half + m_ringLines - 1 - first);
        m_workers->ForEach(n, [&](int64_t k) { StoreLine(first + int(k), lines[i + k]); });
        const int stored = first + n - 1;
        const bool last = stored == m_height - 1;
        const int ready = last ? stored : stored - m_half;
        if (ready >= m_nextOutput && (last || ready - m_nextOutput + 1 >= m_batchRows))
        {
            EmitRows(m_nextOutput, ready);
            m_nextOutput = ready + 1;
        }
        i += n;
    }
}

void UnsharpMaskPostProcess::WriteOutputLine(int row, int width, const void* line)
{
    const void* data = line;
    if (m_ditherScale != 0)
    {
        m_scratch.resize(size_t(width) * m_bytesPerPixel);
        AddDitherNoise(width, m_bitsPerSample, m_samplesPerPixel, m_bytesPerPixel, line, m_scratch.data(),
                       m_ditherScale, DitherSeed(row));
        data = m_scratch.data();
    }
    m_destination->WriteLine(m_destX, m_destY + row, width, data, this);
}
