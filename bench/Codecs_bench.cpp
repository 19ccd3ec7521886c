// Decoding and encoding a 12-Mpixel photograph (the large test photograph cut
// to 4016 x 2988, 8-bit RGB) with the JPEG, PNG and TIFF codecs, in Mpixel/s,
// beside libvips on the same bytes in the same process (one thread, so that
// both sides do the same single-threaded work), and libjpeg-turbo called
// directly as the floor of the JPEG codec. Every side decodes into a whole
// new image and encodes alike: JPEG at quality 90 with 4:2:0 chroma
// subsampling, PNG at level 1 with libpng's adaptive row filters (what our
// encoder leaves to libpng), TIFF LZW without a predictor. Ratio tables close
// the run.
#include "BenchPeers.h"
#include "BenchReport.h"

#include "formats/JpgCodec.h"
#include "formats/PngCodec.h"
#include "formats/SaveFormatSettings.h"
#include "formats/TifCodec.h"
#include "tessary/IxaImage.h"
#include "tessary/MemFile.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The cropped photograph and its three encoded files are made once, before any case is registered,
// and serve as the common input of all sides. Decoding cases turn those files into whole images,
// encoding cases start from the cropped pixels. Cases are registered under names built from
// operation, format and side, and the closing tables find their rates by rebuilding the same
// names, so the two places must change together. libvips has to be initialised before the
// photograph is loaded and shut down after the last case.
constexpr int kWidth = 4016;
constexpr int kHeight = 2988;
constexpr int kJpegQuality = 90;

// Filled by Prepare; the cases only read it, and libvips keeps a pointer into its data while
// encoding.
bench::Photo g_photo;   // kWidth x kHeight RGB
// Indexed by Format.
std::string g_files[3]; // the photograph written by the codecs: JPEG, PNG, TIFF (LZW)

// The values index g_files and kNames, so the order here must match theirs.
enum Format
{
    kJpeg,
    kPng,
    kTiff,
};

// The caller owns the new codec.
FormatCodec* NewCodec(Format f)
{
    return f == kJpeg ? JpgCodec::New() : f == kPng ? PngCodec::New() : TifCodec::New();
}

// Encode passes no quality or compression to the codecs, so these settings must be in place before
// it runs.
void UseSaveOptions()
{
    SaveFormatSettings s;
    s.jpegQuality = kJpegQuality;
    s.pngCompression = 1;
    s.tiffCompression = kTiffCompressionLzw;
    SetSaveFormatSettings(s);
}

// Writes the photograph with the codec; empty on failure.
std::string Encode(Format f)
{
    std::unique_ptr<FormatCodec> codec(NewCodec(f));
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    hv::ImageInfo info;
    info.Init(kWidth, kHeight, PF_RGB24, 300, 300);
    MemFile* file = MemFile::New();
    if (!encoder->Open(file, info, 1, 1))
    {
        encoder->Close(true);
        return {};
    }
    std::vector<uint8_t> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y)
    {
        // The encoder gets a scratch copy of each row, so the shared photograph stays as it is
        // whatever happens to the line. Rows are 12048 bytes apart.
        std::memcpy(row.data(), g_photo.data.data() + size_t(y) * kWidth * 3, row.size());
        ImageLine line(kWidth, PF_RGB24, row.data());
        if (!encoder->WriteLine(line))
            return {};
    }
    // The encoder is closed before the bytes are taken, since the file is complete only when it
    // has finished. The string is a copy and outlives the memory file.
    encoder->Close(false);
    std::string bytes(reinterpret_cast<const char*>(file->GetData()), file->GetSize());
    file->CloseFile();
    return bytes;
}

// Takes the top left corner of the large photograph. False when that is missing or too small, or
// when one of the codecs writes nothing.
bool Prepare()
{
    bench::Photo large;
    if (!bench::LoadLargePhotoRGB8(large) || large.width < kWidth || large.height < kHeight)
        return false;
    g_photo.width = kWidth;
    g_photo.height = kHeight;
    g_photo.data.resize(size_t(kWidth) * kHeight * 3);
    // Row by row, because the source rows are large.width pixels apart and the cropped ones
    // kWidth.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(g_photo.data.data() + size_t(y) * kWidth * 3,
                    large.data.data() + size_t(y) * large.width * 3, size_t(kWidth) * 3);
    // Must come before the encoding below, which makes the input of every decoding case.
    UseSaveOptions();
    for (Format f : {kJpeg, kPng, kTiff})
        if ((g_files[f] = Encode(f)).empty())
            return false;
    return true;
}

void BM_Decode(benchmark::State& state, Format f)
{
    std::unique_ptr<FormatCodec> codec(NewCodec(f));
    const std::string& bytes = g_files[f];
    for (auto _ : state)
    {
        // The file reads from the shared bytes, and a new one per iteration starts at their
        // beginning. It is declared before the decoder, so the decoder is destroyed first.
        IxaFilePtr file(MemFile::NewReadOnly(bytes.data(), bytes.size()));
        std::unique_ptr<FormatDecoder> decoder(codec->NewDecoder());
        decoder->AttachFile(file.get());
        if (!decoder->Open())
        {
            state.SkipWithError("cannot open");
            return;
        }
        // Rows are requested in the format the decoder itself reports.
        const PixelFormat format = decoder->GetInfo()->GetPixelFormat();
        // Allocated inside the timed loop, as the other sides also make a new image each time.
        IxaImage image(kWidth, kHeight, format);
        for (int y = 0; y < kHeight; ++y)
        {
            ImageLine line(kWidth, format, image.GetRow(y));
            decoder->ReadLine(line);
        }
        benchmark::DoNotOptimize(image.GetData());
        decoder->Close();
    }
    // 11999808 pixels per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_Encode(benchmark::State& state, Format f)
{
    // Set again outside the timed loop, so the case does not depend on what ran before it.
    UseSaveOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(Encode(f));
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_VipsDecode(benchmark::State& state, Format f)
{
    const std::string& bytes = g_files[f];
    for (auto _ : state)
    {
        // Opening reads little more than the header; libvips decodes when the pixels are asked
        // for, so the write to memory below is the real work.
        VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                      VIPS_ACCESS_SEQUENTIAL, NULL);
        size_t size = 0;
        void* pixels = image ? vips_image_write_to_memory(image, &size) : nullptr;
        // Covers both failures, a file that did not open and one that did not decode; only the
        // second leaves an image to release.
        if (!pixels)
        {
            state.SkipWithError(vips_error_buffer());
            if (image)
                g_object_unref(image);
            return;
        }
        g_free(pixels);
        g_object_unref(image);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_VipsEncode(benchmark::State& state, Format f)
{
    // Wraps the shared pixels without copying them, and serves all iterations.
    VipsImage* in = vips_image_new_from_memory(g_photo.data.data(), g_photo.data.size(), kWidth, kHeight, 3,
                                               VIPS_FORMAT_UCHAR);
    for (auto _ : state)
    {
        void* buffer = nullptr;
        size_t size = 0;
        // Subsampling is forced on, because the automatic mode of libvips turns it off from
        // quality 90 upwards. The predictor is likewise switched off by name. NULL ends each list
        // of options.
        const int failed =
            f == kJpeg  ? vips_jpegsave_buffer(in, &buffer, &size, "Q", kJpegQuality, "subsample_mode",
                                               VIPS_FOREIGN_SUBSAMPLE_ON, NULL)
            : f == kPng ? vips_pngsave_buffer(in, &buffer, &size, "compression", 1, "filter",
                                              VIPS_FOREIGN_PNG_FILTER_ALL, NULL)
                        : vips_tiffsave_buffer(in, &buffer, &size, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW,
                                               "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_NONE, NULL);
        if (failed)
        {
            state.SkipWithError(vips_error_buffer());
            // Leaves the loop but not the function, so the input image is still released.
            break;
        }
        g_free(buffer);
    }
    g_object_unref(in);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// libjpeg-turbo straight from memory into a new whole image of blue, green,
// red rows.
void BM_LibjpegDecode(benchmark::State& state)
{
    const std::string& bytes = g_files[kJpeg];
    for (auto _ : state)
    {
        // Plain new leaves the 36 MB unset, where make_unique would add the cost of clearing them.
        std::unique_ptr<uint8_t[]> image(new uint8_t[size_t(kWidth) * kHeight * 3]);
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        // The error handler must be in place before the create call, which may already report
        // through it. The standard one ends the process on a fatal error, so the calls below have
        // no failure branch.
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        // Reading the header sets a default colour space, so this must follow it, and come before
        // decompression starts.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        // The library advances output_scanline itself, which makes it the index of the next row.
        while (cinfo.output_scanline < cinfo.output_height)
        {
            JSAMPROW rows[1] = {image.get() + size_t(cinfo.output_scanline) * kWidth * 3};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
        benchmark::DoNotOptimize(image.get());
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_LibjpegEncode(benchmark::State& state)
{
    for (auto _ : state)
    {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        // Starting from null, the library allocates the output and enlarges it as needed; the
        // caller releases it with free.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // Depends on in_color_space, set just above, and gives 4:2:0 subsampling for RGB input.
        // The quality follows, since the defaults would overwrite it.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height)
        {
            JSAMPROW rows[1] = {g_photo.data.data() + size_t(cinfo.next_scanline) * kWidth * 3};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        free(buffer);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// Indexed by Format, and part of the case names.
const char* const kNames[] = {"jpeg", "png", "tiff_lzw"};

} // namespace

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0]))
        return 1;
    // With its operation cache on, libvips could answer a repeated identical call with an earlier
    // result instead of doing the work again.
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    if (!Prepare())
    {
        std::fprintf(stderr, "Codecs_bench: the test photograph is not available\n");
        // A missing photograph ends the run with a message but a success status.
        return 0;
    }
    for (Format f : {kJpeg, kPng, kTiff})
    {
        const std::string name = kNames[f];
        // UseRealTime measures by the wall clock and appends "/real_time" to the case name, which
        // the lookups below must include.
        benchmark::RegisterBenchmark(("decode/" + name + "/ampliora").c_str(), BM_Decode, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("decode/" + name + "/vips").c_str(), BM_VipsDecode, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("encode/" + name + "/ampliora").c_str(), BM_Encode, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("encode/" + name + "/vips").c_str(), BM_VipsEncode, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("decode/jpeg/libjpeg", BM_LibjpegDecode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("encode/jpeg/libjpeg", BM_LibjpegEncode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    bench::RateReporter reporter;
    bench::RunAll(argc, argv, reporter);
    bench::PrintComparisonHead("Codecs against libvips and libjpeg-turbo doing the same work on one thread",
                               "Mpixel/s");
    for (const char* op : {"decode", "encode"})
        for (const char* name : kNames)
        {
            const std::string base = std::string(op) + "/" + name + "/";
            // A case left out by a filter gives zero rates, and its row then shows a ratio of
            // 0.00.
            const bench::Rate ours = reporter.Find(base + "ampliora/real_time");
            const std::string what = std::string(op) + " " + name;
            bench::PrintComparison(what.c_str(), ours, "vips", reporter.Find(base + "vips/real_time"));
            if (std::string(name) == "jpeg")
                bench::PrintComparison(what.c_str(), ours, "libjpeg-turbo alone",
                                       reporter.Find(base + "libjpeg/real_time"));
        }
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
