/*
 * Runs the nine kernel resize methods on small synthetic images and compares the destination with
 * values worked out beforehand or with the bytes of another run. Each test first calls
 * RegisterNine, which fills the registry, and then takes methods by index: 0 is Lanczos, 7
 * Bilinear and 8 Nearest Neighbour. Filled builds a source, UsePreset chooses the settings, Resize
 * runs the method into a zeroed image, and Pixels or Sample16 reads the result. The registry is
 * shared by the tests, so the fixture empties it after each one.
 */
#include "resamplers/FilterGeneralInterpolation.h"
#include "resamplers/KernelResampleEngine.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"

#include "gfxlib/IxaImageAccessor.h"
#include "support/ConfigSandbox.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"
#include "tessary/RandomGen.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

// The order here is the reverse of the registry's, because RegisterNine walks the list backwards.
// Moving an entry changes the indexes the tests pass to CreateResizeMethod.
std::vector<std::unique_ptr<FilterGeneralInterpolation>> AllNine()
{
    std::vector<std::unique_ptr<FilterGeneralInterpolation>> m;
    m.emplace_back(new FilterNearest);
    m.emplace_back(new FilterBilinear);
    m.emplace_back(new FilterHermite);
    m.emplace_back(new FilterBell);
    m.emplace_back(new FilterMitchell);
    m.emplace_back(new FilterCatmullRom);
    m.emplace_back(new FilterBSpline);
    m.emplace_back(new FilterBicubic);
    m.emplace_back(new FilterLanczos);
    return m;
}

// Registers the nine in the application's order (Lanczos first) and returns
// the prototypes.
std::vector<FilterGeneralInterpolation*> RegisterNine()
{
    std::vector<FilterGeneralInterpolation*> registered;
    auto methods = AllNine();
    std::unique_ptr<wxFileConfig> config = OpenProductConfig();
    for (auto it = methods.rbegin(); it != methods.rend(); ++it)
    {
        // The pointer is noted before release() empties the unique_ptr. From the next line on the
        // registry holds the object, so the returned pointers are for use only until
        // ClearResizeMethods runs.
        registered.push_back(it->get());
        RegisterResizeMethod(it->release(), config.get());
    }
    return registered;
}

// Valid for 16-bit layouts only. The row is indexed in samples, not bytes: with three samples per
// pixel, x = 2 and k = 1 give element 7.
uint16_t& Sample16(IxaImage& image, int x, int y, int k)
{
    return reinterpret_cast<uint16_t*>(image.GetRow(y))[x * image.GetFormat().GetSamplesPerPixel() + k];
}

// The value function is called row by row, then by column, then by sample, so a seeded random
// generator gives the same image each time. Values are cut to the sample size: at 8 bits 0x1234 is
// stored as 0x34.
std::unique_ptr<IxaImage> Filled(int w, int h, PixelFormat format, const std::function<int(int, int, int)>& value)
{
    auto image = std::make_unique<IxaImage>(w, h, format);
    const int s = format.GetSamplesPerPixel();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < s; ++k)
            {
                if (format.GetBitsPerSample() == 8)
                    image->GetRow(y)[x * s + k] = uint8_t(value(x, y, k));
                else
                    Sample16(*image, x, y, k) = uint16_t(value(x, y, k));
            }
    return image;
}

std::vector<uint8_t> Pixels(const IxaImage& image)
{
    std::vector<uint8_t> bytes;
    // Only the bytes that hold pixels are taken. A row's stride may be longer, and padding in the
    // comparison could make equal images differ.
    const int64_t rowBytes = IxaImage::RowBytes(image.GetWidth(), image.GetFormat());
    for (int y = 0; y < image.GetHeight(); ++y)
        bytes.insert(bytes.end(), image.GetRow(y), image.GetRow(y) + rowBytes);
    return bytes;
}

class Job : public amResizeJob
{
public:
    // Each question is counted, and the answer turns to true after abortAfter questions: with
    // abortAfter = 1 the first gets false and the second true. The default is too high for these
    // runs to reach.
    bool IsAborted() override { return ++asked > abortAfter; }
    bool UsesPreviewCache() override { return false; }
    uint32_t GetPreviewCacheKey(const FloatRect&, const IntRect&) override { return 0; }
    int asked = 0;
    int abortAfter = 1 << 30;
};

// Resizes the whole source into a new zeroed image of the size with the
// method's current settings; the run's answer goes to result.
std::unique_ptr<IxaImage> Resize(Filter& method, IxaImage& src, int w, int h, amResizeJob* job = nullptr,
                                 FloatRect rect = FloatRect(0, 0, -1, -1), bool* result = nullptr)
{
    // A negative width, the default argument, stands for the whole source. A width of 0 is passed
    // on as it is.
    if (rect.width < 0)
        rect = FloatRect(0, 0, float(src.GetWidth()), float(src.GetHeight()));
    auto dst = std::make_unique<IxaImage>(w, h, src.GetFormat());
    // Zeroing makes rows the method did not write recognisable, which the abort test relies on,
    // and gives compared runs the same starting bytes.
    std::memset(dst->GetData(), 0, size_t(dst->GetStride()) * h);
    IxaImageAccessor in(&src, 0), out(dst.get(), 1);
    const bool done = method.Resize(&in, rect, &out, IntRect(0, 0, w, h), job);
    // A caller that passes result takes over the check of the answer, as a run meant to be aborted
    // must. Without it a false answer fails the test here.
    if (result)
        *result = done;
    else
        EXPECT_TRUE(done) << method.GetKey();
    return dst;
}

class KernelFiltersTest : public ::testing::Test
{
protected:
    // The destructor body runs before the members are destroyed, so the methods are gone from the
    // registry while the sandbox still exists. Without the call the next test would register its
    // nine on top of these.
    ~KernelFiltersTest() override { ClearResizeMethods(); }
    amtest::ConfigSandbox sandbox{"Ampliora Kernel Test"};
};

void UsePreset(Filter& method, const char* name)
{
    const amMethodPreset* preset = FindPreset(method, name, false);
    // A failed ASSERT leaves only this helper. The calling test goes on with the method's previous
    // settings, though it is already marked as failed.
    ASSERT_NE(preset, nullptr) << name;
    method.CopyValuesFrom(preset->values);
}

} // namespace

TEST_F(KernelFiltersTest, NineMethodsTheirIdsNamesKeysAndDefaultPreset)
{
    const struct
    {
        const char* id;
        const char* name;
        const char* key;
        // The tap count is twice the kernel's reach in pixels on one side: Lanczos reaches 3
        // pixels and has 6 taps, Bilinear reaches 1 and has 2.
        int taps;
    } rows[] = {{"nn  ", "Nearest Neighbour", "nn", 2}, {"bili", "Bilinear", "bilinear", 2},
                {"hrmt", "Hermite", "hermite", 2},      {"bell", "Bell", "bell", 4},
                {"mtch", "Mitchell", "mitchell", 4},    {"ctmr", "Catmull-Rom", "catmullrom", 4},
                {"bspl", "B-Spline", "bspline", 4},     {"bicu", "Bicubic", "bicubic", 4},
                {"lanc", "Lanczos", "lanczos", 6}};
    const auto methods = RegisterNine();
    ASSERT_EQ(GetResizeMethodCount(), 9);
    EXPECT_EQ(GetResizeMethod(0)->GetKey(), "lanczos");
    EXPECT_EQ(GetResizeMethod(8)->GetKey(), "nn");
    EXPECT_EQ(GetDefaultResizeMethodIndex(), 0);
    for (size_t i = 0; i < 9; ++i)
    {
        // The table starts with Nearest Neighbour and the registered list with Lanczos, so the
        // index is mirrored: row 0 belongs to methods[8] and row 8 to methods[0].
        FilterGeneralInterpolation& m = *methods[8 - i];
        EXPECT_EQ(MethodIdToText(m.GetId()), rows[i].id);
        EXPECT_EQ(m.GetName(), rows[i].name);
        EXPECT_EQ(m.GetKey(), rows[i].key);
        EXPECT_EQ(m.GetTapCount(), rows[i].taps);
        EXPECT_EQ(m.Kernel(0.5), m.GetKernelRow().function(0.5));
        EXPECT_EQ(GetDefaultPreset(m)->name, "With Unsharp masking");
        EXPECT_EQ(m.ToSettingsText(false), "-in 1 -ra 2.5");
        std::unique_ptr<Filter> copy(m.CloneWithSettings());
        // typeid of the dereferenced pointers compares the dynamic types, so a clone that came
        // back as a base class or as another kernel would fail.
        EXPECT_EQ(typeid(*copy), typeid(m));
        EXPECT_EQ(GetAllPresets(m).size(), 3u);
    }
}

TEST_F(KernelFiltersTest, NearestNeighbourPresetsAsSettingsText)
{
    RegisterNine();
    Filter& nn = *GetResizeMethod(8);
    UsePreset(nn, "With Unsharp masking");
    EXPECT_EQ(nn.ToSettingsText(false), "-in 1 -ra 2.5");
    UsePreset(nn, "Without Unsharp masking");
    EXPECT_EQ(nn.ToSettingsText(false), "-nousm -in 1 -ra 2.5");
    EXPECT_EQ(nn.ToSettingsText(true), "--disable-unsharpmasking --intensity=1 --radius=2.5");
    EXPECT_EQ(nn.GetCommandLineText(), "-m nn -s \"-nousm -in 1 -ra 2.5\"");
    // Parsing changes only the settings named in the text and limits them to their range: 7
    // becomes 5 for the intensity. The switch set by the preset stays on although this text leaves
    // it out, and its key is found in capitals too.
    ASSERT_TRUE(nn.ParseSettingsText("-in 7 -ra 3"));
    EXPECT_FLOAT_EQ(nn.GetValueByKey("in"), 5.0f);
    EXPECT_TRUE(nn.GetSwitchByKey("NOUSM"));
}

// A constant image stays exactly constant through every method, unsharp
// masking on or off, at 8 and 16 bits.
TEST_F(KernelFiltersTest, ConstantImageStaysConstant)
{
    RegisterNine();
    const PixelFormat formats[] = {PixelFormat(PF_RGB48), PixelFormat(PF_RGB24), PixelFormat(PF_Gray16)};
    for (int64_t i = 0; i < GetResizeMethodCount(); ++i)
        for (const char* preset : {"With Unsharp masking", "Without Unsharp masking"})
            for (const PixelFormat& format : formats)
            {
                std::unique_ptr<Filter> method(CreateResizeMethod(i));
                UsePreset(*method, preset);
                // A level that is neither 0 nor the maximum lets an error show in both directions,
                // as clamping would hide an overshoot at the ends. Weights whose rounded sum is
                // slightly off would move it.
                const int level = format.GetBitsPerSample() == 8 ? 77 : 40001;
                auto src = Filled(13, 9, format, [&](int, int, int) { return level; });
                // The three sizes enlarge, reduce and keep 13 x 9, so the kernel is used at its
                // own width, widened, and at whole pixel offsets.
                for (auto [w, h] : {std::pair{41, 30}, std::pair{5, 4}, std::pair{13, 9}})
                {
                    auto dst = Resize(*method, *src, w, h);
                    const auto expected = Pixels(*Filled(w, h, format, [&](int, int, int) { return level; }));
                    EXPECT_EQ(Pixels(*dst), expected) << method->GetKey() << " " << preset << " " << format.GetName();
                }
            }
}

TEST_F(KernelFiltersTest, IdentityWithoutUnsharpMaskingCopiesForInterpolatingKernels)
{
    RegisterNine();
    RandomGen random(9);
    // Random pixels make neighbours differ, so a kernel that mixes them in cannot give back the
    // source by chance in practice.
    auto src = Filled(17, 11, PixelFormat(PF_RGB48), [&](int, int, int) { return int(random.Next() & 0xFFFF); });
    for (int64_t i = 0; i < GetResizeMethodCount(); ++i)
    {
        std::unique_ptr<Filter> method(CreateResizeMethod(i));
        UsePreset(*method, "Without Unsharp masking");
        const uint32_t id = method->GetId();
        // At equal size the taps fall on whole offsets. An interpolating kernel is 1 at offset 0
        // and 0 at the others, so the source comes back unchanged. These three also give weight to
        // the neighbours, B-Spline for example 1/6, 4/6 and 1/6, and must therefore change the
        // image.
        const bool smoothing = id == MakeMethodId("bell") || id == MakeMethodId("mtch") || id == MakeMethodId("bspl");
        EXPECT_EQ(Pixels(*Resize(*method, *src, 17, 11)) == Pixels(*src), !smoothing) << method->GetKey();
    }
}

TEST_F(KernelFiltersTest, SmallCasesOfTheSampling)
{
    RegisterNine();
    // Bilinear 1 x 1 -> 3 x 3: every tap reads the one pixel through the edge rule
    std::unique_ptr<Filter> bilinear(CreateResizeMethod(7));
    UsePreset(*bilinear, "Without Unsharp masking");
    auto one = Filled(1, 1, PixelFormat(PF_RGB48), [](int, int, int k) { return 1000 * (k + 1); });
    auto three = Resize(*bilinear, *one, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(Sample16(*three, x, y, k), 1000 * (k + 1));
    // Nearest Neighbour 4 -> 2 takes pixels 0 and 2
    std::unique_ptr<Filter> nn(CreateResizeMethod(8));
    UsePreset(*nn, "Without Unsharp masking");
    auto four = Filled(4, 1, PixelFormat(PF_Gray16), [](int x, int, int) { return 100 * (x + 1); });
    // The scale is 2, so the destination centres fall at 0.5 * 2 - 0.5 = 0.5 and 1.5 * 2 - 0.5 =
    // 2.5. Both lie midway between two pixels, and the lower one is expected: pixel 0 with 100 and
    // pixel 2 with 300.
    auto two = Resize(*nn, *four, 2, 1);
    EXPECT_EQ(Sample16(*two, 0, 0, 0), 100);
    EXPECT_EQ(Sample16(*two, 1, 0, 0), 300);
}

// 1.9 source pixels onto 19 through the accessors: the last column reads a
// pixel beyond floor(1.9); the window holds it (an address-sanitised build
// would catch a read past the lines).
TEST_F(KernelFiltersTest, FractionalSourceRectangle)
{
    RegisterNine();
    std::unique_ptr<Filter> bilinear(CreateResizeMethod(7));
    UsePreset(*bilinear, "Without Unsharp masking");
    const int columns[3] = {0, 10000, 30000};
    auto src = Filled(3, 3, PixelFormat(PF_Gray16), [&](int x, int, int) { return columns[x]; });
    auto dst = Resize(*bilinear, *src, 19, 19, nullptr, FloatRect(0, 0, 1.9f, 1.9f));
    // The scale is 0.1, so column 18 is centred at 18.5 * 0.1 - 0.5 = 1.35. That gives pixel 1 a
    // weight of 0.65 and pixel 2 a weight of 0.35, together 17000. The tolerance leaves room for
    // rounding of the weights and of 1.9f.
    EXPECT_NEAR(Sample16(*dst, 18, 0, 0), 0.65 * 10000 + 0.35 * 30000, 6);
}

// A source rectangle far larger than the image (10 million columns or rows
// over 64 x 48): the lines read stay within the image, whose edge pixels the
// edge rule repeats beyond it, so the run costs what the image does.
TEST_F(KernelFiltersTest, SourceRectangleFarBeyondTheImageReadsOnlyTheImage)
{
    // Notes the extent of each block of lines requested and then passes the request on, so the run
    // itself is unchanged. As lowest starts at 0, it only moves when a request begins left of or
    // above the image.
    class ReadRecorder : public IxaImageAccessor
    {
    public:
        using IxaImageAccessor::IxaImageAccessor;
        const uint8_t* const* GetLines(const IntRect& rect, const void* reader) override
        {
            lowest = std::min({lowest, rect.x, rect.y});
            widest = std::max(widest, rect.width);
            tallest = std::max(tallest, rect.height);
            return IxaImageAccessor::GetLines(rect, reader);
        }
        int lowest = 0, widest = 0, tallest = 0;
    };
    RegisterNine();
    auto src = Filled(64, 48, PixelFormat(PF_RGB48), [](int x, int y, int k) { return x * 1000 + y * 10 + k; });
    for (int64_t i : {0, 7, 8}) // Lanczos, Bilinear, Nearest Neighbour
        for (bool wide : {true, false})
        {
            std::unique_ptr<Filter> method(CreateResizeMethod(i));
            UsePreset(*method, "Without Unsharp masking");
            // Only one axis is stretched over the huge rectangle. The other keeps its size, and
            // since the three kernels chosen are interpolating ones, it is copied exactly and the
            // expected values stay simple.
            const int w = wide ? 640 : 64, h = wide ? 48 : 480;
            IxaImage dst(w, h, PixelFormat(PF_RGB48));
            ReadRecorder in(src.get(), 0);
            IxaImageAccessor out(&dst, 1);
            const FloatRect rect(0, 0, wide ? 1e7f : 64, wide ? 48 : 1e7f);
            ASSERT_TRUE(method->Resize(&in, rect, &out, IntRect(0, 0, w, h), nullptr)) << method->GetKey();
            EXPECT_GE(in.lowest, 0) << method->GetKey();
            EXPECT_LE(in.widest, 64) << method->GetKey();
            EXPECT_LE(in.tallest, 48) << method->GetKey();
            // from the fourth sample on even Lanczos's widened support lies past the image
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // In the wide case one destination pixel covers 1e7 / 640 = 15625 source
                    // pixels, and Lanczos reaches three times that to each side. Sample 3 is
                    // centred near 3.5 * 15625 = 54687 and starts near 7812, far beyond column 63.
                    // Sample 2 starts below 0 and still mixes in the picture, so the first three
                    // are skipped.
                    if ((wide ? x : y) < 3)
                        continue;
                    // Past the image the edge pixel repeats, so on the stretched axis the last
                    // column, 63, or the last row, 47, is expected.
                    const int sx = wide ? 63 : x, sy = wide ? y : 47;
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(Sample16(dst, x, y, k), sx * 1000 + sy * 10 + k)
                            << method->GetKey() << " at " << x << "," << y;
                }
        }
}

// The methods take the alpha of the source's layout as straight alpha: the
// colour under fully transparent pixels never reaches a visible one.
TEST_F(KernelFiltersTest, TransparentColourDoesNotBleedIntoTheEdge)
{
    RegisterNine();
    const struct
    {
        PixelFormat format;
        int visible[4], hidden[4]; // samples in memory order
        // The position of alpha among the samples in memory. It is last in the first two layouts
        // and first in the third, so the position has to come from the format.
        int alpha;
    } cases[] = {
        {PixelFormat(PF_ARGB32), {0, 0, 255, 255}, {0, 255, 0, 0}, 3}, // red beside transparent green
        {PixelFormat(PF_GrayA16), {65535, 65535}, {0, 0}, 1},          // white beside transparent black
        {PixelFormat::FromLcmsType(lcmsword::ARGB_8), {255, 255, 0, 0}, {0, 0, 255, 0}, 0},
    };
    for (const auto& c : cases)
    {
        const int s = c.format.GetSamplesPerPixel();
        auto src = Filled(10, 4, c.format, [&](int x, int, int k) { return x < 5 ? c.visible[k] : c.hidden[k]; });
        for (int64_t i = 0; i < GetResizeMethodCount(); ++i)
        {
            std::unique_ptr<Filter> method(CreateResizeMethod(i));
            UsePreset(*method, "Without Unsharp masking");
            auto dst = Resize(*method, *src, 37, 9);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x)
                {
                    auto sample = [&](int k) {
                        return c.format.GetBitsPerSample() == 8 ? int(dst->GetRow(y)[x * s + k])
                                                                : int(Sample16(*dst, x, y, k));
                    };
                    // A pixel with zero alpha shows no colour, so its other samples are not
                    // checked. A pixel with even a little alpha must have exactly the visible
                    // colour, since the hidden pixels contribute with weight 0.
                    if (sample(c.alpha) == 0)
                        continue;
                    for (int k = 0; k < s; ++k)
                        if (k != c.alpha)
                            ASSERT_EQ(sample(k), c.visible[k])
                                << method->GetKey() << " " << c.format.GetName(true) << " at " << x << "," << y;
                }
        }
    }
}

// The destination rectangle is placed where asked; nothing else is written.
TEST_F(KernelFiltersTest, DestinationRectangleInsideALargerImage)
{
    RegisterNine();
    std::unique_ptr<Filter> lanczos(CreateResizeMethod(0));
    auto src = Filled(6, 6, PixelFormat(PF_RGB24), [](int, int, int) { return 200; });
    IxaImage dst(20, 20, PixelFormat(PF_RGB24));
    // The 9 marks untouched bytes. The rectangle starts at (5, 7) and is 12 x 10, so columns 5 to
    // 16 and rows 7 to 16 must become 200, and the ring around them must keep the 9.
    std::memset(dst.GetData(), 9, size_t(dst.GetStride()) * 20);
    IxaImageAccessor in(src.get(), 0), out(&dst, 1);
    ASSERT_TRUE(lanczos->Resize(&in, FloatRect(0, 0, 6, 6), &out, IntRect(5, 7, 12, 10), nullptr));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const bool inside = x >= 5 && x < 17 && y >= 7 && y < 17;
            EXPECT_EQ(dst.GetRow(y)[x * 3], inside ? 200 : 9) << x << "," << y;
        }
}

TEST_F(KernelFiltersTest, AbortKeepsTheRowsWrittenAndReportsFalse)
{
    RegisterNine();
    constexpr int kWidth = 4000;
    KernelResampleEngine probe;
    // The engine is set up here only to learn how many rows it handles in one band at this width,
    // so that the heights below follow the band size instead of a fixed number.
    ASSERT_TRUE(probe.Setup(GetResampleKernel(ResampleKernelKind::Lanczos), 0, 0, 40, 40, kWidth, 100, 1, 16, false));
    const int band = probe.GetBandRows();
    const int height = band + 20; // two bands
    for (const char* preset : {"Without Unsharp masking", "With Unsharp masking"})
    {
        std::unique_ptr<Filter> method(CreateResizeMethod(0));
        UsePreset(*method, preset);
        auto src = Filled(40, 40, PixelFormat(PF_Gray16), [](int, int, int) { return 5000; });
        Job job;
        // The job is asked before each band. The first band gets false and is computed, the second
        // gets true and is not started, which makes two questions.
        job.abortAfter = 1;
        bool done = true;
        auto dst = Resize(*method, *src, kWidth, height, &job, FloatRect(0, 0, -1, -1), &done);
        EXPECT_FALSE(done);
        EXPECT_EQ(job.asked, 2) << "once per band";
        int written = 0;
        // Counts the finished rows by their first pixel. The loop further down then requires every
        // row from that count on to be zero in its last pixel, so the finished rows must be the
        // topmost ones, without gaps.
        for (int y = 0; y < height; ++y)
            written += Sample16(*dst, 0, y, 0) == 5000;
        if (std::string(preset) == "With Unsharp masking")
        {
            // Sharpening a line needs lines below it, so the last lines of the band wait for a
            // second band that never comes. Without sharpening the whole band arrives.
            EXPECT_LE(written, band - 2) << "lines the post-process held stay unwritten";
            EXPECT_GT(written, band / 2);
        }
        else
        {
            EXPECT_EQ(written, band);
        }
        for (int y = written; y < height; ++y)
            ASSERT_EQ(Sample16(*dst, kWidth - 1, y, 0), 0) << y;
        // Progress counts resampled rows, not rows delivered, so it is the same for both presets.
        // A band of 100 rows would give 100 / 120, about 0.83.
        EXPECT_NEAR(method->GetProgress(), double(band) / height, 1e-6);
    }
}

TEST_F(KernelFiltersTest, ProgressRunsFromZeroToOne)
{
    RegisterNine();
    std::unique_ptr<Filter> method(CreateResizeMethod(0));
    UsePreset(*method, "Without Unsharp masking");
    EXPECT_EQ(method->GetProgress(), 0.0f) << "nothing done of a total of 1";
    auto src = Filled(50, 50, PixelFormat(PF_RGB48), [](int x, int, int) { return x * 1000; });
    std::atomic<bool> running{true};
    std::atomic<bool> monotonic{true};
    // Polls from a second thread while the resize runs. The flag keeps a false once it has one, so
    // a single step backwards or a value above 1 is remembered until the end.
    std::thread watcher([&] {
        float last = 0;
        while (running)
        {
            const float p = method->GetLinesDone();
            monotonic = monotonic && p >= last && p <= 1.0f;
            last = p;
        }
    });
    Resize(*method, *src, 2000, 1500);
    // Must come before join, because the watcher loops until it sees this change and join would
    // otherwise wait for ever.
    running = false;
    watcher.join();
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(method->GetProgress(), 1.0f);
}

// The kernel runs share no state: two at once equal the same two one after
// the other, and threads never change a byte.
TEST_F(KernelFiltersTest, ConcurrentRunsAndThreadCountsGiveTheSameBytes)
{
    RegisterNine();
    RandomGen random(5);
    auto src = Filled(300, 200, PixelFormat(PF_RGB48), [&](int, int, int) { return int(random.Next() & 0xFFFF); });
    std::unique_ptr<FilterGeneralInterpolation> a(static_cast<FilterGeneralInterpolation*>(CreateResizeMethod(0)));
    std::unique_ptr<FilterGeneralInterpolation> b(static_cast<FilterGeneralInterpolation*>(CreateResizeMethod(2)));
    a->SetThreadCount(1);
    // The reference bytes are made first, one run after the other, with the first method on a
    // single thread. The later runs, on four threads and then side by side, are measured against
    // them.
    const auto aAlone = Pixels(*Resize(*a, *src, 601, 517));
    const auto bAlone = Pixels(*Resize(*b, *src, 123, 95));
    a->SetThreadCount(4);
    EXPECT_EQ(Pixels(*Resize(*a, *src, 601, 517)), aAlone);
    std::unique_ptr<IxaImage> aTogether, bTogether;
    std::thread other([&] { bTogether = Resize(*b, *src, 123, 95); });
    aTogether = Resize(*a, *src, 601, 517);
    // The other thread fills bTogether, so the pointer may be read only after the join.
    other.join();
    EXPECT_EQ(Pixels(*aTogether), aAlone);
    EXPECT_EQ(Pixels(*bTogether), bAlone);
}

// Source rows read in place with edge strips, and destination rows computed
// in place by the workers, give the bytes of whole copied rows written one by
// one, for every kernel, edge rule, enlarging and reducing, a fractional
// source rectangle reaching past the edges, straight alpha (premultiplied
// edge strips) and several threads.
TEST_F(KernelFiltersTest, RowsInPlaceGiveTheBytesOfCopies)
{
    // Rows only as copies: through the line cache, and written line by line.
    class Copies : public IxaImageAccessor
    {
    public:
        using IxaImageAccessor::IxaImageAccessor;
        // A null row tells the engine that the memory cannot be used directly, which sends it down
        // the copying path for source and destination alike.
        uint8_t* GetInPlaceRow(int, int, int, const PixelFormat&) override { return nullptr; }
    };
    struct Case
    {
        const char* what;
        FloatRect source;
        int dw, dh;
    };
    const Case cases[] = {
        {"enlarged", FloatRect(0, 0, 61, 47), 150, 121},
        {"reduced", FloatRect(0, 0, 61, 47), 23, 17},
        {"part reaching past the edges", FloatRect(-2.5f, 1.5f, 60.3f, 49.2f), 97, 30},
    };
    RegisterNine();
    RandomGen random(9);
    for (PixelFormat format : {PixelFormat(PF_RGB24), PixelFormat(PF_RGB48), PixelFormat(PF_ARGB32)})
    {
        auto src = Filled(61, 47, format, [&](int, int, int) { return int(random.Next() & 0xFFFF); });
        for (int index = 0; index < 9; ++index)
        {
            std::unique_ptr<FilterGeneralInterpolation> method(
                static_cast<FilterGeneralInterpolation*>(CreateResizeMethod(index)));
            UsePreset(*method, "Without Unsharp masking");
            for (int edge : {kEdgeClamp, kEdgeMirror, kEdgeWrap})
                for (const Case& c : cases)
                    for (int threads : {1, 4})
                    {
                        method->SetThreadCount(threads);
                        // Each call makes its own destination and accessors, so no cached line
                        // passes from one path to the other. Only the kind of accessor differs
                        // between the two calls.
                        auto run = [&](bool inPlace) {
                            auto dst = std::make_unique<IxaImage>(c.dw, c.dh, format);
                            std::memset(dst->GetData(), 0, size_t(dst->GetStride()) * c.dh);
                            IxaImageAccessor in(src.get(), 0), out(dst.get(), 1);
                            Copies copiedIn(src.get(), 0), copiedOut(dst.get(), 1);
                            ImageAccessor* source = inPlace ? static_cast<ImageAccessor*>(&in) : &copiedIn;
                            // The edge rule belongs to the source, as only reads can fall outside
                            // the image, and has to be set before the run.
                            source->SetEdgeModes(edge, edge);
                            EXPECT_TRUE(method->Resize(source, c.source, inPlace ? &out : &copiedOut,
                                                       IntRect(0, 0, c.dw, c.dh), nullptr));
                            return Pixels(*dst);
                        };
                        // The vectors are compared inside ASSERT_TRUE, so a failure prints the
                        // case that broke instead of two long lists of bytes.
                        ASSERT_TRUE(run(true) == run(false))
                            << method->GetKey() << ", " << c.what << ", " << format.GetName() << ", edge rule " << edge
                            << ", " << threads << " threads";
                    }
        }
    }
}

TEST_F(KernelFiltersTest, RefusesWhatItCannotResize)
{
    RegisterNine();
    std::unique_ptr<Filter> method(CreateResizeMethod(0));
    IxaImage fp(4, 4, PixelFormat::FromLcmsType(lcmsword::RGB_FLT)),
        out(8, 8, PixelFormat::FromLcmsType(lcmsword::RGB_FLT));
    IxaImageAccessor in(&fp, 0), dst(&out, 1);
    // Floating point samples are refused even though source and destination agree in layout. The
    // next two calls add a null source and a destination of zero width.
    EXPECT_FALSE(method->Resize(&in, FloatRect(0, 0, 4, 4), &dst, IntRect(0, 0, 8, 8), nullptr));
    EXPECT_FALSE(method->Resize(nullptr, FloatRect(0, 0, 4, 4), &dst, IntRect(0, 0, 8, 8), nullptr));
    EXPECT_FALSE(method->Resize(&in, FloatRect(0, 0, 4, 4), &dst, IntRect(0, 0, 0, 8), nullptr));
    IxaImage gray(4, 4, PixelFormat(PF_Gray16));
    IxaImageAccessor grayIn(&gray, 0);
    EXPECT_FALSE(method->Resize(&grayIn, FloatRect(0, 0, 0, 4), &dst, IntRect(0, 0, 8, 8), nullptr));
    EXPECT_FALSE(method->Resize(&grayIn, FloatRect(NAN, 0, 4, 4), &dst, IntRect(0, 0, 8, 8), nullptr));
    // a destination of another layout would read past the lines
    IxaImage wide(8, 8, PixelFormat(PF_RGB48));
    IxaImageAccessor wideOut(&wide, 1);
    EXPECT_FALSE(method->Resize(&grayIn, FloatRect(0, 0, 4, 4), &wideOut, IntRect(0, 0, 8, 8), nullptr));
    IxaImage grayDest(8, 8, PixelFormat(PF_Gray16));
    IxaImageAccessor grayOut(&grayDest, 1);
    // The same source and rectangles succeed once the destination has the source's layout, which
    // shows that the refusal just before came from the layout alone.
    EXPECT_TRUE(method->Resize(&grayIn, FloatRect(0, 0, 4, 4), &grayOut, IntRect(0, 0, 8, 8), nullptr));
}
