// The library-backed decoders against their libraries alone: a whole image
// decoded through the codec and the decoder driver, line by line, beside the
// library's own whole-image decode of the same bytes (Mpixel/s). The gap is
// what the system adds: the header walk, the copies and the conversions. The
// PSD decoder keeps the documents it decoded: its runs on the same bytes are
// cache hits (no decode at all), labelled so, and the library is asked for
// the same single composite image the decoder reads.
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/LibraryCodecs.h"
#include "tessary/IxaImage.h"
#include "tessary/MemFile.h"

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <magick/MagickCore.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/mstream.h>
#include <wx/palette.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"

namespace
{

// Every encoder, buffer and rate below uses this size, 1.92 Mpixel, and the decode loops take it
// for granted instead of asking the decoder, so all the encoded images must keep to it.
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// A repeatable test pattern, where s shifts each channel by 70. Sums above 255 wrap: x = 100, y =
// 50, s = 2 gives 300 + 250 + 140 + 78 = 768, which becomes 0.
uint8_t Sample(int x, int y, int s)
{
    return static_cast<uint8_t>((x * 3 + y * 5 + s * 70 + ((x * y) >> 6)) & 0xFF);
}

// Interleaved samples with an opaque alpha, 7,680,000 bytes in all. Channel 0 of the pattern lands
// in blue here, whereas ExrBytes puts it in red.
std::vector<uint8_t> Bgra()
{
    std::vector<uint8_t> p;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int s = 0; s < 4; ++s)
                p.push_back(s == 3 ? 0xFF : Sample(x, y, s));
    return p;
}

// The static is filled by the lambda on the first call and kept for the process, so the reference
// stays valid and the encoding happens once. Callers fetch it before their timed loop, which keeps
// the encoding out of the measurement. The three functions after this one work the same way.
const std::string& WebPBytes()
{
    static const std::string bytes = []
    {
        const std::vector<uint8_t> bgra = Bgra();
        uint8_t* out = nullptr;
        // Quality 90 is lossy, so the decoded pixels differ a little from the pattern; nothing
        // here compares them. The library allocates the output, which is copied into the string
        // and then released with WebPFree.
        const size_t size = WebPEncodeBGRA(bgra.data(), kWidth, kHeight, kWidth * 4, 90, &out);
        std::string b(reinterpret_cast<const char*>(out), size);
        WebPFree(out);
        return b;
    }();
    return bytes;
}

// The pattern is scaled to the range 0 to 1 and stored as half floats, so a sample of 203 becomes
// about 0.796.
const std::string& ExrBytes()
{
    static const std::string bytes = []
    {
        std::vector<Imf::Rgba> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.emplace_back(Sample(x, y, 0) / 255.0f, Sample(x, y, 1) / 255.0f,
                                    Sample(x, y, 2) / 255.0f, 1.0f);
        Imf::StdOSStream out;
        {
            // The file object has to be destroyed before the stream is read, because its
            // destructor completes the line offset table. Taking out.str() inside this block would
            // give an unfinished file.
            Imf::Header header(kWidth, kHeight, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                               Imf::ZIP_COMPRESSION);
            Imf::RgbaOutputFile file(out, header, Imf::WRITE_RGBA);
            // The strides are counted in pixels, not bytes: 1 from column to column and kWidth
            // from row to row.
            file.setFrameBuffer(pixels.data(), 1, kWidth);
            file.writePixels(kHeight);
        }
        return out.str();
    }();
    return bytes;
}

const std::string& PsdBytes()
{
    static const std::string bytes = []
    {
        // main does not start MagickCore, so it is done here. Each PSD benchmark asks for these
        // bytes before its loop, which puts the start ahead of its other MagickCore calls.
        // MagickFalse leaves the process's signal handlers alone.
        MagickCoreGenesis(nullptr, MagickFalse);
        ExceptionInfo* exception = AcquireExceptionInfo();
        const std::vector<uint8_t> bgra = Bgra();
        Image* image = ConstituteImage(kWidth, kHeight, "BGRA", CharPixel, bgra.data(), exception);
        // Turns the alpha channel off, so the PSD is written as a plain opaque image although the
        // source samples have four channels.
        image->matte = MagickFalse;
        ImageInfo* info = AcquireImageInfo();
        // With no file name to go by, this field is what selects the PSD encoder in ImageToBlob.
        CopyMagickString(info->magick, "PSD", MaxTextExtent);
        size_t length = 0;
        void* blob = ImageToBlob(info, image, &length, exception);
        std::string b(static_cast<const char*>(blob), length);
        RelinquishMagickMemory(blob);
        DestroyImageInfo(info);
        DestroyImage(image);
        DestroyExceptionInfo(exception);
        return b;
    }();
    return bytes;
}

const std::string& GifBytes()
{
    static const std::string bytes = []
    {
        // A handler may be registered only once per type, hence the check. wxImage takes ownership
        // of the new handler.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
            wxImage::AddHandler(new wxGIFHandler);
        wxImage image(kWidth, kHeight);
        // 256 distinct colours, with blue wrapping at 256: entry 10 is (10, 245, 70) and entry 40
        // has blue 280 - 256 = 24.
        unsigned char r[256], g[256], b[256];
        for (int i = 0; i < 256; ++i)
        {
            r[i] = static_cast<unsigned char>(i);
            g[i] = static_cast<unsigned char>(255 - i);
            b[i] = static_cast<unsigned char>(i * 7);
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                // The sample serves as a palette index, so each pixel has a colour that is in the
                // palette set below. GIF holds at most 256 colours, and this way the image can be
                // saved without reducing them first.
                const int d = Sample(x, y, 0);
                image.SetRGB(x, y, r[d], g[d], b[d]);
            }
        image.SetPalette(wxPalette(256, r, g, b));
        wxMemoryOutputStream out;
        image.SaveFile(out, wxBITMAP_TYPE_GIF);
        std::string bytesOut(static_cast<size_t>(out.GetSize()), '\0');
        out.CopyTo(bytesOut.data(), bytesOut.size());
        return bytesOut;
    }();
    return bytes;
}

// The rows of an open decoder into a new whole image in its own format.
void ReadWholeImage(FormatDecoder& decoder)
{
    // Keeping the decoder's own format for both the image and the lines avoids a further
    // conversion, which would otherwise be timed as well.
    const PixelFormat format = decoder.GetInfo()->GetPixelFormat();
    IxaImage image(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y)
    {
        ImageLine line(kWidth, format, image.GetRow(y));
        decoder.ReadLine(line);
    }
    // Nothing reads the pixels afterwards; this keeps the compiler from treating the result as
    // unused.
    benchmark::DoNotOptimize(image.GetData());
}

// Every side decodes into a new whole image per iteration. The whole image
// through codec's decoder, line by line in its own format.
void DecodeThroughCodec(benchmark::State& state, FormatCodecFactory factory, const std::string& bytes)
{
    // The codec is made once and outlives every decoder created from it, while the file and the
    // decoder are new in each iteration, so opening and the header walk are part of the time.
    std::unique_ptr<FormatCodec> codec(factory());
    for (auto _ : state)
    {
        IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
        FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
        if (!decoder->Open())
        {
            state.SkipWithError("open failed");
            // The decoder is a raw pointer that has to go back through DeleteDecoder on this path
            // too, while the file it reads from still exists.
            DeleteDecoder(decoder);
            break;
        }
        ReadWholeImage(*decoder);
        DeleteDecoder(decoder);
    }
    // The value is the work of one iteration; the library multiplies it by the iteration count and
    // divides by the time. 100 iterations in 2 seconds give 1.92 x 100 / 2 = 96.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Gives loops that do not go through DecodeThroughCodec the same counter, so that both sides of a
// comparison report the same unit.
void SetRate(benchmark::State& state)
{
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WebPDecoder(benchmark::State& state)
{
    DecodeThroughCodec(state, WebPCodec::New, WebPBytes());
}

void BM_WebPLibraryAlone(benchmark::State& state)
{
    const std::string& bytes = WebPBytes();
    for (auto _ : state)
    {
        // Allocated in each iteration because the codec side also fills a new image each time.
        // Three bytes per pixel make rows of 4800 bytes, the stride passed to the decoder.
        std::vector<uint8_t> rows(size_t(kWidth) * kHeight * 3);
        benchmark::DoNotOptimize(WebPDecodeBGRInto(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   bytes.size(), rows.data(), rows.size(), kWidth * 3));
    }
    SetRate(state);
}

void BM_ExrDecoder(benchmark::State& state)
{
    DecodeThroughCodec(state, ExrCodec::New, ExrBytes());
}

// The library reading every row into a whole-image buffer of halves.
void BM_ExrLibraryAlone(benchmark::State& state)
{
    const std::string& bytes = ExrBytes();
    for (auto _ : state)
    {
        std::vector<Imf::Rgba> pixels(size_t(kWidth) * kHeight);
        Imf::StdISStream in;
        // The stream keeps its own copy of the bytes, so this copy is part of the library's time.
        in.str(bytes);
        Imf::RgbaInputFile file(in);
        file.setFrameBuffer(pixels.data(), 1, kWidth);
        // Both row numbers are inclusive, hence kHeight - 1.
        file.readPixels(0, kHeight - 1);
        benchmark::DoNotOptimize(pixels.data());
    }
    SetRate(state);
}

// A new file each time would reuse the cached document: this is the decode.
void BM_PsdDecoderFresh(benchmark::State& state)
{
    // A private copy, since the loop writes into it; the shared string must stay unchanged for the
    // other PSD benchmarks.
    std::string bytes = PsdBytes();
    std::unique_ptr<FormatCodec> codec(PsdCodec::New());
    size_t round = 0;
    for (auto _ : state)
    {
        bytes[bytes.size() - 1] = static_cast<char>(round++); // other contents: no cache hit
        IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
        FormatDecoder* decoder = CreateDecoder(codec.get(), file.get());
        if (!decoder->Open())
        {
            state.SkipWithError("open failed");
            DeleteDecoder(decoder);
            break;
        }
        ReadWholeImage(*decoder);
        DeleteDecoder(decoder);
    }
    SetRate(state);
}

// A cache hit: the same document again, its cached image hashed and exported
// row by row without decoding.
void BM_PsdDecoderCacheHit(benchmark::State& state)
{
    // The bytes are the same in every iteration, which is what lets the decoder find the document
    // it has kept.
    DecodeThroughCodec(state, PsdCodec::New, PsdBytes());
}

void BM_PsdLibraryAlone(benchmark::State& state)
{
    const std::string& bytes = PsdBytes();
    for (auto _ : state)
    {
        std::vector<uint8_t> rows(size_t(kWidth) * kHeight * 3);
        ImageInfo* info = AcquireImageInfo();
        CopyMagickString(info->magick, "PSD", MaxTextExtent);
        // the first scene only, the composite, as the decoder reads it
        info->number_scenes = 1;
        info->scene = 0;
        ExceptionInfo* exception = AcquireExceptionInfo();
        Image* image = BlobToImage(info, bytes.data(), bytes.size(), exception);
        // Converts MagickCore's internal pixels to packed 8-bit RGB, so that this side too ends
        // with a plain whole image.
        ExportImagePixels(image, 0, 0, kWidth, kHeight, "RGB", CharPixel, rows.data(), exception);
        // BlobToImage returns an image list, so the list is released rather than a single image.
        DestroyImageList(image);
        DestroyExceptionInfo(exception);
        DestroyImageInfo(info);
    }
    SetRate(state);
}

void BM_GifDecoder(benchmark::State& state)
{
    DecodeThroughCodec(state, GifCodec::New, GifBytes());
}

// giflib's input from memory.
struct MemoryInput
{
    // Both fields move together: data is the next unread byte and left the number of bytes from
    // there to the end.
    const uint8_t* data;
    size_t left;

    // Copies what is there and returns that count; fewer than n tells giflib that the input has
    // ended. With 10 bytes left and 255 asked for, it returns 10, and 0 on the next call.
    static int Read(GifFileType* gif, GifByteType* out, int n)
    {
        auto* self = static_cast<MemoryInput*>(gif->UserData);
        const size_t count = std::min<size_t>(self->left, static_cast<size_t>(n));
        std::memcpy(out, self->data, count);
        self->data += count;
        self->left -= count;
        return static_cast<int>(count);
    }
};

void BM_GifLibraryAlone(benchmark::State& state)
{
    const std::string& bytes = GifBytes();
    for (auto _ : state)
    {
        // Reading uses the input up, so each iteration starts with a new one. giflib keeps its
        // address in UserData, so it must live until the file is closed.
        MemoryInput in{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        int error = 0;
        GifFileType* gif = DGifOpen(&in, &MemoryInput::Read, &error);
        // The check for null skips the decode when the open failed. DGifSlurp reads the whole file
        // into memory as palette indices, one byte per pixel, without turning them into colours.
        benchmark::DoNotOptimize(gif && DGifSlurp(gif));
        DGifCloseFile(gif, &error);
    }
    SetRate(state);
}

// The function names become the benchmark names, and main looks the results up by these strings,
// so renaming a function means changing its lookup as well.
BENCHMARK(BM_WebPDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebPLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdDecoderFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdDecoderCacheHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsdLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifLibraryAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::RateReporter reporter;
    bench::RunAll(argc, argv, reporter);
    const double pixels = 1e-6 * kWidth * kHeight;
    // Turns images per second into pixels per second by the 1,920,000 pixels of one image: 50
    // images a second become 96 million pixels a second. The minimum and maximum are scaled like
    // the median so that the spread stays in the same unit.
    auto rate = [&](const char* name)
    {
        bench::Rate r = reporter.Find(name);
        r.median *= 1e6 * pixels;
        r.min *= 1e6 * pixels;
        r.max *= 1e6 * pixels;
        return r;
    };
    bench::PrintComparisonHead("Decoders against their libraries alone, into a new whole image each", "Mpixel/s");
    bench::PrintComparison("WebP", rate("BM_WebPDecoder"), "libwebp alone", rate("BM_WebPLibraryAlone"));
    bench::PrintComparison("OpenEXR", rate("BM_ExrDecoder"), "OpenEXR alone", rate("BM_ExrLibraryAlone"));
    bench::PrintComparison("PSD, decoded", rate("BM_PsdDecoderFresh"), "MagickCore alone",
                           rate("BM_PsdLibraryAlone"));
    // Set against the same library run as the row above, so the two PSD rows together show what
    // the kept document saves.
    bench::PrintComparison("PSD, cache hit (no decode)", rate("BM_PsdDecoderCacheHit"), "MagickCore alone",
                           rate("BM_PsdLibraryAlone"));
    bench::PrintComparison("GIF", rate("BM_GifDecoder"), "wxWidgets alone", rate("BM_GifLibraryAlone"));
    benchmark::Shutdown();
    return 0;
}
