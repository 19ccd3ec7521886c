// The blend and masked-blend filters.
#include "filters/BlendFilters.h"

#include "filters/BlendArithmetic.h"
#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/PixelFormat.h"

#include <cstring>

namespace {

// Sets every input of the filter's host to the working format.
void AskInputs(GfxFilterHost* host, int part, int count, const PixelFormat& format)
{
    // An input that is not connected is passed over here; the null is left for the line code to
    // deal with.
    for (int i = 0; i < count; ++i)
        if (ImageAccessor* input = host->GetInput(i, part))
            input->SetPixelFormat(format);
}

template <typename T> bool Aligned(const void* p)
{
    // Tested before row bytes are viewed as whole 32-bit or 64-bit pixels, since reading those
    // through a misaligned pointer is undefined.
    return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// Packed 32-bit pixel at p, however p is aligned.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

// Fixes the parameters and the working format for the run. The line buffer gets its format first
// because the inputs are then asked for that same one, which lets ProcessLine index base, blend
// and output alike.
void Tav_Blend::Begin()
{
    m_opacity = ParamInt(m_host, "Opacity");
    m_mode = ParamInt(m_host, "Blend Method");
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    AskInputs(m_host, m_part, 2, m_line.GetFormat());
}

void Tav_Blend::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const IntRect line(x, y, width, 1);
    const uint8_t* const* base = ReadRows(m_host->GetInput(0, m_part), line, this);
    // The row address is taken out before the second input is read, so nothing later depends on
    // the first call's pointer array staying as it was.
    const uint8_t* baseRow = base ? base[0] : nullptr;
    const uint8_t* const* blend = ReadRows(m_host->GetInput(1, m_part), line, this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!baseRow || !blend || !out)
    {
        Fail("Out of memory for a line of the blend");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    const int bits = format.GetBitsPerSample();
    // Samples per pixel, colour and extra together: 8 bytes per pixel at 16 bits give 8 / 2 = 4.
    const int s = format.GetBytesPerPixel() / (bits / 8);
    const int c = format.GetColorChannels();
    // Whole pixels are blended at once when the three rows are suitably aligned. m_opacity is on
    // the 0..256 scale of the 8-bit routines; the 16-bit calls multiply it by 256, so 128 becomes
    // 32768 of 65536, again one half.
    if (bits == 8 && s == 4 && Aligned<uint32_t>(baseRow) && Aligned<uint32_t>(blend[0]) && Aligned<uint32_t>(out))
        BlendLineOpacityARGB32(reinterpret_cast<const uint32_t*>(baseRow), reinterpret_cast<const uint32_t*>(blend[0]),
                               reinterpret_cast<uint32_t*>(out), width, m_mode, m_opacity);
    else if (bits == 16 && s == 4 && Aligned<uint64_t>(baseRow) && Aligned<uint64_t>(blend[0]) &&
             Aligned<uint64_t>(out))
        BlendLineOpacityARGB64(reinterpret_cast<const uint64_t*>(baseRow), reinterpret_cast<const uint64_t*>(blend[0]),
                               reinterpret_cast<uint64_t*>(out), width, m_mode, m_opacity * 256);
    // Four-sample pixels blend all four samples; the generic routines give
    // the same result for lines the packed ones cannot take unaligned.
    else if (bits == 16)
        BlendLineOpacity16(s, s == 4 ? 4 : c, false, reinterpret_cast<const uint16_t*>(baseRow),
                           reinterpret_cast<const uint16_t*>(blend[0]), reinterpret_cast<uint16_t*>(out), width, m_mode,
                           m_opacity * 256);
    else
        BlendLineOpacity8(s, s == 4 ? 4 : c, false, baseRow, blend[0], out, width, m_mode, m_opacity);
    // Reached only when the line has been filled; the failure path above returns without
    // committing.
    m_line.Commit(destination, this);
}

// The mask is the third input and is asked for the same format as the two images, so a mask pixel
// lies at the same byte offset as the pixel it weights.
void Tav_BlendWithMask::Begin()
{
    m_invert = ParamInt(m_host, "Invert Mask") != 0;
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    AskInputs(m_host, m_part, 3, m_line.GetFormat());
}

void Tav_BlendWithMask::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const IntRect line(x, y, width, 1);
    // Inverting exchanges the two images instead of changing the mask: mixing b into a by m is the
    // same blend as mixing a into b by the complement, so the loops below need no inverted case.
    const uint8_t* const* first = ReadRows(m_host->GetInput(m_invert ? 1 : 0, m_part), line, this);
    const uint8_t* a = first ? first[0] : nullptr;
    const uint8_t* const* second = ReadRows(m_host->GetInput(m_invert ? 0 : 1, m_part), line, this);
    const uint8_t* b = second ? second[0] : nullptr;
    const uint8_t* const* maskRows = ReadRows(m_host->GetInput(2, m_part), line, this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    // A missing row of either image or of the mask fails the whole line before anything is written
    // to it.
    if (!a || !b || !maskRows || !out)
    {
        Fail("Out of memory for a line of the masked blend");
        return;
    }
    const uint8_t* mask = maskRows[0];
    const PixelFormat& format = m_line.GetFormat();
    const int bits = format.GetBitsPerSample();
    // Four-sample pixels take one weight from the mask pixel's first sample. Other layouts weight
    // each colour sample by the mask sample at the same position and copy further samples from a.
    const int s = format.GetBytesPerPixel() / (bits / 8);
    if (bits == 8 && s == 4)
    {
        // The weight is the mask pixel's lowest byte (blue of 0xAARRGGBB).
        for (int i = 0; i < width; ++i)
        {
            const int m = mask[4 * i];
            // Raises 0..255 to the 0..256 weight scale without a division: 255 becomes 256, 128
            // becomes 129, and 127 and below are unchanged.
            const uint32_t mixed = BlendARGB32(Load32(a + 4 * i), Load32(b + 4 * i), m + (m >> 7));
            std::memcpy(out + 4 * i, &mixed, 4);
        }
    }
    else if (bits == 16 && s == 4)
    {
        for (int i = 0; i < width; ++i)
        {
            uint16_t m;
            // Reads the lowest 16-bit sample of the 8-byte mask pixel, copied bytewise because
            // these rows may be unaligned.
            std::memcpy(&m, mask + 8 * i, 2);
            // The same widening at 16 bits: 65535 becomes 65536, while values below 32768 stay as
            // they are.
            const uint64_t mixed = BlendARGB64(Load64(a + 8 * i), Load64(b + 8 * i), m + (m >> 15));
            std::memcpy(out + 8 * i, &mixed, 8);
        }
    }
    else if (bits == 16)
        BlendLineChannelMask16(s, format.GetColorChannels(), false, reinterpret_cast<const uint16_t*>(a),
                               reinterpret_cast<const uint16_t*>(b), reinterpret_cast<uint16_t*>(out), width,
                               kBlendNormal, reinterpret_cast<const uint16_t*>(mask));
    else
        BlendLineChannelMask8(s, format.GetColorChannels(), false, a, b, out, width, kBlendNormal, mask);
    m_line.Commit(destination, this);
}

GfxFilter* CreateTav_Blend(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_Blend>(host, part);
}

GfxFilter* CreateTav_BlendWithMask(GfxFilterHost* host, int part)
{
    return CreateInitialised<Tav_BlendWithMask>(host, part);
}
