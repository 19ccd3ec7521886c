// The first image of a GIF file through giflib.
#include "gif/GifReader.h"

#include "shared/CodecTexts.h"
#include "tessary/IxaFile.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>

namespace
{

// No LZW code yields more than 4096 pixels and none is shorter than 2 bits:
// at most 16384 pixels per data byte.
constexpr uint64_t kMaxPixelsPerDataByte = 16384;

// Interlaced rows come in four passes: every 8th row from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1.
constexpr uint32_t kPassStart[] = {0, 4, 2, 1};
constexpr uint32_t kPassStep[] = {8, 8, 4, 2};

// Reads that came up short are told apart before this (as a cut file), so a
// read failure here is giflib refusing what it read (an LZW code size above 11).
const char* LibraryText(int error)
{
    const char* text = error == D_GIF_ERR_READ_FAILED ? nullptr : GifErrorString(error);
    return text ? text : "The image data is damaged";
}

} // namespace

struct GifReader::Library
{
    IxaFile* file = nullptr;
    bool reachedEnd = false; // a read found fewer bytes than asked
    GifFileType* gif = nullptr;

    ~Library()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }

    // giflib's input. Where the file ends, a one-byte read (a block length)
    // gets 0, which ends a run of blocks: an image whose pixels are all there
    // still decodes when the file stops before the blocks' terminator, while
    // pixels still wanted meet an empty block and fail.
    static int Read(GifFileType* gif, GifByteType* out, int n)
    {
        auto* self = static_cast<Library*>(gif->UserData);
        if (n <= 0)
            return 0;
        const uint32_t got = self->file->Read(out, static_cast<uint32_t>(n));
        if (got == static_cast<uint32_t>(n))
            return n;
        self->reachedEnd = true;
        if (n == 1)
        {
            *out = 0;
            return 1;
        }
        return static_cast<int>(got);
    }
};

GifReader::GifReader(IxaFile* file) : m_library(std::make_unique<Library>())
{
    m_library->file = file;
}

GifReader::~GifReader() = default;

GifReadStatus GifReader::Damaged(const char* text)
{
    m_error = text;
    return GifReadStatus::kDamaged;
}

GifReadStatus GifReader::ReadFirstImage(GifFirstImage& image)
{
    image = GifFirstImage();
    int error = 0;
    m_library->gif = DGifOpen(m_library.get(), &Library::Read, &error);
    GifFileType* gif = m_library->gif;
    if (!gif)
    {
        if (error == D_GIF_ERR_NOT_GIF_FILE)
            return GifReadStatus::kNotGif;
        return m_library->reachedEnd ? GifReadStatus::kTruncated : Damaged(LibraryText(error));
    }
    const auto failed = [&]
    { return m_library->reachedEnd ? GifReadStatus::kTruncated : Damaged(LibraryText(gif->Error)); };
    for (;;)
    {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return failed();
        if (type == TERMINATE_RECORD_TYPE)
            return Damaged("The file holds no image");
        if (type == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return failed();
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                image.transparentIndex = control.TransparentColor;
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return failed();
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return failed();
        // The descriptor, its colour table or the code size was cut off.
        if (m_library->reachedEnd)
            return GifReadStatus::kTruncated;
        break;
    }
    if (gif->Image.Width <= 0 || gif->Image.Height <= 0)
        return Damaged("The image has no pixels");
    image.width = static_cast<uint32_t>(gif->Image.Width);
    image.height = static_cast<uint32_t>(gif->Image.Height);
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (map && map->Colors)
        for (int i = 0; i < map->ColorCount; ++i)
            image.palette.insert(image.palette.end(),
                                 {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    // What is left of the file bounds what its data can hold, before any
    // memory is set aside for the pixels.
    const int64_t left = std::max<int64_t>(0, m_library->file->GetSize() - m_library->file->Tell());
    if (uint64_t(image.width) * image.height > (uint64_t(left) + 1) * kMaxPixelsPerDataByte)
        return Damaged(kTextLargerThanData);
    return GifReadStatus::kOk;
}

GifReadStatus GifReader::DecodeIndices(GifFirstImage& image)
{
    GifFileType* gif = m_library->gif;
    const uint64_t count = uint64_t(image.width) * image.height;
    image.indices.reset(new (std::nothrow) uint8_t[count]);
    if (!gif || !image.indices)
        return Damaged(kTextOutOfMemory);
    image.rowRead.assign(image.height, false);
    const bool interlaced = gif->Image.Interlace;
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = interlaced ? kPassStart[pass] : 0; y < image.height;
             y += interlaced ? kPassStep[pass] : 1)
        {
            if (DGifGetLine(gif, image.indices.get() + uint64_t(y) * image.width,
                            static_cast<int>(image.width)) == GIF_ERROR)
            {
                // Data that ran out, or an end code before the last pixel:
                // the rows read so far are kept.
                if (m_library->reachedEnd || gif->Error == D_GIF_ERR_EOF_TOO_SOON)
                    return GifReadStatus::kTruncated;
                return Damaged(LibraryText(gif->Error));
            }
            image.rowRead[y] = true;
        }
    return GifReadStatus::kOk;
}
