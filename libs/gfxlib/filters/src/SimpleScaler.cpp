// SimpleScaler: nearest-neighbour scaling with test switches.
#include "filters/SimpleScaler.h"

#include "gfxlib/FilterParams.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/StopWatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

// A non-negative pseudo-random int per call, differing between processes.
int NextSeed()
{
    // Seeded from the clock once per process, then advanced atomically, so threads creating
    // filters at the same time draw different counter values. The steps below scramble the value,
    // and the last mask clears the sign bit.
    static std::atomic<uint32_t> counter{ClockSeed()};
    uint32_t z = counter.fetch_add(0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return static_cast<int>((z ^ (z >> 16)) & 0x7FFFFFFFu);
}

bool Flag(const FilterParams& p, const char* name)
{
    return p.GetInt(p.FindParam(name)) != 0;
}

// Copies pixel column(i) of source to pixel i of out;
// a fixed pixel size lets the copy be a plain move.
template <int kBytes, typename Column>
void CopyPixels(uint8_t* out, const uint8_t* source, int width, Column column)
{
    for (int i = 0; i < width; ++i)
        std::memcpy(out + int64_t(i) * kBytes, source + int64_t(column(i)) * kBytes, kBytes);
}

// Fallback for pixel sizes without a case of their own in ProcessLine, where the byte count is
// known only at run time.
template <typename Column>
void CopyPixels(uint8_t* out, const uint8_t* source, int width, Column column, int bytes)
{
    for (int i = 0; i < width; ++i)
        std::memcpy(out + int64_t(i) * bytes, source + int64_t(column(i)) * bytes, bytes);
}

} // namespace

SimpleScaler::SimpleScaler(GfxFilterHost* host, int part) : GfxFilter(host, part), m_seed(NextSeed()) {}

// Replaces the seed drawn by the constructor, so a filter from CreateSimpleScaler runs with its
// second draw. The seed feeds both the tint and the random delay.
void SimpleScaler::Init()
{
    m_seed = NextSeed();
}

void SimpleScaler::Begin()
{
    const FilterParams& p = m_host->GetParams();
    m_rects = ScalerRects::Read(p);
    m_slow = p.GetInt(p.FindParam("slow"));
    m_funky = Flag(p, "BeFunky");
    m_showThreads = Flag(p, "ShowThreads");
    m_randomDelays = Flag(p, "RandomDelays");
    m_input = m_host->GetInput(0, m_part);
    // Tested before the column table is filled, because SourceColumn divides by destWidth.
    if (!m_rects.HasScale())
    {
        Fail("The scaler has no destination size");
        return;
    }
    // CopyPixels moves whole bytes, so a format that packs several pixels into one byte cannot be
    // addressed.
    if (m_outputFormat.GetBitsPerPixel() % 8 != 0 || m_outputFormat.GetBytesPerPixel() < 1)
    {
        Fail("The scaler needs whole bytes per pixel");
        return;
    }
    // Samples are counted by the output's format, so the input must come in it.
    if (m_input && !(m_input->GetPixelFormat() == m_outputFormat))
        m_input->SetPixelFormat(m_outputFormat);
    // The column of every output pixel depends on its x alone: once per run.
    m_columns.resize(std::max(m_rect.width, 0));
    for (int i = 0; i < m_rect.width; ++i)
        m_columns[i] = SourceColumn(int64_t(m_rect.x) + i);
}

// Maps an output column to its source column. With sourceWidth 100, destWidth 200 and sourceX 10,
// column 50 maps to 50 * 100 / 200 + 10 = 35. The 64-bit x keeps callers free to pass positions
// past the end of a line.
int SimpleScaler::SourceColumn(int64_t x) const
{
    return TruncateCoordinate(x * m_rects.sourceWidth / m_rects.destWidth + m_rects.sourceX);
}

void SimpleScaler::AdjustSourceRect(IntRect& rect, int)
{
    // Read afresh from the parameters instead of from m_rects, so the answer does not depend on
    // Begin having run.
    const ScalerRects s = ScalerRects::Read(m_host->GetParams());
    if (!s.HasScale())
    {
        // Without a scale there is nothing to read, and the divisions below would have no valid
        // divisor.
        rect = IntRect(0, 0, 0, 0);
        return;
    }
    const double sw = s.sourceWidth, sh = s.sourceHeight;
    const int x0 = TruncateCoordinate(rect.x * sw / s.destWidth + s.sourceX);
    const int y0 = TruncateCoordinate(sh * rect.y / s.destHeight + s.sourceY);
    // Looks two output pixels past the right edge, the same reach ProcessLine uses for c1. With
    // sourceWidth 200, destWidth 100, sourceX 0, x 10 and width 5, x0 is 20 and x1 is 17 * 2 = 34,
    // which covers column 28 of the last pixel.
    const int x1 = TruncateCoordinate((int64_t(rect.x) + rect.width + 2) * sw / s.destWidth + s.sourceX);
    const int y1 = TruncateCoordinate((int64_t(rect.y) + rect.height + 2) * sh / s.destHeight + s.sourceY);
    // Both ends are inclusive, hence the + 1: columns 20 to 34 make a width of 15. The difference
    // is taken in 64 bits so that distant ends do not overflow.
    rect = IntRect(x0, y0, static_cast<int32_t>(int64_t(x1) - x0 + 1),
                   static_cast<int32_t>(int64_t(y1) - y0 + 1));
}

IntPoint SimpleScaler::GetOutputOffset()
{
    // The same destX and destY that ProcessLine adds when it asks for the write buffer; the two
    // must agree.
    const ScalerRects s = ScalerRects::Read(m_host->GetParams());
    return IntPoint(s.destX, s.destY);
}

// Changes one finished output pixel in place. The mask comes before the tint, so tinting can bring
// low bits back: an 8-bit 171 is masked to 160, and a seed byte of 100 then gives (160 + 100) / 2
// = 130. Sample depths other than 8 and 16 bits are left as they are.
void SimpleScaler::Decorate(uint8_t* pixel, int samples, int bits) const
{
    const int tinted = m_showThreads ? std::min(samples, 4) : 0;
    for (int k = 0; k < samples; ++k)
    {
        // Samples 0 to 3 take the seed's bytes from the lowest up, so the tint differs between
        // channels.
        const int seedByte = (static_cast<uint32_t>(m_seed) >> (8 * (k & 3))) & 0xFF;
        if (bits == 8)
        {
            uint8_t& s = pixel[k];
            if (m_funky)
                s &= 0xF0;
            if (k < tinted)
                s = static_cast<uint8_t>((s + seedByte) / 2);
        }
        else if (bits == 16)
        {
            uint16_t s;
            std::memcpy(&s, pixel + 2 * k, 2);
            if (m_funky)
                s &= 0xC000;
            // Multiplying by 257 stretches the seed byte to the 16-bit range: 255 becomes 65535.
            if (k < tinted)
                s = static_cast<uint16_t>((s + seedByte * 257) / 2);
            std::memcpy(pixel + 2 * k, &s, 2);
        }
    }
}

void SimpleScaler::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const ScalerRects& s = m_rects;
    const int row = TruncateCoordinate(s.sourceY + s.sourceHeight * y / s.destHeight);
    const int c0 = SourceColumn(x);
    const int c1 = SourceColumn(int64_t(x) + width + 2);
    const uint8_t* const* lines =
        m_input ? m_input->GetLines(IntRect(c0, row, static_cast<int32_t>(int64_t(c1) - c0 + 1), 1), this)
                : nullptr;
    uint8_t* out = destination->GetWriteBuffer(x + s.destX, y + s.destY, width, this);
    if (!lines || !out)
    {
        Fail(lines ? "Out of memory for an output line" : "The scaler has no input line");
        return;
    }

    // Columns come from the run's table inside the rectangle (the lines a
    // reader pulls outside it are computed).
    const int64_t first = int64_t(x) - m_rect.x;
    // With m_rect.x 100 and a table of 50 columns, x 110 and width 40 end exactly at 50 and use
    // the table, while x 90 gives first = -10 and is computed.
    const bool tabled = first >= 0 && first + width <= int64_t(m_columns.size());
    // Offsets into the fetched segment, which starts at column c0.
    auto column = [&](int i) { return (tabled ? m_columns[first + i] : SourceColumn(int64_t(x) + i)) - c0; };
    // Only one row was requested, and its first byte belongs to column c0, which is why column()
    // subtracts c0.
    const uint8_t* source = lines[0];
    switch (m_outputFormat.GetBytesPerPixel())
    {
    case 3:
        CopyPixels<3>(out, source, width, column);
        break;
    case 4:
        CopyPixels<4>(out, source, width, column);
        break;
    case 6:
        CopyPixels<6>(out, source, width, column);
        break;
    case 8:
        CopyPixels<8>(out, source, width, column);
        break;
    default:
        CopyPixels(out, source, width, column, m_outputFormat.GetBytesPerPixel());
        break;
    }
    // Runs on the copied output, so the input's line is not altered.
    if (m_funky || m_showThreads)
    {
        const int bpp = m_outputFormat.GetBytesPerPixel();
        for (int i = 0; i < width; ++i)
            Decorate(out + int64_t(i) * bpp, m_outputFormat.GetSamplesPerPixel(),
                     m_outputFormat.GetBitsPerSample());
    }
    if (m_slow > 0)
        SleepMs(m_slow);
    // The seed is never negative, so the remainder is 0 or 1 and the wait is 25 or 50 ms, the same
    // for every line until Init draws a new seed.
    if (m_randomDelays)
        SleepMs(25 + 25 * (m_seed % 2));
    destination->CommitWriteBuffer(this);
}

GfxFilter* CreateSimpleScaler(GfxFilterHost* host, int part)
{
    GfxFilter* filter = new SimpleScaler(host, part);
    filter->Init();
    return filter;
}
