// Reading and writing engine lines through the accessors.
#include "MyParams.h"

#include "common/Filter.h"
#include "gfxlib/ImageAccessor.h"
#include "resamplers/UnsharpMaskPostProcess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Carries pixel rows between the engine and the image accessors, packing sample j of a pixel into
// byte j of a 32-bit word and unpacking it again on the way out. SetSourceRegion must come before
// the first read, as it sizes the source line and sets the offset that turns region rows into
// image rows. Reads and writes each reuse one line buffer, so two calls of the same kind must not
// overlap. Both report an abort only after their row is handled.
MyParams::MyParams(ImageAccessor* source, const FloatRect& sourceArea, ImageAccessor* destination,
                   const IntRect& destArea, UnsharpMaskPostProcess* postProcess, amResizeJob* job,
                   KRibbonProgress& progressRecord)
    : KRibbonParams(progressRecord), m_source(source), m_destination(destination), m_postProcess(postProcess),
      m_job(job)
{
    sourceRect = sourceArea;
    destRect = destArea;
    const PixelFormat format = source->GetPixelFormat();
    channels = format.GetSamplesPerPixel();
    m_sourceBits = format.GetBitsPerSample();
    m_destBits = destination->GetPixelFormat().GetBitsPerSample();
    m_lastSourceRow = int(std::floor(sourceArea.y + sourceArea.height));
}

void MyParams::SetSourceRegion(int x, int y, int width, int)
{
    m_regionX = x;
    m_regionY = y;
    m_regionWidth = width;
    // The height is not needed: rows are clamped on each read instead.
    m_sourceLine.resize(size_t(width) * size_t(channels) * size_t(m_sourceBits / 8));
}

bool MyParams::ReadSourceLine(int y, uint32_t* destination)
{
    // With a region starting at row -32, rows 0 to 32 of the region all read image row 0. Columns
    // are not clamped here.
    const int row = std::min(m_lastSourceRow, std::max(y + m_regionY, 0));
    m_source->ReadLineWrapped(m_regionX, row, m_regionWidth, m_sourceLine.data(), this);
    const int s = channels;
    if (m_sourceBits == 16)
    {
        const auto* in = reinterpret_cast<const uint16_t*>(m_sourceLine.data());
        for (int x = 0; x < m_regionWidth; ++x)
        {
            // Bytes without a channel stay 0: samples 10, 20, 30 give 0x1E140A.
            uint32_t pixel = 0;
            for (int j = 0; j < s; ++j)
                pixel |= uint32_t(in[size_t(x) * s + j] >> 8) << (8 * j);
            destination[x] = pixel;
        }
    }
    else
    {
        const uint8_t* in = m_sourceLine.data();
        for (int x = 0; x < m_regionWidth; ++x)
        {
            uint32_t pixel = 0;
            for (int j = 0; j < s; ++j)
                pixel |= uint32_t(in[size_t(x) * s + j]) << (8 * j);
            destination[x] = pixel;
        }
    }
    return !IsAborted();
}

bool MyParams::WriteLine(int y, const uint32_t* source)
{
    // Counts the rows before this one, so row 50 of 200 reports 0.25 and the last row stays below
    // 1.
    progress.linesDone = float(y) / float(destRect.height);
    const int s = channels, width = destRect.width;
    if (m_destBits == 16)
    {
        m_destLine.resize(size_t(width) * s * 2);
        auto* out = reinterpret_cast<uint16_t*>(m_destLine.data());
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < s; ++j)
                out[size_t(x) * s + j] = uint16_t(((source[x] >> (8 * j)) & 0xFF) * 257);
    }
    else
    {
        m_destLine.resize(size_t(width) * s);
        uint8_t* out = m_destLine.data();
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < s; ++j)
                out[size_t(x) * s + j] = uint8_t(source[x] >> (8 * j));
    }
    m_postProcess->ProcessLine(destRect.y + y, width, m_destLine.data());
    return !IsAborted();
}

bool MyParams::IsAborted()
{
    // Without a job the run cannot be aborted.
    return m_job && m_job->IsAborted();
}
