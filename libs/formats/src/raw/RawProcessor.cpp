// Camera raw files through LibRaw.
#include "raw/RawProcessor.h"
#include "shared/CodecTexts.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>

namespace
{

// LibRaw's fatal errors lie below this code; codes from it up to -1 are
// warnings that leave the data usable.
constexpr int kLastNonFatal = -100000;
// Largest single allocation LibRaw may make for the raw data.
constexpr unsigned kMaxRawMemoryMb = 2048;

// Data errors (a short or damaged file) come back as result codes; LibRaw's
// default handler would print them.
void IgnoreDataError(void*, const char*, const int) {}

} // namespace

void RawProcessor::MemImageDeleter::operator()(libraw_processed_image_t* image) const
{
    LibRaw::dcraw_clear_mem(image);
}

RawProcessor::RawProcessor() : m_raw(std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE))
{
    m_raw->set_dataerror_handler(IgnoreDataError, nullptr);
    m_raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMb;
}

RawProcessor::~RawProcessor() = default;

int RawProcessor::Open(const void* data, size_t size)
{
    m_image.reset();
    return m_raw->open_buffer(const_cast<void*>(data), size);
}

bool RawProcessor::Accepts(int code)
{
    return Succeeded(code) && code != LIBRAW_FILE_UNSUPPORTED;
}

bool RawProcessor::Succeeded(int code)
{
    return code == LIBRAW_SUCCESS || (code < 0 && code >= kLastNonFatal);
}

void RawProcessor::GetDevelopedSize(uint32_t& width, uint32_t& height, int& colours)
{
    int w = 0;
    int h = 0;
    int bps = 0;
    colours = 0;
    m_raw->get_mem_image_format(&w, &h, &colours, &bps);
    width = w > 0 ? static_cast<uint32_t>(w) : 0;
    height = h > 0 ? static_cast<uint32_t>(h) : 0;
}

bool RawProcessor::Develop(uint32_t width, uint32_t height, std::string& error)
{
    m_raw->imgdata.params.output_bps = 16;
    int code = m_raw->unpack();
    if (Succeeded(code))
        code = m_raw->dcraw_process();
    if (!Succeeded(code))
    {
        error = ErrorText(code);
        return false;
    }
    int memError = 0;
    m_image.reset(m_raw->dcraw_make_mem_image(&memError));
    if (!m_image || memError > 0 || memError < kLastNonFatal)
    {
        m_image.reset();
        error = memError ? ErrorText(memError) : kTextFileReadError;
        return false;
    }
    // The prediction made before unpacking is only that: the rows are copied
    // only from an image that matches it.
    const libraw_processed_image_t& image = *m_image;
    const uint64_t needed = uint64_t(width) * height * image.colors * 2;
    if (image.type != LIBRAW_IMAGE_BITMAP || image.width != width || image.height != height ||
        image.bits != 16 || (image.colors != 1 && image.colors != 3) || image.data_size < needed)
    {
        m_image.reset();
        error = "Unexpected developed image";
        return false;
    }
    return true;
}

void RawProcessor::CopyRow(uint32_t y, uint16_t* out) const
{
    const libraw_processed_image_t& image = *m_image;
    const size_t colours = image.colors;
    const size_t width = image.width;
    const auto* row = reinterpret_cast<const uint8_t*>(image.data) + size_t(y) * width * colours * 2;
    if (colours == 3)
    {
        std::memcpy(out, row, width * 6);
        return;
    }
    for (size_t x = 0; x < width; ++x)
    {
        uint16_t value;
        std::memcpy(&value, row + x * 2, 2);
        out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = value;
    }
}

const char* RawProcessor::ErrorText(int code)
{
    return libraw_strerror(code);
}
