// Whole-image decoding helpers.
#include "formats/DecodeImage.h"

#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/FormatMessages.h"
#include "tessary/IxaFile.h"
#include "tessary/IxaImage.h"
#include "tessary/MemFile.h"

#include <climits>
#include <cstring>

// Decodes a file, or a block of memory wrapped as one, into a newly allocated image. The decoder
// is opened first, since its info supplies the size and the default pixel format; rows are then
// decoded straight into the image's own buffer. A failure to open or to allocate gives null, but a
// row that fails midway still gives an image.
IxaImage* DecodeWholeImage(IxaFile* file, PixelFormat pixelFormat)
{
    FormatDecoder* decoder = OpenDecoderForFile(file);
    if (!decoder)
        return nullptr;
    if (!decoder->Open()) {
        DeleteDecoder(decoder);
        return nullptr;
    }
    const hv::ImageInfo& info = *decoder->GetInfo();
    const PixelFormat target = pixelFormat == PixelFormat() ? info.GetPixelFormat() : pixelFormat;
    const uint64_t width = info.GetWidth();
    const uint64_t height = info.GetHeight();
    const uint64_t stride = width * static_cast<uint64_t>(target.GetBytesPerPixel());
    // The image buffer keeps sizes and offsets in 32 bits.
    IxaImage* image = nullptr;
    // The sums are done in 64 bits and the stride is checked before the product, so nothing wraps.
    // For example, 40000 x 30000 at 4 bytes per pixel has a stride of 160000 but needs 4.8 billion
    // bytes, more than UINT32_MAX, and is refused.
    if (width > INT32_MAX || height > INT32_MAX || stride > INT32_MAX || stride * height > UINT32_MAX)
        decoder->Report(kFormatLevelError, "Image is too large to hold in memory");
    else if (!(image = IxaImage::New(static_cast<int>(width), static_cast<int>(height), target,
                                     static_cast<int>(stride))))
        decoder->Report(kFormatLevelError, "Out of memory");
    // Ends as the index of the first row not read, where the clearing below starts.
    uint64_t rowsRead = 0;
    for (; image && rowsRead < height; ++rowsRead) {
        ImageLine line(static_cast<uint32_t>(width), target, image->GetRow(static_cast<int>(rowsRead)));
        if (!decoder->ReadLine(line))
            break;
    }
    // Rows that could not be read (the failed one included) are black, never
    // what the allocator happened to hold.
    for (uint64_t y = rowsRead; image && y < height; ++y)
        std::memset(image->GetRow(static_cast<int>(y)), 0, stride);
    DeleteDecoder(decoder);
    return image;
}

IxaImage* DecodeImageFromMemory(const void* data, uint64_t size, PixelFormat pixelFormat)
{
    if (!data || size == 0 || size > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    IxaFilePtr file(MemFile::NewReadOnly(data, size));
    if (!file)
        return nullptr;
    return DecodeWholeImage(file.get(), pixelFormat);
}
