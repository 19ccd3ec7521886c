// The resize job's source and destination accessors.
#include "jobs/ResizeAccessors.h"

#include "jobs/ResizeBase.h"

#include "documents/FilterDoc.h"
#include "formats/FormatBase.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// ImageAccessorBase

ImageAccessorBase::ImageAccessorBase(ResizeBase* job)
    : m_job(job), m_encoder(job ? job->GetEncoder() : nullptr)
{
    // Rows pass through the accessors in this working format; the subclasses convert from the
    // image's layout or to the output line's.
    FilterDoc* doc = job ? job->GetDocument() : nullptr;
    if (doc)
        SetPixelFormat(doc->GetPixelFormat().GetWorkingFormat(16));
}

ImageAccessorBase::~ImageAccessorBase() = default;

int ImageAccessorBase::GetWidth()
{
    // A negative region size means none was set: the size is then the image's own plus the offset.
    return m_regionWidth >= 0 ? m_regionWidth : GetImageWidth() + m_regionX;
}

int ImageAccessorBase::GetHeight()
{
    return m_regionHeight >= 0 ? m_regionHeight : GetImageHeight() + m_regionY;
}

void ImageAccessorBase::ReadLine(int x, int y, int width, void* destination, const void*)
{
    // Reads outside the region repeat its first or last row, so a filter can reach past the edge.
    // With an offset of 10, y = 7 gives row 0. Columns are only shifted here.
    int row = std::max(0, y - m_regionY);
    const int height = GetHeight();
    if (row >= height)
        row = std::max(height - 1, 0);
    ReadImageLine(x - m_regionX, row, width, destination);
}

void ImageAccessorBase::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    // Writes outside are dropped rather than clamped, since a clamped row would land on another
    // one.
    const int row = y - m_regionY;
    if (row < 0 || row >= GetHeight())
        return;
    WriteImageLine(x - m_regionX, row, width, source, writer);
}

bool ImageAccessorBase::IsMemoryTarget() const
{
    return false;
}

void ImageAccessorBase::SetRegion(int x, int y, int width, int height)
{
    m_regionX = x;
    m_regionY = y;
    m_regionWidth = width;
    m_regionHeight = height;
    // Anything cached was read under the old offset.
    ClearReaderCaches();
}

// ImageAccessorDestEncoder

ImageAccessorDestEncoder::ImageAccessorDestEncoder(ResizeBase* job, const void* memoryTarget)
    : ImageAccessorBase(job), m_memoryTarget(memoryTarget)
{
}

bool ImageAccessorDestEncoder::IsMemoryTarget() const
{
    return m_memoryTarget != nullptr;
}

void ImageAccessorDestEncoder::ReadImageLine(int, int, int, void*) {}

// Converts one finished row into the job's output line and passes it to the encoder. It returns
// nothing, so each failure goes through FailAndAbort, which marks the job failed and cancelled.
void ImageAccessorDestEncoder::WriteImageLine(int x, int row, int width, const void* source, const void*)
{
    // Rows go out whole, so a segment must start at the row's first column;
    // one that does not would land shifted in the file.
    assert(x == 0 && "output rows start at column 0");
    // With an image in memory as target, the job points this line at that row's own pixels, so the
    // conversion below writes straight into the image.
    ImageLine* line = m_job->GetOutputLine(row);
    // The column is tested again because the assert is absent from builds with NDEBUG.
    if (x != 0 || !line || !line->GetData())
    {
        m_job->FailAndAbort();
        return;
    }
    // Pixels beyond the output line's width are cut off, as its buffer ends there.
    const int count = std::min<int64_t>(width, line->GetWidth());
    m_converter.Convert(GetPixelFormat(), source, line->GetPixelFormat(), line->GetData(), count,
                        m_keepDestAlpha);
    // An image in memory holds the line already; its encoder writes nothing.
    if (m_memoryTarget)
        return;
    // The encoder writes the next row of the file: any other would scramble it.
    if (!m_encoder || uint64_t(row) != m_encoder->GetLinesDone() || !m_encoder->WriteLine(*line))
        m_job->FailAndAbort();
}

int ImageAccessorDestEncoder::GetImageWidth()
{
    const hv::ImageInfo* info = m_encoder ? m_encoder->GetInfo() : nullptr;
    return info ? int(info->GetWidth()) : 0;
}

int ImageAccessorDestEncoder::GetImageHeight()
{
    const hv::ImageInfo* info = m_encoder ? m_encoder->GetInfo() : nullptr;
    return info ? int(info->GetHeight()) : 0;
}

// ImageAccessorDestSave

ImageAccessorDestSave::ImageAccessorDestSave(ResizeBase* job) : ImageAccessorDestEncoder(job, nullptr) {}

void ImageAccessorDestSave::ReadLine(int, int, int, void*, const void*) {}

// ImageAccessorSourceImage

ImageAccessorSourceImage::ImageAccessorSourceImage(ResizeBase* job)
    : ImageAccessorBase(job), m_image(job && job->GetDocument() ? &job->GetDocument()->GetImage() : nullptr)
{
}

int ImageAccessorSourceImage::GetImageWidth()
{
    return m_image ? m_image->GetSize().x : 0;
}

int ImageAccessorSourceImage::GetImageHeight()
{
    return m_image ? m_image->GetSize().y : 0;
}

// The span may start before the image or end after it. It is split into columns left of the image,
// inside it and right of it, and the outer ones repeat the edge pixel.
void ImageAccessorSourceImage::ReadImageLine(int x, int row, int width, void* destination)
{
    if (width <= 0)
        return;
    const int bpp = GetBytesPerPixel();
    auto* out = static_cast<uint8_t*>(destination);
    const int imageWidth = GetImageWidth();
    const int imageHeight = GetImageHeight();
    // Rows beyond the image (an offset or region larger than it) take its
    // first or last row.
    row = std::clamp(row, 0, std::max(imageHeight - 1, 0));
    // A bottom-up encoder takes the last image row first: of 50 rows, row 0 reads row 49.
    if (m_encoder && m_encoder->IsBottomUp())
        row = imageHeight - 1 - row;
    // The whole row is fetched from column 0, so that both edge pixels can be reached from one
    // pointer.
    const uint8_t* pixels = m_image && imageWidth > 0 ? m_image->GetPixels(0, row, imageWidth) : nullptr;
    if (!pixels)
    {
        // The caller uses the buffer in any case, so it gets zeros rather than leftovers.
        std::memset(out, 0, size_t(width) * size_t(bpp));
        return;
    }
    const PixelFormat format = m_image->GetDisplayPixelFormat();
    const int inBpp = format.GetBitsPerPixel() / 8;
    const int64_t end = int64_t(x) + width;
    // For an image 100 wide, x = -3 and width = 110 give end = 107, left = 3, right = 7 and inside
    // = 100. A span wholly outside falls to one side, with inside = 0. The sums are 64-bit so that
    // x + width cannot overflow.
    const int left = int(std::clamp<int64_t>(-int64_t(x), 0, width));
    const int right = int(std::clamp<int64_t>(end - imageWidth, 0, width - left));
    const int inside = width - left - right;
    if (inside > 0)
        Convert(pixels + int64_t(std::max(x, 0)) * inBpp, format, out + int64_t(left) * bpp, inside);
    // Clamped columns: the edge pixel converted once, then copied.
    const auto fill = [&](int from, int count, int column)
    {
        if (count <= 0)
            return;
        uint8_t* first = out + int64_t(from) * bpp;
        Convert(pixels + int64_t(column) * inBpp, format, first, 1);
        for (int i = 1; i < count; ++i)
            std::memcpy(first + int64_t(i) * bpp, first, size_t(bpp));
    };
    fill(0, left, 0);
    fill(width - right, right, imageWidth - 1);
}

void ImageAccessorSourceImage::WriteImageLine(int, int, int, const void*, const void*) {}

uint32_t ImageAccessorSourceImage::GetSourceHash() const
{
    return m_image ? m_image->GetStateHash() : 0;
}

void ImageAccessorSourceImage::Convert(const uint8_t* from, const PixelFormat& format, uint8_t* to, int count)
{
    m_converter.Convert(format, from, GetPixelFormat(), to, count, m_keepDestAlpha);
}
