// Lines and pixels of the operated source: the lines the shared line cache
// asks for, pixel runs through it, and single pixels as ARGB.
#include "documents/amImage.h"

#include "OperatedSource.h"

#include "formats/ImageLine.h"
#include "tessary/IxaImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// A turned image serves a line from a stored column. Reading one pixel from
// each stored row for one line at a time walks memory a row apart per pixel;
// instead a band of consecutive lines is gathered at once (each stored row
// read for the whole band) and the following lines of the band are served
// from it. The line cache asks line after line, so the band is used in turn.
class TurnedBand
{
public:
    // Line y of columns [x, x + count) in the source format into out.
    void Serve(const OperatedSource& source, uint32_t state, int x, int y, int count, uint8_t* out)
    {
        const size_t lineBytes = source.LineBytes(count);
        if (!Holds(source, state, x, y, count))
        {
            const int rows =
                std::max(1, std::min<int>(kMaxLines, int(kBudget / std::max<size_t>(lineBytes, 1))));
            m_first = y - y % rows;
            m_lines = std::min(rows, source.GetHeight() - m_first);
            m_x = x;
            m_count = count;
            m_state = state;
            m_identity = source.GetSourceIdentity();
            m_generation = GetSourceGeneration();
            m_data.resize(lineBytes * size_t(m_lines));
            source.GatherLines(x, m_first, count, m_lines, m_data.data(), lineBytes);
        }
        std::memcpy(out, m_data.data() + size_t(y - m_first) * lineBytes, lineBytes);
    }

private:
    static constexpr int kMaxLines = 64;
    static constexpr size_t kBudget = 8u << 20;

    bool Holds(const OperatedSource& source, uint32_t state, int x, int y, int count) const
    {
        return m_lines > 0 && m_state == state && m_x == x && m_count == count && y >= m_first &&
               y < m_first + m_lines && m_generation == GetSourceGeneration() &&
               m_identity == source.GetSourceIdentity();
    }

    std::vector<uint8_t> m_data;
    const uint8_t* m_identity = nullptr;
    uint64_t m_generation = 0;
    uint32_t m_state = 0;
    int m_x = 0, m_count = 0, m_first = 0, m_lines = 0;
};

// Serialised with the line cache that calls FillLine.
TurnedBand g_turnedBand;

uint8_t* LineScratch(size_t bytes)
{
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    return buffer.data();
}

} // namespace

uint32_t DisplayPixelToARGB(const uint8_t* line, int i, const PixelFormat& format)
{
    const int bits = format.GetBitsPerPixel();
    if (bits < 8)
        return 0;
    const size_t bytes = size_t(bits / 8);
    const uint8_t* pixel = line + size_t(i) * bytes;
    if (bits > 32)
    {
        uint64_t raw = 0;
        std::memcpy(&raw, pixel, std::min<size_t>(bytes, 8));
        return uint32_t(ConvertPixel64(raw, format, PixelFormat(PF_ARGB32)));
    }
    uint32_t raw = 0;
    std::memcpy(&raw, pixel, bytes);
    return PixelToARGB32(raw, format);
}

void amImage::FillLine(int x, int y, int count, void* out)
{
    const int displayBits = m_displayPixelFormat.GetBitsPerPixel();
    if (displayBits <= 0 || displayBits % 8 != 0 || count <= 0 || !out)
        return;
    const OperatedSource source(*this);
    if (!source.IsValid() || x < 0 || y < 0 || int64_t(x) + count > source.GetWidth() ||
        y >= source.GetHeight())
    {
        std::memset(out, 0, size_t(count) * size_t(displayBits / 8));
        return;
    }
    const bool sameFormat = source.GetFormat() == m_displayPixelFormat;
    uint8_t* raw = sameFormat ? static_cast<uint8_t*>(out) : LineScratch(source.LineBytes(count));
    if (source.IsTurned() && source.GetBitsPerPixel() % 8 == 0)
        g_turnedBand.Serve(source, GetStateHash(), x, y, count, raw);
    else
        source.GatherLine(x, y, count, raw);
    if (!sameFormat)
        ConvertCachedLine(ImageLine(uint32_t(count), source.GetFormat(), raw), m_displayPixelFormat, out);
}

const uint8_t* amImage::GetPixels(int x, int y, int count)
{
    return ReadCachedLine(*this, x, y, count);
}

uint32_t amImage::GetPixelARGB(int x, int y, int flags)
{
    const wxSize size = GetSize();
    if (size.x <= 0 || size.y <= 0)
        return 0;
    if (flags & BF_Wrap)
    {
        x = ((x % size.x) + size.x) % size.x;
        y = ((y % size.y) + size.y) % size.y;
    }
    else
    {
        x = std::clamp(x, 0, size.x - 1);
        y = std::clamp(y, 0, size.y - 1);
    }
    const uint8_t* pixel = GetPixels(x, y, 1);
    return pixel ? DisplayPixelToARGB(pixel, 0, m_displayPixelFormat) : 0;
}
