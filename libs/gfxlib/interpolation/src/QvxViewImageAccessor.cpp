// The 16-bit view of an accessor for the XL engine.
#include "interpolation/QvxViewImageAccessor.h"

#include "filters/DitherNoise.h"
#include "gfxlib/FilterLines.h"
#include "tessary/ConvertPixelRow.h"

#include <cstring>

QvxViewImageAccessor::QvxViewImageAccessor(ImageAccessor* inner) : m_inner(inner)
{
    m_innerFormat = inner ? inner->GetPixelFormat() : PixelFormat(PF_ARGB64);
    SetEdgeModes(kEdgeClamp, kEdgeClamp);
    SetPixelFormat(WorkingFormat16(m_innerFormat));
}

QvxViewImageAccessor::~QvxViewImageAccessor() = default;

int QvxViewImageAccessor::GetWidth()
{
    return m_inner ? m_inner->GetWidth() : 0;
}

int QvxViewImageAccessor::GetHeight()
{
    return m_inner ? m_inner->GetHeight() : 0;
}

void QvxViewImageAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    if (!m_inner || width < 1)
        return;
    const PixelFormat format = GetPixelFormat();
    if (format == m_innerFormat)
    {
        m_inner->ReadLine(x, y, width, destination, reader);
        return;
    }
    // Parts of a threaded run read at once: each thread converts in its own buffer.
    thread_local std::vector<uint8_t> buffer;
    buffer.resize(size_t(width) * size_t(m_innerFormat.GetBytesPerPixel()));
    m_inner->ReadLine(x, y, width, buffer.data(), reader);
    ConvertPixelRow(m_innerFormat, buffer.data(), destination, format, GetKeepDestAlpha(), width, true,
                    false);
}

namespace
{

// The writing thread's buffer of width pixels in format.
uint8_t* Grow(std::vector<uint8_t>& buffer, int width, const PixelFormat& format)
{
    buffer.resize(size_t(width) * size_t(format.GetBytesPerPixel()));
    return buffer.data();
}

} // namespace

bool QvxViewImageAccessor::TakesRowsInAnyOrder()
{
    return !m_postProcess && m_inner && m_inner->TakesRowsInAnyOrder();
}

void QvxViewImageAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    if (!m_inner || width < 1)
        return;
    const PixelFormat format = GetPixelFormat();
    const bool same = format == m_innerFormat;
    const bool dither = m_dither && m_ditherAmplitude != 0;
    // Without a post-process the line is made in the inner accessor's image
    // where it holds the row in place, sparing a copy.
    uint8_t* target = m_postProcess ? nullptr : m_inner->GetInPlaceRow(x, y, width, m_innerFormat);
    // Rows may come from several threads at once: each has its own buffers.
    thread_local std::vector<uint8_t> writeBuffer, ditherBuffer;
    const void* line = source;
    if (dither)
    {
        uint8_t* noisy = target && same ? target : Grow(ditherBuffer, width, format);
        AddDitherNoise(width, format.GetBitsPerSample(), format.GetSamplesPerPixel(),
                       format.GetBytesPerPixel(), line, noisy, m_ditherAmplitude, y * 139 + x);
        line = noisy;
    }
    if (!same)
    {
        uint8_t* converted = target ? target : Grow(writeBuffer, width, m_innerFormat);
        ConvertPixelRow(format, line, converted, m_innerFormat, GetKeepDestAlpha(), width, true, false);
        line = converted;
    }
    if (m_postProcess)
        m_postProcess->ProcessLine(y, width, line);
    else if (target)
    {
        if (line != target)
            std::memcpy(target, line, size_t(width) * size_t(m_innerFormat.GetBytesPerPixel()));
    }
    else
        m_inner->WriteLine(x, y, width, line, writer);
    OnLineWritten(y);
}

void QvxViewImageAccessor::OnLineWritten(int) {}
