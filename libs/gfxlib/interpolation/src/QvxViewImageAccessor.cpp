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

void QvxViewImageAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    if (!m_inner || width < 1)
        return;
    const PixelFormat format = GetPixelFormat();
    const void* line = source;
    if (m_dither && m_ditherAmplitude != 0)
    {
        m_ditherBuffer.resize(size_t(width) * size_t(format.GetBytesPerPixel()));
        AddDitherNoise(width, format.GetBitsPerSample(), format.GetSamplesPerPixel(),
                       format.GetBytesPerPixel(), line, m_ditherBuffer.data(), m_ditherAmplitude,
                       y * 139 + x);
        line = m_ditherBuffer.data();
    }
    if (!(format == m_innerFormat))
    {
        m_writeBuffer.resize(size_t(width) * size_t(m_innerFormat.GetBytesPerPixel()));
        ConvertPixelRow(format, line, m_writeBuffer.data(), m_innerFormat, GetKeepDestAlpha(), width, true,
                        false);
        line = m_writeBuffer.data();
    }
    if (m_postProcess)
        m_postProcess->ProcessLine(y, width, line);
    else
        m_inner->WriteLine(x, y, width, line, writer);
    OnLineWritten(y);
}

void QvxViewImageAccessor::OnLineWritten(int) {}
