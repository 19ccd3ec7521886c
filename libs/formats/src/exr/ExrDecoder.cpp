// OpenEXR images through the library's RGBA interface.
#include "exr/ExrDecoder.h"
#include "shared/CodecTexts.h"

#include "exr/ExrIStream.h"
#include "exr/HalfFloat.h"

#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"

#include <ImfThreading.h>

#include <cstring>
#include <exception>
#include <string>

namespace
{

// Decodes OpenEXR images one row at a time into 32-bit float R, G, B, A. ReadHeader wraps the file
// in a stream, opens the library's input over it and takes the size from the data window.
// ReadLineRaw then reads a row of half floats into a scratch buffer and widens it into the
// caller's line. Exceptions from the library are caught in both and become reports.
constexpr uint8_t kMagic[4] = {0x76, 0x2F, 0x31, 0x01};
constexpr uint32_t kRgbaFloat = 0x44009C;

// The library's message without the quoted file name it puts in (the report
// names the file already).
std::string LibraryText(const std::exception& e, const IxaFile* file)
{
    std::string text = e.what();
    const std::string quoted = std::string(" \"") + file->GetName().c_str() + "\"";
    // The search resumes at the same place because erasing pulls the following text there. The
    // pattern includes the space before the quote, so 'file "a.exr" is bad' becomes 'file is bad'.
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at))
        text.erase(at, quoted.size());
    return text;
}

} // namespace

ExrDecoder::ExrDecoder() = default;
ExrDecoder::~ExrDecoder() = default;

bool ExrDecoder::ReadHeader(int mode)
{
    if (!m_file)
        return false;
    if (mode == kCheckSignature)
    {
        uint8_t magic[4];
        if (m_file->Read(magic, 4) < 4)
            return Report(kFormatLevelError, kTextFileTruncated);
        return std::memcmp(magic, kMagic, 4) == 0;
    }
    // Drops what an earlier header read left behind; m_row above all, since a new input has no
    // frame buffer set yet.
    OnClose(false);
    try
    {
        m_stream = std::make_unique<ExrIStream>(m_file);
        m_input = std::make_unique<Imf::RgbaInputFile>(*m_stream, Imf::globalThreadCount());
        const Imath::Box2i& window = m_input->dataWindow();
        // Window bounds are inclusive: 0 to 99 is 100 pixels. The sum is done in 64 bits because
        // the difference of two ints may not fit in an int.
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX)
        {
            OnClose(false);
            return Report(kFormatLevelError, "Invalid data window");
        }
        m_minX = window.min.x;
        m_minY = window.min.y;
        return SetImageSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                            PixelFormat::FromLcmsType(kRgbaFloat));
    }
    catch (const std::exception& e)
    {
        OnClose(false);
        return Report(kFormatLevelError, LibraryText(e, m_file).c_str());
    }
}

bool ExrDecoder::ReadLineRaw(uint32_t index, ImageLine& line)
{
    if (!m_input || !m_info || index >= m_info->GetHeight() ||
        line.GetPixelFormat() != m_info->GetPixelFormat())
        return false;
    const uint32_t width = m_info->GetWidth();
    try
    {
        if (!m_row)
        {
            void* row = GetBuffer(size_t(width) * sizeof(Imf::Rgba));
            if (!row)
                return Report(kFormatLevelError, kTextOutOfMemory);
            // Pixel (min x, y) of every row lands at the buffer's start: x
            // stride one pixel, y stride 0.
            const auto base =
                reinterpret_cast<uintptr_t>(row) - intptr_t(m_minX) * intptr_t(sizeof(Imf::Rgba));
            // The library adds x times the stride to this base. With min x = 10 and 8 bytes per
            // pixel the base lies 80 bytes before the buffer, and pixel 10 falls on its first
            // byte.
            m_input->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, 0);
            // Set last, so that if setting the frame buffer throws, the next row tries the setup
            // again.
            m_row = row;
        }
        m_input->readPixels(m_minY + static_cast<int>(index));
    }
    catch (const std::exception& e)
    {
        return Report(kFormatLevelError, LibraryText(e, m_file).c_str());
    }
    // Four values per pixel: a width of 100 widens 400 halves.
    WidenHalfRow(static_cast<const uint16_t*>(m_row), size_t(width) * 4,
                 reinterpret_cast<float*>(line.GetData()));
    return true;
}

void ExrDecoder::OnClose(bool)
{
    // The input reads through the stream, so it must be destroyed first.
    m_input.reset();
    m_stream.reset();
    m_row = nullptr;
}
