// A walk over a GIF's block structure up to the end of its first image.
#include "gif/GifScan.h"

#include "tessary/IxaFile.h"
#include "tessary/MemFile.h"

#include <cstring>
#include <memory>

namespace
{

constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;

// No LZW code stream yields more than 4096 pixels per code, and no code is
// shorter than 2 bits: at most 16384 pixels per data byte.
constexpr uint64_t kMaxPixelsPerDataByte = 16384;

// Sequential reads through a 64 KiB window, with the file offset of each byte.
class ByteReader
{
public:
    explicit ByteReader(IxaFile* file) : m_file(file), m_offset(file->Tell() < 0 ? 0 : file->Tell()) {}

    // The next byte, or -1 at the end of the file.
    int Get()
    {
        if (m_pos == m_len && !Fill())
            return -1;
        ++m_offset;
        return m_buffer[m_pos++];
    }
    // Whether all n bytes were there.
    bool Read(uint8_t* out, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const int c = Get();
            if (c < 0)
                return false;
            out[i] = static_cast<uint8_t>(c);
        }
        return true;
    }
    // Skips a run of sub-blocks up to and including the empty one. False when
    // the file ends first, with missing the bytes the last block lacks;
    // dataBytes counts the bytes inside the blocks.
    bool SkipSubBlocks(uint64_t& dataBytes, uint32_t& missing)
    {
        missing = 0;
        for (;;)
        {
            const int length = Get();
            if (length < 0)
                return false;
            if (length == 0)
                return true;
            for (int i = 0; i < length; ++i)
                if (Get() < 0)
                {
                    missing = static_cast<uint32_t>(length - i);
                    return false;
                }
            dataBytes += static_cast<uint64_t>(length);
        }
    }
    int64_t Offset() const { return m_offset; }

private:
    bool Fill()
    {
        m_len = m_file->Read(m_buffer, sizeof m_buffer);
        m_pos = 0;
        return m_len > 0;
    }

    IxaFile* m_file;
    int64_t m_offset;
    uint8_t m_buffer[65536];
    uint32_t m_pos = 0;
    uint32_t m_len = 0;
};

uint32_t ColourTableBytes(uint8_t flags)
{
    return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0u;
}

bool SkipBytes(ByteReader& reader, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (reader.Get() < 0)
            return false;
    return true;
}

GifScanResult Scan(ByteReader& reader, GifFirstImage& image)
{
    uint8_t header[13];
    if (!reader.Read(header, 3) || std::memcmp(header, "GIF", 3) != 0)
        return GifScanResult::kNotGif;
    // Version (3 bytes), then the logical screen: size, flags, background, aspect.
    if (!reader.Read(header + 3, 10) || !SkipBytes(reader, ColourTableBytes(header[10])))
        return GifScanResult::kTruncated;

    int transparent = -1;
    for (;;)
    {
        const int type = reader.Get();
        if (type < 0)
            return GifScanResult::kTruncated;
        if (type == kTrailer)
            return GifScanResult::kDamaged;
        if (type == kExtension)
        {
            const int label = reader.Get();
            if (label < 0)
                return GifScanResult::kTruncated;
            uint64_t ignored = 0;
            uint32_t missing = 0;
            if (label == kGraphicControl)
            {
                // Read as six fixed bytes, as the toolkit does: size, flags,
                // delay (2), transparent index, terminator.
                uint8_t control[6];
                if (!reader.Read(control, sizeof control))
                    return GifScanResult::kTruncated;
                transparent = (control[1] & 1) ? control[4] : -1;
            }
            else if (!reader.SkipSubBlocks(ignored, missing))
                return GifScanResult::kTruncated;
            continue;
        }
        if (type != kImageSeparator)
            continue; // stray bytes between blocks are skipped, as the toolkit does

        uint8_t descriptor[9];
        if (!reader.Read(descriptor, sizeof descriptor))
            return GifScanResult::kTruncated;
        image.width = descriptor[4] | (descriptor[5] << 8);
        image.height = descriptor[6] | (descriptor[7] << 8);
        image.transparentIndex = transparent;
        if (image.width == 0 || image.height == 0)
            return GifScanResult::kDamaged;
        if (!SkipBytes(reader, ColourTableBytes(descriptor[8])))
            return GifScanResult::kTruncated;
        const int codeSize = reader.Get();
        if (codeSize < 0)
            return GifScanResult::kTruncated;
        // The toolkit's code tables hold codes of up to 12 bits.
        if (codeSize < 1 || codeSize > 11)
            return GifScanResult::kDamaged;
        uint64_t dataBytes = 0;
        // A cut-off image still opens.
        image.cutShort = !reader.SkipSubBlocks(dataBytes, image.missingBytes);
        image.dataEnd = reader.Offset();
        const uint64_t pixels = uint64_t(image.width) * image.height;
        if (pixels > (dataBytes + 1) * kMaxPixelsPerDataByte)
            return GifScanResult::kDamaged;
        return GifScanResult::kOk;
    }
}

} // namespace

GifScanResult ScanGifFirstImage(IxaFile* file, GifFirstImage& image)
{
    const int64_t start = file->Tell();
    image = GifFirstImage();
    GifScanResult result;
    {
        auto reader = std::make_unique<ByteReader>(file);
        result = Scan(*reader, image);
    }
    file->Seek(start < 0 ? 0 : start, IxaFile::kFromStart);
    return result;
}

IxaFile* ExtractFirstGifImage(IxaFile* file, const GifFirstImage& image)
{
    const int64_t start = file->Tell();
    if (start < 0 || image.dataEnd < start + 6 || image.dataEnd - start > INT32_MAX)
        return nullptr;
    const auto length = static_cast<uint32_t>(image.dataEnd - start);
    const uint32_t completion = image.cutShort ? image.missingBytes + 1 : 0;
    IxaFilePtr copy(MemFile::New());
    auto* memory = static_cast<MemFile*>(copy.get());
    if (!memory->SetSize(uint64_t(length) + completion + 1))
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(memory->Map(IxaFile::kMapWrite));
    const bool ok = bytes && file->Read(bytes, length) == length;
    file->Seek(start, IxaFile::kFromStart);
    if (!ok)
        return nullptr;
    // Version 87a: the toolkit stops after the first image.
    std::memcpy(bytes + 3, "87a", 3);
    std::memset(bytes + length, 0, completion);
    bytes[length + completion] = kTrailer;
    return copy.release();
}
