// Round trips through the codecs for their tests: images made in code, whole
// encodes into memory or a file through the encoder drivers, whole decodes
// through the decoder drivers, and the comparison measures.
#pragma once

#include "formats/FormatBase.h"
#include "formats/ImageInfo.h"
#include "formats/ImageLine.h"
#include "tessary/IxaFile.h"
#include "tessary/MemFile.h"
#include "tessary/wxIxaFile.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace fmttest
{

// The pixels of one image, rows packed without padding.
struct RawImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format;
    std::vector<uint8_t> bytes;

    uint64_t RowBytes() const { return ImageLine::RowBytes(width, format); }
    uint8_t* Row(uint32_t y) { return bytes.data() + y * RowBytes(); }
    const uint8_t* Row(uint32_t y) const { return bytes.data() + y * RowBytes(); }
};

inline RawImage BlankImage(uint32_t width, uint32_t height, PixelFormat format)
{
    RawImage image{width, height, format, {}};
    image.bytes.assign(image.RowBytes() * height, 0);
    return image;
}

// Bytes that differ from their neighbours in every direction.
inline RawImage PatternImage(uint32_t width, uint32_t height, PixelFormat format, uint32_t seed = 1)
{
    RawImage image = BlankImage(width, height, format);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& b : image.bytes)
    {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

// Smooth gradients in every sample (what lossy codecs keep well), 8-bit samples.
inline RawImage SmoothImage(uint32_t width, uint32_t height, PixelFormat format)
{
    RawImage image = BlankImage(width, height, format);
    const int samples = format.GetBytesPerPixel();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s)
            {
                const double v = 128 + 100 * std::sin((x + 7.0 * s) / 13.0) * std::cos((y + 3.0 * s) / 17.0);
                image.Row(y)[uint64_t(x) * samples + s] = static_cast<uint8_t>(v);
            }
    return image;
}

// Rows of pseudo-random bytes, as a file would store them.
inline std::vector<std::vector<uint8_t>> StoredRows(uint32_t height, size_t rowBytes, uint32_t seed)
{
    const RawImage noise = PatternImage(uint32_t(rowBytes), height, PF_Gray8, seed);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < height; ++y)
        rows.emplace_back(noise.Row(y), noise.Row(y) + rowBytes);
    return rows;
}

// Bytes of a file written out by hand.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

inline std::string Le16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string Le32(uint32_t v)
{
    return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}

inline std::string Be16(uint16_t v)
{
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string Be32(uint32_t v)
{
    return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v));
}

// The bytes of one row of a decoded image.
inline std::vector<uint8_t> RowOf(const RawImage& image, uint32_t y)
{
    return std::vector<uint8_t>(image.Row(y), image.Row(y) + image.RowBytes());
}

// Peak signal-to-noise ratio over all bytes, in dB (infinite when equal).
inline double Psnr(const RawImage& a, const RawImage& b)
{
    if (a.bytes.size() != b.bytes.size() || a.bytes.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i)
    {
        const double d = double(a.bytes[i]) - double(b.bytes[i]);
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.bytes.size()));
}

// An image record of the image's size and format at dpi.
inline hv::ImageInfo InfoFor(const RawImage& image, double dpi = 72)
{
    hv::ImageInfo info;
    info.Init(image.width, image.height, image.format, dpi, dpi);
    return info;
}

// Writes every row (bottom row first for bottom-up encoders) through the
// driver; lines in the image's format. False when a step fails.
inline bool WriteRows(FormatEncoder& encoder, const RawImage& image)
{
    for (uint32_t i = 0; i < image.height; ++i)
    {
        const uint32_t y = encoder.IsBottomUp() ? image.height - 1 - i : i;
        std::vector<uint8_t> copy(image.Row(y), image.Row(y) + image.RowBytes()); // encoders may rewrite it
        ImageLine line(image.width, image.format, copy.data());
        if (!encoder.WriteLine(line))
            return false;
    }
    return true;
}

// Encodes into memory: the encoder is closed without closing the stream, whose
// bytes are the result.
inline bool EncodeImage(FormatEncoder& encoder, const hv::ImageInfo& info, const RawImage& image,
                        std::string& out, double scaleX = 1, double scaleY = 1)
{
    MemFile* file = MemFile::New();
    if (!encoder.Open(file, info, scaleX, scaleY))
    {
        encoder.Close(true);
        return false;
    }
    if (!WriteRows(encoder, image)) // a failed row closes the encoder and its file
        return false;
    encoder.Close(false);
    out.assign(reinterpret_cast<const char*>(file->GetData()), file->GetSize());
    file->CloseFile();
    return true;
}

// Encodes into a file at path; the encoder closes it.
inline bool EncodeImageToFile(FormatEncoder& encoder, const hv::ImageInfo& info, const RawImage& image,
                              const std::string& path, double scaleX = 1, double scaleY = 1)
{
    IxaFile* file = wxIxaFile::Open(path.c_str(), IxaFile::kCreated);
    if (!file)
        return false;
    const bool ok = encoder.Open(file, info, scaleX, scaleY) && WriteRows(encoder, image);
    encoder.Close(true);
    return ok;
}

struct DecodeResult
{
    bool opened = false;
    bool allRows = false;
    hv::ImageInfo info;
    RawImage image; // in the decoder's own format
};

// Opens the decoder on the stream and reads every row in its own format.
inline DecodeResult DecodeStream(FormatDecoder& decoder, IxaFile* file)
{
    DecodeResult r;
    decoder.AttachFile(file);
    r.opened = decoder.Open();
    if (!r.opened)
        return r;
    r.info = *decoder.GetInfo();
    r.image = BlankImage(r.info.GetWidth(), r.info.GetHeight(), r.info.GetPixelFormat());
    ImageLine line(r.info);
    r.allRows = true;
    for (uint32_t y = 0; y < r.image.height && r.allRows; ++y)
    {
        r.allRows = decoder.ReadLine(line);
        if (r.allRows)
            std::memcpy(r.image.Row(y), line.GetData(), r.image.RowBytes());
    }
    decoder.Close();
    return r;
}

// The same over bytes in memory (the decoder is deleted).
inline DecodeResult DecodeBytes(FormatDecoder* decoder, const std::string& bytes)
{
    std::unique_ptr<FormatDecoder> owned(decoder);
    IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
    return DecodeStream(*owned, file.get());
}

// The same over a file (the decoder is deleted).
inline DecodeResult DecodeFile(FormatDecoder* decoder, const std::string& path)
{
    std::unique_ptr<FormatDecoder> owned(decoder);
    IxaFilePtr file(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
    if (!file)
        return {};
    return DecodeStream(*owned, file.get());
}

// Only the header, in the given mode, of bytes in memory (the decoder is
// deleted). False when it cannot be read.
inline bool ReadHeaderOf(FormatDecoder* decoder, const std::string& bytes, int mode, hv::ImageInfo& info)
{
    std::unique_ptr<FormatDecoder> owned(decoder);
    IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
    owned->AttachFile(file.get());
    const bool ok = owned->ReadHeader(mode);
    if (ok)
        info = *owned->GetInfo();
    owned->Close();
    return ok;
}

// Whether the probe (signature check) of the decoder accepts the bytes (the
// decoder is deleted).
inline bool Probes(FormatDecoder* decoder, const std::string& bytes)
{
    std::unique_ptr<FormatDecoder> owned(decoder);
    IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
    owned->AttachFile(file.get());
    const bool ok = owned->Probe();
    owned->Close();
    return ok;
}

} // namespace fmttest
