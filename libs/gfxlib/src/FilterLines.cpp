// Working formats, input rows and converting output lines of the small filters.
#include "gfxlib/FilterLines.h"

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include "tessary/ConvertPixelRow.h"
#include "tessary/IxaImage.h"

#include <cstring>

// Gives filters access to parameters by name, picks pixel formats they can work in, and carries
// output lines from the working format to the destination. The parameter calls turn the name into
// an index with FindParam and pass that on. For output, WorkLine::Get hands out either the
// destination buffer or a scratch line, and Commit converts the scratch line if one was used, then
// commits the buffer. The WorkLine keeps the buffer, format and width between the two calls, so
// each successful Get needs its Commit before the next Get.
int32_t ParamInt(GfxFilterHost* host, const char* name, int32_t scale)
{
    return host ? ParamInt(host->GetParams(), name, scale) : 0;
}

double ParamDouble(GfxFilterHost* host, const char* name, double scale)
{
    return host ? ParamDouble(host->GetParams(), name, scale) : 0;
}

int32_t ParamInt(const FilterParams& params, const char* name, int32_t scale)
{
    // An unknown name yields index -1, which reads as 0.
    return params.GetInt(params.FindParam(name), scale);
}

double ParamDouble(const FilterParams& params, const char* name, double scale)
{
    return params.GetDouble(params.FindParam(name), scale);
}

String ParamText(GfxFilterHost* host, const char* name)
{
    if (!host)
        return String();
    const FilterParams& params = host->GetParams();
    const int index = params.FindParam(name);
    return index < 0 ? String() : params.GetText(index);
}

void SetParamDouble(FilterParams& params, const char* name, double value)
{
    params.SetDouble(params.FindParam(name), value);
}

void SetParamInt(FilterParams& params, const char* name, int32_t value)
{
    params.SetInt(params.FindParam(name), value);
}

void SetParamText(FilterParams& params, const char* name, const char* text)
{
    params.SetText(params.FindParam(name), text);
}

PixelFormat WorkingFormat16(const PixelFormat& format)
{
    const PixelFormat work = format.GetWorkingFormat(16);
    return work.IsValid() ? work : PixelFormat(PF_ARGB64);
}

PixelFormat WorkingFormat8or16(const PixelFormat& format)
{
    const int bits = format.GetBitsPerSample();
    // Integer formats of 8 or 16 bits without a palette are worked on directly; the rest go
    // through a 16-bit format.
    if ((bits == 8 || bits == 16) && !format.IsFloat() && !format.IsPaletted() && format.IsValid())
        return format;
    return WorkingFormat16(format);
}

bool StoresBlueFirst(const PixelFormat& format)
{
    return format.IsPlain() ? format.GetColorModel(true) != CM_RGBOrdered
                            : lcmsword::DoSwap(format.GetLcmsType());
}

const uint8_t* const* ReadRows(ImageAccessor* input, const IntRect& rect, const void* reader)
{
    return input ? input->GetLines(rect, reader) : nullptr;
}

uint8_t* WorkLine::Get(ImageAccessor* destination, int x, int y, int width, const void* writer)
{
    m_destinationBuffer = destination->GetWriteBuffer(x, y, width, writer);
    if (!m_destinationBuffer)
        return nullptr;
    m_destinationFormat = destination->GetPixelFormat();
    m_width = width;
    // With equal formats the filter writes straight into the destination buffer and Commit has
    // nothing to convert.
    m_convert = m_destinationFormat != m_work;
    if (!m_convert)
        return m_destinationBuffer;
    // The scratch line is reused and may still hold the previous line's pixels, so the caller has
    // to write the full width.
    m_scratch.resize(static_cast<std::size_t>(IxaImage::RowBytes(width, m_work)));
    return m_scratch.data();
}

bool WorkLine::Commit(ImageAccessor* destination, const void* writer)
{
    if (!m_destinationBuffer)
        return false;
    bool converted = true;
    if (m_convert)
    {
        converted = ConvertPixelRow(m_work, m_scratch.data(), m_destinationBuffer, m_destinationFormat,
                                    destination->GetKeepDestAlpha(), m_width, true, false);
        // The buffer is committed even when the conversion fails, so it is zeroed first rather
        // than passed on with undefined contents.
        if (!converted)
            std::memset(m_destinationBuffer, 0,
                        static_cast<std::size_t>(IxaImage::RowBytes(m_width, m_destinationFormat)));
    }
    destination->CommitWriteBuffer(writer);
    // A second Commit without a new Get then returns false.
    m_destinationBuffer = nullptr;
    return converted;
}
