// TGA header parsing and checks, colour-map reading, pixel decoding and the
// header of written files.
#include "tga/TgaFormat.h"

#include "shared/ByteOrder.h"
#include "shared/CodecTexts.h"
#include "shared/StreamReader.h"

#include <cstring>
#include <vector>

// Turns the 18 header bytes into fields, judges them, and decodes the colour map and pixels behind
// them; it also builds the header for written files. CheckTgaHeader and TgaPixelFormat have to
// accept a header before DecodeTgaPixels runs, since that relies on pixels of at most 4 bytes and
// on the stored size matching the output format. The reader must stand at the map for
// ReadTgaColorMap and at the pixels for DecodeTgaPixels. Errors come back as text, null meaning
// success.
TgaHeader ParseTgaHeader(const uint8_t* b)
{
    TgaHeader h;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.mapFirst = GetU16LE(b + 3);
    h.mapLength = GetU16LE(b + 5);
    h.mapEntrySize = b[7];
    h.width = GetU16LE(b + 12);
    h.height = GetU16LE(b + 14);
    h.pixelDepth = b[16];
    h.descriptor = b[17];
    return h;
}

const char* CheckTgaHeader(const TgaHeader& h)
{
    if (h.width == 0 || h.height == 0)
        return kTextUnknownHeader;
    const int alpha = h.AlphaBits();
    // An image type below 16 leaves three bits of kind and the run-length bit. Kinds without a
    // decoder, such as 0 or 4, pass here and are refused by TgaPixelFormat.
    if (h.pixelDepth == 0 || h.pixelDepth > 32 || (alpha != 0 && alpha != 1 && alpha != 4 && alpha != 8) ||
        (h.descriptor & 0x40) != 0 || h.colorMapType > 1 || h.imageType >= 16)
        return kTextUnknownImageType;
    return nullptr;
}

PixelFormat TgaPixelFormat(const TgaHeader& h)
{
    switch (h.Kind())
    {
    case kTgaTrueColor:
        if (h.pixelDepth == 32)
            return PF_ARGB32;
        if (h.pixelDepth == 24)
            return PF_BGR24;
        if (h.pixelDepth == 16)
        {
            // The alpha bit count decides how the 16 bits are divided; 8 alpha bits pass
            // CheckTgaHeader but do not fit here.
            switch (h.AlphaBits())
            {
            case 0:
                return PF_RGB555;
            case 1:
                return PF_ARGB1555;
            case 4:
                return PF_ARGB4444;
            default:
                return PF_None;
            }
        }
        return PF_None;
    case kTgaGrey:
        if (h.pixelDepth == 8)
            return PF_Gray8;
        if (h.pixelDepth == 16)
            return h.AlphaBits() == 0 ? PF_Gray16 : PF_GrayA8;
        return PF_None;
    case kTgaColorMapped:
        return PF_BGR24;
    default:
        return PF_None;
    }
}

const char* ReadTgaColorMap(StreamReader& in, const TgaHeader& h, uint8_t* palette)
{
    std::memset(palette, 0, kTgaPaletteEntries * 4);
    if (h.mapEntrySize != 24 && h.mapEntrySize != 32)
        return kTextUnknownImageType;
    const uint32_t entryBytes = h.mapEntrySize / 8;
    uint8_t entry[4] = {};
    for (uint32_t i = 0; i < h.mapLength; ++i)
    {
        if (!in.Read(entry, entryBytes))
            return kTextFileTruncated;
        // Entries beyond the table are still read, so that the reader ends up at the pixel data.
        // With mapFirst 250 and mapLength 10, entries 250 to 255 are kept and the last four
        // dropped.
        const uint32_t index = h.mapFirst + i;
        if (index < kTgaPaletteEntries)
        {
            std::memcpy(palette + index * 4, entry, entryBytes);
            if (entryBytes == 3)
                palette[index * 4 + 3] = 0;
        }
    }
    return nullptr;
}

uint64_t MinimumTgaPixelBytes(const TgaHeader& h)
{
    if (!h.IsRle())
        return uint64_t(h.width) * h.height * h.PixelBytes();
    // A 24-bit row of 300 pixels needs at least 3 packets of 1 + 3 bytes, so 12 bytes.
    return uint64_t((h.width + 127) / 128) * h.height * (1 + h.PixelBytes());
}

uint64_t TgaPixelDataOffset(const TgaHeader& h)
{
    return kTgaHeaderSize + h.idLength +
           (h.colorMapType == 1 ? uint64_t(h.mapLength) * h.MapEntryBytes() : 0);
}

namespace
{

// Writes one decoded pixel of a row, from the stored bytes.
struct PixelSink
{
    const TgaHeader& header;
    const uint8_t* palette;
    uint32_t outBytes;

    void Put(uint8_t* dst, const uint8_t* stored) const
    {
        // The index is one byte, so the lookup stays within the table's 256 entries. The entry's
        // fourth byte is not copied.
        if (header.Kind() == kTgaColorMapped)
            std::memcpy(dst, palette + stored[0] * 4, 3);
        else
            std::memcpy(dst, stored, outBytes);
    }
};

} // namespace

const char* DecodeTgaPixels(StreamReader& in, const TgaHeader& h, const uint8_t* palette, uint8_t* out,
                            uint64_t rowBytes)
{
    const uint32_t inBytes = h.PixelBytes();
    const uint32_t outBytes = h.Kind() == kTgaColorMapped ? 3 : inBytes;
    const PixelSink sink{h, palette, outBytes};
    // Grey rows keep their stored order even when the right-to-left bit is set.
    const bool reverse = h.RightToLeft() && h.Kind() != kTgaGrey;
    std::vector<uint8_t> row(static_cast<size_t>(h.width) * inBytes);
    uint8_t pixel[4] = {};

    for (uint32_t stored = 0; stored < h.height; ++stored)
    {
        // Bottom-up files store the last row first: with height 10, stored row 0 becomes row 9.
        const uint32_t y = h.TopDown() ? stored : h.height - 1 - stored;
        uint8_t* dstRow = out + y * rowBytes;
        auto target = [&](uint32_t x)
        { return dstRow + static_cast<uint64_t>(reverse ? h.width - 1 - x : x) * outBytes; };
        if (!h.IsRle())
        {
            if (!in.Read(row.data(), row.size()))
                return kTextFileTruncated;
            for (uint32_t x = 0; x < h.width; ++x)
                sink.Put(target(x), row.data() + static_cast<size_t>(x) * inBytes);
            continue;
        }
        // Counters restart with every row: a packet never runs into the next one.
        uint32_t raw = 0, repeat = 0;
        for (uint32_t x = 0; x < h.width; ++x)
        {
            if (raw > 0)
            {
                if (!in.Read(pixel, inBytes))
                    return kTextFileTruncated;
                --raw;
            }
            else if (repeat > 0)
            {
                --repeat;
            }
            else
            {
                // The packet byte is read together with its first pixel, which is written in this
                // same pass. The low seven bits therefore count the pixels still to come: 0x82
                // writes one pixel and repeats it twice, 0x02 takes two more from the stream.
                uint8_t packet = 0;
                if (!in.ReadByte(packet) || !in.Read(pixel, inBytes))
                    return kTextFileTruncated;
                if (packet & 0x80)
                    repeat = packet & 0x7F;
                else
                    raw = packet & 0x7F;
            }
            sink.Put(target(x), pixel);
        }
    }
    return nullptr;
}

bool BuildTgaHeader(uint8_t* out, uint32_t width, uint32_t height, PixelFormat format)
{
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    if (format != PF_Gray8 && format != PF_BGR24 && format != PF_RGB32 && format != PF_ARGB32)
        return false;
    // The zeros mean no image ID and no colour map, so the pixels follow directly behind the
    // header.
    std::memset(out, 0, kTgaHeaderSize);
    out[2] = format == PF_Gray8 ? kTgaGrey : kTgaTrueColor;
    PutU16LE(out + 12, static_cast<uint16_t>(width));
    PutU16LE(out + 14, static_cast<uint16_t>(height));
    out[16] = static_cast<uint8_t>(format.GetBitsPerPixel());
    // 0x20 marks the rows as top-down, and the 8 in 0x28 declares eight alpha bits. PF_RGB32 also
    // stores four bytes per pixel but declares no alpha.
    out[17] = format == PF_ARGB32 ? 0x28 : 0x20;
    return true;
}
