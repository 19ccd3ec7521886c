// A walk over a GIF's block structure up to the end of its first image.
#include "gif/GifScan.h"

#include "shared/StreamReader.h"
#include "tessary/IxaFile.h"
#include "tessary/MemFile.h"

#include <cstring>

namespace
{

constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;

// No LZW code stream yields more than 4096 pixels per code, and no code is
// shorter than 2 bits: at most 16384 pixels per data byte.
constexpr uint64_t kMaxPixelsPerDataByte = 16384;

// Sequential reads that keep the file offset of the next byte.
class ByteReader
{
public:
    explicit ByteReader(IxaFile* file)
        : m_reader(*file), m_offset(file->Tell() < 0 ? 0 : file->Tell()), m_size(file->GetSize())
    {
    }

    // The next byte, or -1 at the end of the file.
    int Get()
    {
        uint8_t byte;
        if (!m_reader.ReadByte(byte))
            return -1;
        ++m_offset;
        return byte;
    }
    // Whether all n bytes were there.
    bool Read(uint8_t* out, uint32_t n)
    {
        if (!m_reader.Read(out, n))
            return false;
        m_offset += n;
        return true;
    }
    bool Skip(uint64_t n)
    {
        if (!m_reader.Skip(n))
            return false;
        m_offset += static_cast<int64_t>(n);
        return true;
    }
    // Skips a run of sub-blocks up to and including the empty one. False when
    // the file ends first, the offset then being the file's end and missing
    // the bytes the last block lacks; dataBytes counts the bytes inside the blocks.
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
            if (!Skip(static_cast<uint64_t>(length)))
            {
                const int64_t end = m_offset + length;
                missing = m_size >= m_offset && end > m_size ? static_cast<uint32_t>(end - m_size) : 0;
                m_offset = m_size >= m_offset ? m_size : m_offset;
                return false;
            }
            dataBytes += static_cast<uint64_t>(length);
        }
    }
    int64_t Offset() const { return m_offset; }

private:
    StreamReader m_reader;
    int64_t m_offset;
    int64_t m_size;
};

uint32_t ColourTableBytes(uint8_t flags)
{
    return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0u;
}

GifScanResult Scan(ByteReader& reader, GifFirstImage& image)
{
    uint8_t header[13];
    if (!reader.Read(header, 3) || std::memcmp(header, "GIF", 3) != 0)
        return GifScanResult::kNotGif;
    // Version (3 bytes), then the logical screen: size, flags, background, aspect.
    if (!reader.Read(header + 3, 10) || !reader.Skip(ColourTableBytes(header[10])))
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
        if (!reader.Skip(ColourTableBytes(descriptor[8])))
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
        ByteReader reader(file);
        result = Scan(reader, image);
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
