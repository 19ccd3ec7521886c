// The document image beside libvips on the same pixels: drawing a 6000 x 4000
// photograph-sized source into a 1600 x 1000 view (the direct path, a turned
// image, the linear kernel) and 1:1, beside vips_resize and vips_extract_area
// written to fresh memory; then serving every line of a 20000 x 15000 RGB16
// source in each of the eight orientations beside vips_flip/vips_rot, each
// contender writing its lines into a 64 MiB window of rows as the line cache
// holds them. Every case runs five times in random interleaved order; the
// closing tables give the medians and the ratios.
//
// The sources come from a small codec of this benchmark that decodes a
// pattern from a header-only file, so that no 1.8 GB file is written.
#include "BenchPeers.h"

#include "documents/amImage.h"
#include "formats/FileFormatCodec.h"
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/ImageLine.h"
#include "support/TempDir.h"
#include "tessary/IxaFile.h"
#include "tessary/IxaImage.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The pattern file: "AMPLPAT1", width, height, pixel format code (little-endian
// 32-bit words).
class PatternDecoder : public FormatDecoder
{
public:
    // Starts with a rewind, so it can be called again on the same file. A signature check stops
    // after the 8 magic bytes; otherwise the three words that follow must be complete, which makes
    // 20 bytes in all.
    bool ReadHeader(int mode) override
    {
        char magic[8];
        uint32_t words[3];
        if (!m_file || m_file->Seek(0, SEEK_SET) != 0 || m_file->Read(magic, 8) != 8 ||
            std::memcmp(magic, "AMPLPAT1", 8) != 0)
            return false;
        if (mode == kCheckSignature)
            return true;
        return m_file->Read(words, sizeof words) == sizeof words &&
               SetImageSize(words[0], words[1], PixelFormat(int32_t(words[2])));
    }
    // Nothing to prepare: a line is computed from its index alone.
    bool StartDecoding() override { return true; }
    // No state is kept between calls, so lines can be asked for in any order and come out the same
    // each time. The seed uses index + 1 because row 0 would otherwise start from zero, and the
    // shifts and xors below can never leave zero.
    bool ReadLineRaw(uint32_t index, ImageLine& line) override
    {
        // Bytes that change from pixel to pixel and row to row.
        uint64_t state = 0x9E3779B97F4A7C15ull * (index + 1);
        auto* bytes = line.GetData();
        const uint64_t count = m_info->GetBytesPerLine();
        // Whole 8-byte words only. With a count of 20 this writes bytes 0 to 15 and the loop after
        // it fills 16 to 19.
        for (uint64_t i = 0; i + 8 <= count; i += 8)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(bytes + i, &state, 8);
        }
        for (uint64_t i = count & ~uint64_t(7); i < count; ++i)
            bytes[i] = uint8_t(i * 31 + index);
        return true;
    }
};

// Fills the encoder parameter of the codec template. It offers no formats and refuses to begin,
// and the codec's NewEncoder returns null instead of creating one.
class PatternEncoder : public FormatEncoder
{
public:
    int GetPixelFormatCount() const override { return 0; }
    const PixelFormat* GetPixelFormats() const override { return nullptr; }
    bool Begin() override { return false; }
    bool EncodeLine(ImageLine&) override { return false; }
};

class PatternCodec : public FileFormatCodecOf<PatternDecoder, PatternEncoder>
{
public:
    // The constructor is private, so instances come from here; main registers this function's
    // address.
    static FormatCodec* New() { return new PatternCodec(); }
    FormatEncoder* NewEncoder() const override { return nullptr; }

private:
    // The second string is the same one that MakeSource passes to amImage::Create.
    PatternCodec() : FileFormatCodecOf("Benchmark pattern", "amplpat") {}
};

amtest::TempDir* g_dir = nullptr;

// The document image of a pattern source of that size and format, made
// current in its own format; the vips image of the same pixels (copied).
struct Source
{
    // The vips image reads straight from the copy and owns no pixels, so the vector must not be
    // resized or freed while it exists. The destructor body runs before the members are destroyed,
    // so the image is released first.
    amImage image;
    std::vector<uint8_t> copy;
    VipsImage* vips = nullptr;

    ~Source()
    {
        if (vips)
            g_object_unref(vips);
    }
};

// Returns null if the image cannot be opened or made current, or if vips refuses the pixels. The
// file name holds only the width, so two sources of equal width would share a file.
std::unique_ptr<Source> MakeSource(int width, int height, PixelFormat format)
{
    const std::string path = (g_dir->Path() / ("source" + std::to_string(width) + ".amplpat")).string();
    {
        // The inner block closes the stream, which flushes the header to disk before the image
        // opens the path.
        std::ofstream file(path, std::ios::binary);
        const uint32_t words[3] = {uint32_t(width), uint32_t(height), uint32_t(format.GetCode())};
        file.write("AMPLPAT1", 8);
        file.write(reinterpret_cast<const char*>(words), sizeof words);
    }
    auto source = std::make_unique<Source>();
    source->image = amImage::Create(wxString::FromUTF8(path), "amplpat");
    if (!source->image.IsValid() || !source->image.MakeCurrent(format, false))
        return nullptr;
    // Rows are packed without padding, as vips expects of a memory image: 20000 pixels of 48 bits
    // take 120000 bytes, and 15000 such rows take 1.8 GB.
    const size_t rowBytes = size_t(width) * size_t(format.GetBitsPerPixel() / 8);
    source->copy.resize(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&source->copy[rowBytes * size_t(y)],
                    source->image.GetSourceCache()->GetPixelAddress(0, y), rowBytes);
    const bool deep = format.GetBitsPerSample() == 16;
    source->vips = vips_image_new_from_memory(source->copy.data(), source->copy.size(), width, height, 3,
                                              deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    // The move is needed because a conditional expression does not get the implicit move of a
    // plain return, and a unique_ptr cannot be copied.
    return source->vips ? std::move(source) : nullptr;
}

// Both pointers are borrowed: RunGroup sets one while its group runs and clears it afterwards. The
// benchmark functions use them without a null check.
Source* g_render = nullptr;
Source* g_lines = nullptr;

// ---- drawing into a view

enum RenderCase
{
    kScaledDirect,
    kScaledTurned,
    kScaledLinear,
    kOneToOne,
};

void BM_Render(benchmark::State& state, RenderCase which)
{
    amImage& image = g_render->image;
    ImageOperations& ops = image.GetOperations();
    // Set before the size is read, so that the rectangle drawn below is taken from the size under
    // this rotation.
    ops.rotation = which == kScaledTurned ? 90.0f : 0.0f;
    const wxSize size = image.GetSize();
    for (auto _ : state)
    {
        // Allocated inside the timed loop, because the vips side also writes each result to fresh
        // memory.
        IxaImage view(1600, 1000, PixelFormat(PF_RGB32));
        // The 1:1 rectangle is centred in the source: (6000 - 1600) / 2 is 2200 and (4000 - 1000)
        // / 2 is 1500.
        if (which == kOneToOne)
            image.RenderRect(IntRect(2200, 1500, 1600, 1000), view, 0, 0, 0);
        else
            image.RenderScaled(FloatRect(0, 0, float(size.x), float(size.y)), view, 0, 0, 1600, 1000,
                               which == kScaledLinear ? BF_KernelLinear : 0);
        benchmark::DoNotOptimize(view.GetRow(999)[0]);
    }
    // The image is shared by all cases of the group, so the rotation must not leak into the next
    // one.
    ops.rotation = 0;
}

void BM_VipsRender(benchmark::State& state, RenderCase which)
{
    for (auto _ : state)
    {
        VipsImage* out = nullptr;
        // These calls only build the pipeline; the pixels are computed when it is written to
        // memory. The two scales differ, 0.267 across and 0.25 down, to reach exactly 1600 x 1000.
        const int failed =
            which == kOneToOne
                ? vips_extract_area(g_render->vips, &out, 2200, 1500, 1600, 1000, NULL)
                : vips_resize(g_render->vips, &out, 1600.0 / 6000, "vscale", 1000.0 / 4000, "kernel",
                              which == kScaledLinear ? VIPS_KERNEL_LINEAR : VIPS_KERNEL_NEAREST, NULL);
        size_t bytes = 0;
        void* memory = failed ? nullptr : vips_image_write_to_memory(out, &bytes);
        // The written memory is a separate buffer, so the image can go before the result is
        // checked.
        if (out)
            g_object_unref(out);
        if (!memory)
        {
            state.SkipWithError(vips_error_buffer());
            return;
        }
        g_free(memory);
    }
}

// ---- serving every line in an orientation

constexpr size_t kWindowBytes = 64u << 20;

struct Window
{
    std::vector<uint8_t> rows = std::vector<uint8_t>(kWindowBytes);
    size_t next = 0;

    uint8_t* Take(size_t bytes)
    {
        if (next + bytes > rows.size())
            next = 0;
        uint8_t* at = rows.data() + next;
        next += bytes;
        return at;
    }
};

Window* g_window = nullptr;

// g % 4 counts quarter turns and g >= 4 adds the mirror, so 6 is a mirrored image turned by 180
// degrees. BM_VipsLines and kOrientationNames use the same numbering.
void SetOrientation(amImage& image, int g)
{
    image.GetOperations().rotation = float((g % 4) * 90);
    image.GetOperations().flipHorizontal = g >= 4;
}

void BM_Lines(benchmark::State& state, int g)
{
    amImage& image = g_lines->image;
    SetOrientation(image, g);
    // Done after the orientation is set and before the loop, so that any work it causes is not
    // timed.
    if (!image.MakeCurrent(image.GetPixelFormat(), false))
    {
        state.SkipWithError("cannot make the source current");
        return;
    }
    const wxSize size = image.GetSize();
    // Three 16-bit samples make 6 bytes per pixel.
    const size_t lineBytes = size_t(size.x) * 6;
    for (auto _ : state)
        for (int y = 0; y < size.y; ++y)
            image.FillLine(0, y, size.x, g_window->Take(lineBytes));
    SetOrientation(image, 0);
}

// Called by vips_sink_disc for one finished strip at a time, which is why the window needs no
// lock. Lines are addressed singly because a region's rows may lie further apart than their pixel
// bytes. Returning 0 tells vips to continue.
int CopyRegion(VipsRegion* region, VipsRect* area, void*)
{
    const size_t lineBytes = VIPS_REGION_SIZEOF_LINE(region);
    for (int y = 0; y < area->height; ++y)
        std::memcpy(g_window->Take(lineBytes), VIPS_REGION_ADDR(region, area->left, area->top + y),
                    lineBytes);
    return 0;
}

void BM_VipsLines(benchmark::State& state, int g, int threads)
{
    vips_concurrency_set(threads);
    const VipsAngle angles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
    for (auto _ : state)
    {
        VipsImage* mirrored = nullptr;
        VipsImage* turned = nullptr;
        VipsImage* in = g_lines->vips;
        bool ok = true;
        // The mirror comes before the turn, and the order matters: for 90 and 270 degrees,
        // swapping the two steps gives a different picture.
        if (g >= 4)
            ok = vips_flip(in, &mirrored, VIPS_DIRECTION_HORIZONTAL, NULL) == 0;
        if (ok)
            ok = vips_rot(mirrored ? mirrored : in, &turned, angles[g % 4], NULL) == 0;
        // This is where the pixels are computed, strip by strip; the flip and the turn before it
        // only describe the work.
        if (ok)
            ok = vips_sink_disc(turned, CopyRegion, nullptr) == 0;
        if (turned)
            g_object_unref(turned);
        if (mirrored)
            g_object_unref(mirrored);
        if (!ok)
        {
            state.SkipWithError(vips_error_buffer());
            // Leaves the loop instead of returning, so the thread count is still reset below.
            break;
        }
    }
    vips_concurrency_set(0);
}

const char* const kOrientationNames[] = {"as stored", "90",          "180",          "270",
                                         "mirrored",  "mirrored 90", "mirrored 180", "mirrored 270"};

// Five repetitions; a case that takes seconds runs once per repetition.
void Configure(benchmark::internal::Benchmark* b, bool once)
{
    // Wall time is needed because vips works on its own threads, which the calling thread's CPU
    // time would miss.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
    if (once)
        b->Iterations(1);
    else
        b->MinTime(0.2);
}

// Makes the source of a group, registers the group's cases and runs them in
// random interleaved order; false when the source cannot be made.
template <class Cases>
bool RunGroup(int argc, char** argv, int width, int height, PixelFormat format, Source*& current,
              bench::MedianReporter& reporter, Cases registerCases)
{
    std::unique_ptr<Source> source = MakeSource(width, height, format);
    if (!source)
    {
        std::fprintf(stderr, "Documents_bench: cannot make the %d x %d source\n", width, height);
        return false;
    }
    // Lent to the benchmark functions until the run ends. The source is freed on return, so the
    // two groups' sources are never in memory together.
    current = source.get();
    registerCases();
    bench::RunInterleaved(argc, argv, reporter);
    // Otherwise the next group would run these cases again, with their source pointer already
    // null.
    benchmark::ClearRegisteredBenchmarks();
    current = nullptr;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    if (VIPS_INIT(argv[0]))
        return 1;
    // With its operation cache on, vips could answer a repeated identical call from the cache, and
    // later iterations would measure no work.
    vips_cache_set_max(0);
    RegisterCodec(&PatternCodec::New);
    amtest::TempDir dir;
    g_dir = &dir;
    Window window;
    g_window = &window;
    // Read before any benchmark changes the setting, so it holds the default thread count.
    const int cores = vips_concurrency_get();

    const std::pair<const char*, RenderCase> renderCases[] = {{"scaled", kScaledDirect},
                                                              {"scaled turned", kScaledTurned},
                                                              {"scaled linear", kScaledLinear},
                                                              {"1:1", kOneToOne}};
    bench::MedianReporter renders;
    const bool rendered = RunGroup(
        argc, argv, 6000, 4000, PixelFormat(PF_BGR24), g_render, renders,
        [&]
        {
            for (const auto& [name, which] : renderCases)
            {
                const std::string n = name;
                Configure(benchmark::RegisterBenchmark(("render/ampliora/" + n).c_str(), BM_Render, which),
                          false);
                // The turned case has no vips peer, so its table row shows dashes.
                if (which != kScaledTurned)
                    Configure(
                        benchmark::RegisterBenchmark(("render/vips/" + n).c_str(), BM_VipsRender, which),
                        false);
            }
        });
    bench::MedianReporter lines;
    const bool served = RunGroup(
        argc, argv, 20000, 15000, PixelFormat(PF_RGB48), g_lines, lines,
        [&]
        {
            for (int g = 0; g < 8; ++g)
            {
                const std::string o = "/g" + std::to_string(g);
                Configure(benchmark::RegisterBenchmark(("lines/ampliora" + o).c_str(), BM_Lines, g), true);
                Configure(benchmark::RegisterBenchmark(("lines/vips1" + o).c_str(), BM_VipsLines, g, 1),
                          true);
                Configure(benchmark::RegisterBenchmark(("lines/vipsN" + o).c_str(), BM_VipsLines, g, cores),
                          true);
            }
        });
    if (!rendered || !served)
        return 1;

    std::printf("\nDrawing a 6000 x 4000 RGB8 document into a 1600 x 1000 RGB32 view, median ms "
                "(ampliora on the calling thread, vips on %d threads; ratio < 1: ampliora faster):\n",
                cores);
    std::printf("%-16s %12s %12s %10s\n", "case", "ampliora", "vips", "ratio");
    for (const auto& [name, which] : renderCases)
    {
        const double a = renders.Time(std::string("render/ampliora/") + name);
        const double v = renders.Time(std::string("render/vips/") + name);
        if (v > 0)
            std::printf("%-16s %12.2f %12.2f %10.3f\n", name, a, v, a / v);
        else
            std::printf("%-16s %12.2f %12s %10s\n", name, a, "-", "-");
    }
    std::printf("(vips: resize with the nearest or linear kernel, extract_area for 1:1, to fresh memory; "
                "the direct-path goal is under 50 ms)\n");

    std::printf("\nEvery line of a 20000 x 15000 RGB16 source (1.8 GB) in each orientation, median ms "
                "(ampliora FillLine, vips flip/rot through sink_disc):\n");
    std::printf("%-14s %12s %12s %12s %12s %12s\n", "orientation", "ampliora", "vips 1 thr", "vips all",
                "vs vips 1", "vs vips all");
    for (int g = 0; g < 8; ++g)
    {
        const std::string o = "/g" + std::to_string(g);
        const double a = lines.Time("lines/ampliora" + o), v1 = lines.Time("lines/vips1" + o),
                     vn = lines.Time("lines/vipsN" + o);
        // A missing vips time prints a ratio of 0 instead of dividing by zero.
        std::printf("%-14s %12.1f %12.1f %12.1f %12.3f %12.3f\n", kOrientationNames[g], a, v1, vn,
                    v1 > 0 ? a / v1 : 0.0, vn > 0 ? a / vn : 0.0);
    }
    benchmark::Shutdown();
    DeleteAllCodecs();
    vips_shutdown();
    return 0;
}
