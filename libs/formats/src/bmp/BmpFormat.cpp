// BMP header reading and checks, colour tables, pixel formats, RLE8
// decoding, row fix-ups and the headers of written files.
#include "bmp/BmpFormat.h"

#include "shared/ByteOrder.h"
#include "shared/CodecTexts.h"
#include "shared/PixelsPerMetre.h"
#include "shared/StreamReader.h"
#include "tessary/IxaFile.h"

#include <cstring>
#include <limits>

namespace
{

// Translates between the bytes of a bitmap file and the rows and formats of the codec.
// ReadBmpHeader comes first: it fills the BmpHeader that the colour table reader, the format
// choice, the RLE8 decoder and the row fix-up all rely on without checking it again. The masks in
// it are used twice, by BmpPixelFormat to pick the format and by FixBmpRow to rearrange 32-bit
// pixels. Writing is separate and shares only BmpStride and the size constants. Readers return
// null on success or a text that says what failed.
bool AcceptedCombination(const BmpHeader& h)
{
    switch (h.bitCount)
    {
    case 1:
    case 24:
        return h.compression == kBmpNone;
    case 4:
        return h.compression == kBmpNone || h.compression == kBmpBitFields;
    case 8:
        return h.compression == kBmpNone || h.compression == kBmpRle8 || h.compression == kBmpBitFields;
    case 16:
    case 32:
        return h.compression == kBmpNone || h.compression == kBmpBitFields;
    default:
        return false;
    }
}

} // namespace

const char* ReadBmpHeader(IxaFile& file, BmpHeader& h)
{
    h = BmpHeader();
    uint8_t b[kBmpFileHeaderSize + 56] = {};
    // Reads 18 bytes: the file header and the first field of the info header, whose value decides
    // how much more there is to read.
    if (file.Read(b, kBmpFileHeaderSize + 4) != kBmpFileHeaderSize + 4)
        return kTextFileTruncated;
    if (b[0] != 'B' || b[1] != 'M')
        return kTextUnknownHeader;
    h.dataOffset = GetU32LE(b + 10);
    h.headerSize = GetU32LE(b + 14);
    // Version 4 and 5 headers (colour space, gamma, profile) are not read.
    if (h.headerSize == 108 || h.headerSize == 124)
        return kTextBmpVersion4Or5;
    if (h.headerSize != 12 && h.headerSize != 40 && h.headerSize != 56)
        return kTextUnknownImageType;
    // The size field itself is already in b, hence the 4 bytes less. The size check above must
    // stay ahead of this read: 56 is the largest size let through, and 18 + 52 bytes exactly fill
    // the 70 of b.
    if (file.Read(b + 18, h.headerSize - 4) != h.headerSize - 4)
        return kTextFileTruncated;
    const uint8_t* info = b + kBmpFileHeaderSize;

    // This short header has unsigned 16-bit sizes and no compression, resolution or colour count,
    // so those fields keep their defaults and the rows are taken as bottom-up.
    if (h.headerSize == 12)
    {
        h.width = GetU16LE(info + 4);
        h.height = GetU16LE(info + 6);
        h.planes = GetU16LE(info + 8);
        h.bitCount = GetU16LE(info + 10);
    }
    else
    {
        const int32_t width = static_cast<int32_t>(GetU32LE(info + 4));
        const int32_t height = static_cast<int32_t>(GetU32LE(info + 8));
        // A height of INT32_MIN has no positive counterpart.
        if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min())
            return kTextUnknownHeader;
        h.width = static_cast<uint32_t>(width);
        h.height = static_cast<uint32_t>(height < 0 ? -height : height);
        // A negative height marks a file stored top row first; -200 gives height 200 with bottomUp
        // false.
        h.bottomUp = height > 0;
        h.planes = GetU16LE(info + 12);
        h.bitCount = GetU16LE(info + 14);
        h.compression = GetU32LE(info + 16);
        h.xPelsPerMeter = static_cast<int32_t>(GetU32LE(info + 24));
        h.yPelsPerMeter = static_cast<int32_t>(GetU32LE(info + 28));
        h.colorsUsed = GetU32LE(info + 32);

        const bool maskBits = h.bitCount == 16 || h.bitCount == 32;
        // The 56-byte header contains its masks, alpha included, and they are taken whatever the
        // compression field says.
        if (h.headerSize == 56 && maskBits)
        {
            for (int i = 0; i < 4; ++i)
                h.masks[i] = GetU32LE(info + 40 + 4 * i);
            h.masksRead = true;
        }
        else if (h.headerSize == 40 && maskBits && h.compression == kBmpBitFields)
        {
            // Bit-field files with the short header keep three masks after it.
            uint8_t m[12];
            if (file.Read(m, sizeof m) != sizeof m)
                return kTextFileTruncated;
            // The fourth mask stays 0, which later means that the file has no alpha.
            for (int i = 0; i < 3; ++i)
                h.masks[i] = GetU32LE(m + 4 * i);
            h.masksRead = true;
        }
        if (h.masksRead && file.IsEof())
            return kTextFileTruncated;
    }
    // Catches zero sizes from the 12-byte header; the longer ones were checked above.
    if (h.width == 0 || h.height == 0)
        return kTextUnknownHeader;
    if (h.planes != 1 || !AcceptedCombination(h))
        return kTextUnknownImageType;
    return nullptr;
}

uint64_t BmpStride(uint32_t width, int bits)
{
    // Adding 31 bits before the division rounds up to whole 32-bit units: 3 pixels of 24 bits give
    // (72 + 31) / 8 = 12, and 33 pixels of 1 bit give 8. The product is formed in 64 bits because
    // width times bits can exceed 32.
    return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 8) & ~uint64_t(3);
}

const char* ReadBmpColorTable(IxaFile& file, int64_t base, const BmpHeader& h, std::vector<uint32_t>& table)
{
    table.clear();
    if (h.bitCount > 8)
        return nullptr;
    const uint32_t most = 1u << h.bitCount;
    // A count of 300 in an 8-bit file is cut to 256, which also bounds the allocation below.
    const uint32_t count = h.colorsUsed == 0 || h.colorsUsed > most ? most : h.colorsUsed;
    const uint32_t entryBytes = h.headerSize == 12 ? 3 : 4;
    const int64_t saved = file.Tell();
    int64_t start = kBmpFileHeaderSize + h.headerSize;
    // Here the table is located backwards from the pixels: with 256 entries and a data offset of
    // 794 it starts at 794 - 768 = 26. The arithmetic is signed so that an offset smaller than the
    // table shows up as negative and is refused.
    if (h.headerSize == 12)
        start = static_cast<int64_t>(h.dataOffset) - static_cast<int64_t>(entryBytes) * count;
    if (start < 0 || !file.SeekExact(base + start, IxaFile::kFromStart))
        return kTextFileSeekFailure;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * entryBytes);
    const bool complete = file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
    // The position is restored before a short read is reported, so the caller finds the stream
    // where it was in that case too.
    if (!file.SeekExact(saved, IxaFile::kFromStart))
        return kTextFileSeekFailure;
    if (!complete)
        return kTextFileTruncated;
    table.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* e = bytes.data() + static_cast<size_t>(i) * entryBytes;
        // Entries are stored blue, green, red; the bytes 10 20 30 (hex) become 0x00302010. The
        // fourth byte of a 4-byte entry is ignored.
        table[i] = (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
    }
    return nullptr;
}

bool IsBmpGreyRamp(const std::vector<uint32_t>& table)
{
    // Only the entries present are compared, so a table of 16 entries running from 0 to 0x0F0F0F
    // passes, as does an empty one.
    for (uint32_t i = 0; i < table.size(); ++i)
        if (table[i] != ((i << 16) | (i << 8) | i))
            return false;
    return true;
}

PixelFormat BmpPixelFormat(const BmpHeader& h, bool grey)
{
    const uint32_t* m = h.masks;
    switch (h.bitCount)
    {
    case 1:
        return PF_Pal1;
    case 4:
        return PF_Pal4;
    case 8:
        return grey ? PF_Gray8 : PF_Pal8;
    case 16:
        // Without masks a 16-bit file is 5-5-5. With them, the exact 4-4-4 and 5-5-5 sets are
        // recognised, their alpha mask choosing the variant, and other sets give RGB565.
        if (!h.masksRead)
            return PF_RGB555;
        if (m[0] == 0x0F00 && m[1] == 0x00F0 && m[2] == 0x000F)
            return m[3] == 0xF000 ? PF_ARGB4444 : PF_RGB444;
        if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F)
            return m[3] == 0x8000 ? PF_ARGB1555 : PF_RGB555;
        return PF_RGB565;
    case 24:
        return PF_BGR24;
    case 32:
        // The 40-byte header cannot state alpha: the decoder looks at the pixels.
        if (h.headerSize == 40 && h.compression == kBmpNone)
            return PF_ARGB32;
        return m[3] != 0 ? PF_ARGB32 : PF_RGB32;
    default:
        return PF_None;
    }
}

const char* DecodeBmpRle8(StreamReader& in, const BmpHeader& h, uint8_t* out, uint64_t rowBytes)
{
    for (uint32_t row = 0; row < h.height; ++row)
        std::memset(out + row * rowBytes, 0, h.width);
    uint64_t x = 0, y = 0; // y counts from the bottom row
    // Past the right edge x keeps counting but nothing is stored, so a run that is too long does
    // not spill into the next row; only an end-of-line code or a jump changes y.
    auto put = [&](uint8_t value)
    {
        if (x < h.width && y < h.height)
            out[(h.height - 1 - y) * rowBytes + x] = value;
        ++x;
    };
    // Reaching the top row's end is enough to finish; the end-of-bitmap code is not required then.
    while (y < h.height)
    {
        uint8_t count = 0, value = 0;
        if (!in.ReadByte(count) || !in.ReadByte(value))
            return kTextFileTruncated;
        // A non-zero count is a run: the bytes 05 07 write five pixels of index 7. A zero count
        // makes the second byte a code: 0 ends the line, 1 the bitmap, 2 jumps, and 3 to 255
        // announce that many literal pixels.
        if (count > 0)
        {
            for (uint32_t i = 0; i < count; ++i)
                put(value);
            continue;
        }
        switch (value)
        {
        case 0:
            ++y;
            x = 0;
            break;
        case 1:
            return nullptr;
        case 2:
        {
            uint8_t dx = 0, dy = 0;
            if (!in.ReadByte(dx) || !in.ReadByte(dy))
                return kTextFileTruncated;
            // The jump is relative to the current pixel, and the pixels passed over keep the 0
            // they were cleared to.
            x += dx;
            y += dy;
            break;
        }
        default:
        {
            for (uint32_t i = 0; i < value; ++i)
            {
                uint8_t v = 0;
                if (!in.ReadByte(v))
                    return kTextFileTruncated;
                put(v);
            }
            // Literal pixels are padded to an even number of bytes; three of them are followed by
            // one filler byte, which must not be read as a count.
            if ((value & 1) && !in.Skip(1))
                return kTextFileSeekFailure;
            break;
        }
        }
    }
    return nullptr;
}

bool FixBmpRow(const BmpHeader& h, PixelFormat format, uint8_t* row, uint32_t width)
{
    if (h.bitCount == 32 && h.compression == kBmpBitFields)
    {
        const uint32_t* m = h.masks;
        // Rule 0 is colour in the upper three bytes, 1 the same with alpha in the lowest, 2 the
        // target layout already, and 3 the target layout without alpha. Other masks leave the row
        // untouched and return false.
        int rule = -1;
        if (m[0] == 0xFF000000 && m[1] == 0xFF0000 && m[2] == 0xFF00 && (m[3] == 0 || m[3] == 0xFF))
            rule = m[3] == 0 ? 0 : 1;
        else if (m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && (m[3] == 0xFF000000 || m[3] == 0))
            rule = m[3] == 0 ? 3 : 2;
        if (rule < 0)
            return false;
        for (uint32_t i = 0; i < width; ++i)
        {
            uint8_t* p = row + 4 * static_cast<uint64_t>(i);
            uint32_t v = GetU32LE(p);
            switch (rule)
            {
            case 0:
                v >>= 8;
                break;
            case 1:
                // Rotates alpha from the lowest byte to the highest: 0x11223344 becomes
                // 0x44112233.
                v = (v >> 8) | (v << 24);
                break;
            case 3:
                v &= 0x00FFFFFF;
                break;
            default:
                break;
            }
            PutU32LE(p, v);
        }
    }
    // The high byte of each pixel holds alpha in its upper nibble. The XOR inverts that nibble
    // alone, so a stored 15 becomes 0 and red is unchanged.
    if (format == PF_ARGB4444)
        for (uint32_t i = 0; i < width; ++i)
            row[2 * static_cast<uint64_t>(i) + 1] ^= 0xF0;
    return true;
}

bool BuildBmpHeaders(uint8_t* out, uint32_t width, uint32_t height, PixelFormat format, double xDpi,
                     double yDpi)
{
    if (format != PF_Gray8 && format != PF_BGR24 && format != PF_RGB32 && format != PF_ARGB32)
        return false;
    const int bits = format.GetBitsPerPixel();
    const uint64_t entries = format == PF_Gray8 ? 256 : 0;
    const uint64_t imageSize = BmpStride(width, bits) * height;
    const uint64_t dataOffset = kBmpWrittenHeaderSize + 4 * entries;
    const uint64_t fileSize = dataOffset + imageSize;
    constexpr uint64_t kMaxSide = std::numeric_limits<int32_t>::max();
    // With sides of at most 2^31 - 1 and 4 bytes a pixel, the 64-bit sizes above cannot wrap, so
    // the comparison of fileSize is reliable; larger sides are refused by the same condition.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || fileSize > 0xFFFFFFFFull)
        return false;
    std::memset(out, 0, kBmpWrittenHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    PutU32LE(out + 2, static_cast<uint32_t>(fileSize));
    // Pixels begin at 54, or at 54 + 1024 = 1078 for grey, whose table the encoder must write in
    // between.
    PutU32LE(out + 10, static_cast<uint32_t>(dataOffset));
    uint8_t* info = out + kBmpFileHeaderSize;
    PutU32LE(info, 40);
    PutU32LE(info + 4, width);
    PutU32LE(info + 8, height);
    PutU16LE(info + 12, 1);
    PutU16LE(info + 14, static_cast<uint16_t>(bits));
    PutU32LE(info + 16, kBmpNone);
    PutU32LE(info + 20, static_cast<uint32_t>(imageSize));
    PutU32LE(info + 24, DpiToPixelsPerMetre(xDpi));
    PutU32LE(info + 28, DpiToPixelsPerMetre(yDpi));
    PutU32LE(info + 32, static_cast<uint32_t>(entries));
    return true;
}
