// Line plumbing shared by the small filters: the format a filter computes
// in, its input lines in that format, and an output line that reaches the
// destination in the destination's own format.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/PixelFormat.h"

#include <cstdint>
#include <vector>

class FilterParams;
class GfxFilterHost;
class ImageAccessor;
class String;

// A parameter of the host's filter read by name (ASCII case ignored); a
// missing parameter reads as 0 or an empty text.
int32_t ParamInt(GfxFilterHost* host, const char* name, int32_t scale = 0);
double ParamDouble(GfxFilterHost* host, const char* name, double scale = 0);
String ParamText(GfxFilterHost* host, const char* name);
int32_t ParamInt(const FilterParams& params, const char* name, int32_t scale = 0);
double ParamDouble(const FilterParams& params, const char* name, double scale = 0);
// Writes a parameter found by name (ASCII case ignored); nothing when it is missing.
void SetParamDouble(FilterParams& params, const char* name, double value);
void SetParamInt(FilterParams& params, const char* name, int32_t value);
void SetParamText(FilterParams& params, const char* name, const char* text);

// The 16-bit working form of format's colour model (ARGB with 16 bits per
// sample for layouts without a working form, such as paletted ones).
PixelFormat WorkingFormat16(const PixelFormat& format);
// format itself when it has 8- or 16-bit integer samples, else WorkingFormat16.
PixelFormat WorkingFormat8or16(const PixelFormat& format);
// Whether an RGB layout stores blue first. The colour model cannot tell for
// Little CMS words: it reports every RGB word as stored blue first, so the
// word's swap bit decides.
bool StoresBlueFirst(const PixelFormat& format);

// The rows of rect from input, edge rules applied; null when input is null
// or memory runs out.
const uint8_t* const* ReadRows(ImageAccessor* input, const IntRect& rect, const void* reader);

// One output line computed in a working format. With the working format
// equal to the destination's, the filter writes straight into the
// destination's buffer; otherwise into a scratch line that Commit converts.
class WorkLine
{
public:
    void SetFormat(const PixelFormat& work) { m_work = work; }
    const PixelFormat& GetFormat() const { return m_work; }

    // A buffer of width pixels in the working format for the segment; null
    // when memory runs out (nothing is pending then).
    uint8_t* Get(ImageAccessor* destination, int x, int y, int width, const void* writer);
    // Converts the line into the destination's buffer when needed and
    // commits it. False when the conversion could not be made (the line is
    // still committed, zeroed).
    bool Commit(ImageAccessor* destination, const void* writer);

private:
    PixelFormat m_work;
    PixelFormat m_destinationFormat;
    uint8_t* m_destinationBuffer = nullptr;
    int m_width = 0;
    bool m_convert = false;
    std::vector<uint8_t> m_scratch;
};
