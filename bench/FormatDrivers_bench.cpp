// Cost of the format layer around the codecs: the decoder driver's line
// reading with and without pixel conversion, and reading a photograph's
// metadata through the system's stream.
#include "formats/ExivMetadata.h"
#include "formats/FormatBase.h"
#include "tessary/MemFile.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// 4000 x 3000 is 12 Mpixels, or 36,000,000 bytes at three bytes a pixel.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// Rows of 24-bit RGB held in memory: the driver's work without any codec cost.
class MemoryRowDecoder : public FormatDecoder
{
public:
    // The pointer is borrowed, so the vector must outlive the decoder; the static behind Pixels()
    // does.
    explicit MemoryRowDecoder(const std::vector<uint8_t>* pixels) : m_pixels(pixels) {}
    bool ReadHeader(int) override { return SetImageSize(kWidth, kHeight, 20); }
    bool StartDecoding() override { return true; }
    // Rows lie back to back without padding, so row 2 starts at byte 24,000. The line's buffer
    // must hold at least 12,000 bytes.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override
    {
        std::memcpy(line.GetData(), m_pixels->data() + size_t(index) * kWidth * 3, size_t(kWidth) * 3);
        return true;
    }

private:
    const std::vector<uint8_t>* m_pixels;
};

const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(kWidth) * kHeight * 3);
        // The pattern repeats every 256 bytes and shifts by one every 4096: byte 0 is 0, byte 4096
        // is 126976 + 1, which truncates to 1.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
        return p;
    }();
    return pixels;
}

// Decodes the whole image into lines of the given format: Mpixel/s.
void BM_DecoderReadLine(benchmark::State& state)
{
    const PixelFormat target(static_cast<int>(state.range(0)));
    // One line serves all rows and iterations, which keeps its allocation out of the timing.
    ImageLine line(kWidth, target);
    for (auto _ : state) {
        // A fresh decoder per iteration puts Open and Close inside the measured time, spread over
        // 3000 rows.
        MemoryRowDecoder decoder(&Pixels());
        if (!decoder.Open()) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("open failed");
            break;
        }
        for (uint32_t y = 0; y < kHeight; ++y)
            decoder.ReadLine(line);
        benchmark::DoNotOptimize(line.GetData());
        decoder.Close();
    }
    // Items are pixels, 12,000,000 per iteration, which turns the reported item rate into pixels
    // per second.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetLabel(target.GetName(true));
}
// 20: native copy; 19: the driver's own B,G,R swap; 22, 25, 10: row conversion.
BENCHMARK(BM_DecoderReadLine)->Arg(20)->Arg(19)->Arg(22)->Arg(25)->Arg(10)->Unit(benchmark::kMillisecond);

// A small JPEG with the metadata of a camera photograph.
const std::string& PhotoBytes()
{
    static const std::string bytes = [] {
        // Passing the AutoPtr to create hands the stream to the image and leaves io null, which is
        // why the finished bytes are fetched through image->io() below.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo());
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, io);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Camera";
        exif["Exif.Image.Model"] = "Model 1";
        // The C++ type picks the EXIF value type, so the casts here and on the pixel dimensions
        // matter: 16-bit short for this tag, 32-bit long for those.
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        // EXIF stores this as a fraction: 56/10 is f/5.6.
        exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(6000);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(4000);
        exif["Exif.Photo.DateTimeOriginal"] = "2024:07:26 10:00:00";
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Keywords"] = "landscape";
        iptc["Iptc.Application2.Byline"] = "Photographer";
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.title"] = "lang=\"x-default\" Evening";
        xmp["Xmp.tiff.XResolution"] = "300/1";
        xmp["Xmp.exif.PixelXDimension"] = "6000";
        // The setters only change the image object; writeMetadata then encodes all three sets into
        // the memory stream, so it has to come last.
        image->setExifData(exif);
        image->setIptcData(iptc);
        image->setXmpData(xmp);
        image->writeMetadata();
        Exiv2::BasicIo& out = image->io();
        // Reading starts at the current position, so the stream is rewound to get the JPEG from
        // its first byte.
        out.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buf = out.read(static_cast<long>(out.size()));
        // The explicit length is needed because JPEG data contains zero bytes. The copy also
        // outlives buf, which frees its memory on return.
        return std::string(reinterpret_cast<const char*>(buf.pData_), buf.size_);
    }();
    return bytes;
}

void BM_MetadataReadFromFile(benchmark::State& state)
{
    const std::string& bytes = PhotoBytes();
    // The file is made once, outside the timing, over bytes that stay alive in PhotoBytes' static
    // string.
    IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
    for (auto _ : state) {
        std::unique_ptr<hvExiv> metadata(hvExiv::New());
        benchmark::DoNotOptimize(metadata->ReadFromFile(file.get()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MetadataReadFromFile)->Unit(benchmark::kMicrosecond);

// The source is parsed once; each iteration updates its own clone, so no update sees the result of
// an earlier one. The reported time therefore includes the cloning.
void BM_MetadataUpdateForOutput(benchmark::State& state)
{
    const std::string& bytes = PhotoBytes();
    std::unique_ptr<hvExiv> source(hvExiv::New());
    source->ReadFromMemory(bytes.data(), bytes.size(), "photo");
    hv::ImageInfo info;
    // The output is twice the 6000 x 4000 recorded in the photograph's EXIF data, so the old
    // dimensions do not match it.
    info.Init(12000, 8000, 20, 300, 300);
    for (auto _ : state) {
        std::unique_ptr<hvExiv> copy(hvExiv::Clone(*source));
        copy->UpdateForOutput(info);
        benchmark::DoNotOptimize(copy->GetExifData().count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MetadataUpdateForOutput)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
