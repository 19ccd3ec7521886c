/*
 * Tests the K-Ribbon resize method on images in memory, from its settings and presets to the
 * pixels, the preview cache and the progress figures. The fixture registers a prototype, Method
 * clones it with a preset's values, and Run resizes a whole image through a pair of accessors.
 * TestJob decides when a run is aborted and whether it uses the preview cache, while
 * CountingAccessor counts the lines that pass. The method registry and the preview cache are
 * shared state outside the fixture, so the tests rely on starting without entries of an earlier
 * one.
 */
#include "kribbon/FilterKRibbon.h"

#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "common/PreviewCache.h"
#include "resamplers/UnsharpMaskPostProcess.h"

#include "gfxlib/IxaImageAccessor.h"
#include "support/ConfigSandbox.h"
#include "support/TestImages.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThreadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace
{

// A job whose answers a test sets directly. With abortWhen empty it is never aborted, and with
// preview false it acts as a save job.
class TestJob : public amResizeJob
{
public:
    bool IsAborted() override { return abortWhen && abortWhen(); }
    bool UsesPreviewCache() override { return preview; }
    // The areas are ignored and the key is fixed, so a second run with the same job finds what the
    // first one stored, whatever its rectangles are.
    uint32_t GetPreviewCacheKey(const FloatRect&, const IntRect&) override { return key; }

    std::function<bool()> abortWhen;
    bool preview = false;
    uint32_t key = 4242;
};

// An image accessor that counts the lines read and written through it.
class CountingAccessor : public IxaImageAccessor
{
public:
    // The tests pass mode 0 for a source and 1 for a destination.
    CountingAccessor(IxaImage* image, int mode) : IxaImageAccessor(image, mode) {}
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override
    {
        ++reads;
        IxaImageAccessor::ReadLine(x, y, width, destination, reader);
    }
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override
    {
        // Counted before the row is stored, so a thread that polls the counter can see a row that
        // is still being written.
        ++writes;
        IxaImageAccessor::WriteLine(x, y, width, source, writer);
    }
    // Every row through WriteLine, where it is counted, instead of in place.
    uint8_t* GetInPlaceRow(int, int, int, const PixelFormat&) override { return nullptr; }
    // Atomic because abortWhen reads the count while the method may be writing lines on other
    // threads.
    std::atomic<int> reads{0}, writes{0};
};

// A photograph-like 16-bit (or 8-bit) RGB image: gradients, texture, edges.
std::unique_ptr<IxaImage> Scene(int w, int h, PixelFormat format = PixelFormat(PF_RGB48), int seed = 1)
{
    auto image = std::make_unique<IxaImage>(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
            {
                // The multiplication wraps at 32 bits and the shift keeps the top 6 bits, so n is
                // a repeatable noise value from 0 to 63. The same arguments give the same picture
                // each time.
                const uint32_t n = (uint32_t(x * 73 + y * 151 + k * 7 + seed) * 2654435761u) >> 26;
                // The jump from 0.25 to 0.7 makes a hard diagonal edge, and the sine term adds a
                // smooth wave of at most 0.15 either way.
                const double base =
                    (x + y > w ? 0.7 : 0.25) + 0.15 * std::sin(x / 5.0 + k) * std::cos(y / 3.0);
                // The upper clamp is needed: 0.85 * 65535 is about 55704, and noise of up to 63 *
                // 200 = 12600 can take it past 65535, which would wrap in 16 bits.
                const int v = std::clamp(int(base * 65535) + int(n) * 200, 0, 65535);
                // Both depths hold the same picture, the 8-bit one being its high bytes. The index
                // x * 3 + k fits just formats of three samples per pixel.
                if (format.GetBitsPerSample() == 16)
                    reinterpret_cast<uint16_t*>(image->GetRow(y))[x * 3 + k] = uint16_t(v);
                else
                    image->GetRow(y)[x * 3 + k] = uint8_t(v >> 8);
            }
    return image;
}

std::unique_ptr<IxaImage> Blank(int w, int h, PixelFormat format = PixelFormat(PF_RGB48))
{
    auto image = std::make_unique<IxaImage>(w, h, format);
    // Clears the full stride, so any bytes after the last pixel are defined as well.
    for (int y = 0; y < h; ++y)
        std::memset(image->GetRow(y), 0, size_t(image->GetStride()));
    return image;
}

class FilterKRibbonTest : public ::testing::Test
{
protected:
    // The sandbox is set up before the body runs, so it is already in place when the method is
    // registered.
    FilterKRibbonTest() : sandbox("Ampliora K-Ribbon Test")
    {
        EnableThreadLocks();
        prototype = new FilterKRibbon;
        RegisterResizeMethod(prototype, nullptr);
    }
    // Empties the registry so that the next test can register its own prototype. The sandbox is
    // still there at this point, as members are destroyed after this body.
    ~FilterKRibbonTest() override { ClearResizeMethods(); }

    // A fresh instance with the values of a preset, optionally changed.
    std::unique_ptr<FilterKRibbon> Method(const wxString& preset,
                                          const std::function<void(FilterKRibbon&)>& change = nullptr)
    {
        std::unique_ptr<FilterKRibbon> m(static_cast<FilterKRibbon*>(prototype->Clone()));
        // FindPreset's result is used without a check, so the name must be that of an existing
        // preset.
        m->CopyValuesFrom(FindPreset(*prototype, preset, false)->values);
        // The change comes after the preset's values, which would otherwise overwrite it.
        if (change)
            change(*m);
        return m;
    }

    // Runs the method over the whole of source into a new image of w x h.
    std::unique_ptr<IxaImage> Run(FilterKRibbon& method, IxaImage& source, int w, int h,
                                  TestJob* job = nullptr, bool* ok = nullptr)
    {
        // The destination takes the source's format, which Resize insists on, as the last test
        // shows. The image is returned even when the run failed, so a test that cares has to pass
        // ok.
        auto dest = Blank(w, h, source.GetFormat());
        IxaImageAccessor in(&source, 0), out(dest.get(), 1);
        const bool ran =
            method.Resize(&in, FloatRect(0, 0, float(source.GetWidth()), float(source.GetHeight())), &out,
                          IntRect(0, 0, w, h), job);
        if (ok)
            *ok = ran;
        return dest;
    }

    static void SetByKey(FilterKRibbon& m, const wxString& key, float value)
    {
        for (uint64_t i = 0; i < m.GetCount(); ++i)
            if (key.IsSameAs(m.values[i]->GetInfo()->key, false))
                m.SetValue(i, value);
    }

    amtest::ConfigSandbox sandbox;
    FilterKRibbon* prototype = nullptr;
};

TEST_F(FilterKRibbonTest, IdentitySettingsAndPresets)
{
    EXPECT_EQ(prototype->GetId(), MakeMethodId("krbn"));
    EXPECT_EQ(prototype->GetName(), "K-Ribbon");
    EXPECT_EQ(prototype->GetKey(), "kribbon");
    const auto& rows = GetSettingDescriptors(prototype->registryIndex);
    ASSERT_EQ(rows.size(), 8u);
    // The order matters as well as the names: the tests below turn unsharp masking off through
    // SetEnabled(0, 0), which addresses the first row by its index.
    const wchar_t* keys[] = {L"nousm", L"in", L"ra", L"", L"de", L"st", L"se", L"aa"};
    const int types[] = {kSettingSwitch, kSettingNumber, kSettingNumber, kSettingLabel,
                         kSettingNumber, kSettingNumber, kSettingNumber, kSettingYesNo};
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_STREQ(rows[i]->key, keys[i]);
        EXPECT_EQ(rows[i]->type, types[i]);
    }
    std::vector<wxString> names;
    for (const amMethodPreset* p : GetAllPresets(*prototype))
        names.push_back(p->name);
    const std::vector<wxString> expected = {"Generic",
                                            "Photo - Regular",
                                            "Photo - Detailed",
                                            "Photo - Soft",
                                            "Photo - Portrait",
                                            "Photo - Grained",
                                            "Graphics - Regular",
                                            "Graphics - Strong Edges",
                                            "Text",
                                            "Custom-made"};
    EXPECT_EQ(names, expected);
    // The text lists the numbers and the yes/no value, but neither the switch nor the label.
    EXPECT_EQ(FindPreset(*prototype, "Generic", false)->ToSettingsText(false),
              "-in 1 -ra 2.5 -de 5 -st 50 -se 40 -aa 0");
    EXPECT_EQ(FindPreset(*prototype, "Text", false)->ToSettingsText(false),
              "-in 3 -ra 3.5 -de 0 -st 100 -se 100 -aa 1");
}

TEST_F(FilterKRibbonTest, SettingsMapToTheEngine)
{
    struct Case
    {
        // The first four fields are what the user sets, and the others are what the engine must
        // receive.
        float de, st, se;
        bool aa;
        int detail;
        float laplace, gradient, sensitivity;
    };
    // Detail is de * 0.4 cut to a whole number: 15 gives 6 and 2 gives 0. The Laplace weights fit
    // (s + s * s) / 2 with s = st / 100, so 50 gives 0.375. Sensitivity falls as se rises: with t
    // = 1 - se / 100 it fits the square of (t + t * t) / 2, so 40 gives 0.48 * 0.48 = 0.2304.
    const Case cases[] = {
        {5, 50, 40, false, 2, 0.375f, 0.49369f, 0.2304f},     // Generic
        {0, 100, 100, true, 0, 1, 1, 0},                      // Text
        {100, 0, 0, false, 40, 0, 0, 1},                      // no edge response; the full falloff
        {2, 50, 40, false, 0, 0.375f, 0.49369f, 0.2304f},     // trunc(0.8)
        {15, 75, 65, false, 6, 0.65625f, 0.73317f, 0.05581f}, // Photo - Portrait
    };
    for (const Case& c : cases)
    {
        const KRibbonEngineSettings e = MapKRibbonSettings(c.de, c.st, c.se, c.aa);
        EXPECT_EQ(e.detail, c.detail) << c.de;
        // The table is rounded to five decimals, hence a tolerance and no exact comparison.
        EXPECT_NEAR(e.laplaceWeight, c.laplace, 1e-4) << c.st;
        EXPECT_NEAR(e.gradientWeight, c.gradient, 1e-4) << c.st;
        EXPECT_NEAR(e.sensitivity, c.sensitivity, 1e-4) << c.se;
        EXPECT_EQ(e.antiAlias, c.aa);
    }
    // and from the presets' values
    const KRibbonEngineSettings text = Method("Text")->GetEngineSettings();
    EXPECT_TRUE(text.antiAlias);
    EXPECT_EQ(text.detail, 0);
    const KRibbonEngineSettings generic = Method("Generic")->GetEngineSettings();
    EXPECT_FALSE(generic.antiAlias);
    EXPECT_EQ(generic.detail, 2);
}

TEST_F(FilterKRibbonTest, SamplesTravelAsTheirHighByte)
{
    // 0x12AB reaches the engine as 0x12 and comes back as 0x1212
    IxaImage source(24, 16, PixelFormat(PF_RGB48));
    // A flat image stays flat when resized, so any difference in the result comes from the
    // conversion of the samples.
    for (int y = 0; y < 16; ++y)
        for (int i = 0; i < 24 * 3; ++i)
            reinterpret_cast<uint16_t*>(source.GetRow(y))[i] = 0x12AB;
    auto method = Method("Generic", [](FilterKRibbon& m) { m.SetEnabled(0, 0); });
    auto dest = Run(*method, source, 61, 40);
    for (int y = 0; y < 40; ++y)
        for (int i = 0; i < 61 * 3; ++i)
            ASSERT_EQ(reinterpret_cast<uint16_t*>(dest->GetRow(y))[i], 0x1212) << i << "," << y;

    // 8-bit and 16-bit layouts give the same engine bytes (the unsharp mask,
    // which works on the destination's samples, off)
    auto source8 = Scene(40, 30, PixelFormat(PF_RGB24));
    IxaImage source16(40, 30, PixelFormat(PF_RGB48));
    // The added 100 sits in the low byte, which must have no effect: 200 becomes 51300, and 51300
    // >> 8 is 200 again.
    for (int y = 0; y < 30; ++y)
        for (int i = 0; i < 40 * 3; ++i)
            reinterpret_cast<uint16_t*>(source16.GetRow(y))[i] = uint16_t(source8->GetRow(y)[i] * 256 + 100);
    auto generic = Method("Photo - Grained", [](FilterKRibbon& m) { m.SetEnabled(0, 0); });
    auto out8 = Run(*generic, *source8, 100, 70);
    auto out16 = Run(*generic, source16, 100, 70);
    // Just the high byte of the 16-bit result is compared, since the 8-bit output has no low byte
    // to match it.
    for (int y = 0; y < 70; ++y)
        for (int i = 0; i < 100 * 3; ++i)
            ASSERT_EQ(reinterpret_cast<uint16_t*>(out16->GetRow(y))[i] >> 8, out8->GetRow(y)[i]);
}

TEST_F(FilterKRibbonTest, UnsharpMaskingTakesTheSettingsAtFullStrength)
{
    auto source = Scene(50, 40);
    const int w = 125, h = 100;
    auto sharpened = Run(*Method("Generic"), *source, w, h);
    // The same preset with masking off gives the input of the post-process, so the sharpening is
    // the one difference between the two runs.
    auto plain = Run(*Method("Generic", [](FilterKRibbon& m) { m.SetEnabled(0, 0); }), *source, w, h);
    // the plain lines through a post-process with intensity 1 and radius 2.5
    for (double scale : {1.0, 0.75})
    {
        auto expected = Blank(w, h);
        IxaImageAccessor out(expected.get(), 1);
        UnsharpMaskPostProcess post(&out);
        // Generic has intensity 1 and radius 2.5. At scale 0.75 these become 0.75 and 1.875, and
        // that result has to differ.
        post.SetIntensity(1 * scale);
        post.SetRadius(2.5 * scale);
        // Setup comes first, then the lines from top to bottom, then Release. The image is
        // compared after Release and not before.
        post.Setup(IntRect(0, 0, w, h), PixelFormat(PF_RGB48));
        for (int y = 0; y < h; ++y)
            post.ProcessLine(y, w, plain->GetRow(y));
        post.Release();
        if (scale == 1.0)
            EXPECT_TRUE(amtest::ImagesEqual(*expected, *sharpened));
        else
            EXPECT_FALSE(amtest::ImagesEqual(*expected, *sharpened))
                << "not the kernel methods' three quarters";
    }
}

TEST_F(FilterKRibbonTest, ThreadCountsGiveTheSameBytes)
{
    auto source = Scene(90, 70);
    // Text runs with anti-aliasing and Photo - Grained with artificial detail, so these steps too
    // must not depend on how the rows are shared among threads.
    for (const char* preset : {"Generic", "Text", "Photo - Grained"})
    {
        auto one = Method(preset);
        one->SetThreadCount(1);
        auto many = Method(preset);
        many->SetThreadCount(7);
        EXPECT_TRUE(amtest::ImagesEqual(*Run(*one, *source, 333, 250), *Run(*many, *source, 333, 250)))
            << preset;
    }
    // an output of several chunks: each is written while the next is computed
    auto one = Method("Generic");
    one->SetThreadCount(1);
    auto many = Method("Generic");
    many->SetThreadCount(6);
    EXPECT_TRUE(amtest::ImagesEqual(*Run(*one, *source, 1800, 1400), *Run(*many, *source, 1800, 1400)));
}

TEST_F(FilterKRibbonTest, PreviewCacheResumesAnInterruptedPreviewWithoutASeam)
{
    ASSERT_NE(GetPreviewCache(), nullptr);
    auto source = Scene(60, 90);
    const int w = 150, h = 225;
    // artificial detail on, unsharp masking off: finished rows are kept
    auto method = Method("Photo - Grained", [](FilterKRibbon& m) { m.SetEnabled(0, 0); });
    // Run gets no job here, so this reference picture is made without the preview cache.
    auto whole = Run(*method, *source, w, h);

    auto dest = Blank(w, h);
    IxaImageAccessor in(source.get(), 0);
    CountingAccessor out(dest.get(), 1);
    TestJob job;
    job.preview = true;
    // The count belongs to out, so the run stops itself after about 40 of its 225 rows.
    job.abortWhen = [&] { return out.writes >= 40; };
    const FloatRect area(0, 0, 60, 90);
    EXPECT_FALSE(method->Resize(&in, area, &out, IntRect(0, 0, w, h), &job));
    const PreviewCache::CacheImage* kept = GetPreviewCache()->Find(job.key);
    ASSERT_NE(kept, nullptr);
    // Copied out now, because the later runs change what the cache holds under this key.
    const int rows = kept->lineCount;
    // One fewer than 40 is allowed, as a row is counted at the start of its write and the abort
    // can be seen before it is finished.
    EXPECT_GE(rows, 39);
    EXPECT_LT(rows, h);

    // the same preview again: the kept rows are restored, the rest computed
    auto again = Blank(w, h);
    // A new, black destination, so rows that were finished before the abort can come from the
    // cache alone.
    CountingAccessor out2(again.get(), 1);
    // out still stands at 40 or more writes, so with the old condition this run would be aborted
    // at once.
    job.abortWhen = nullptr;
    EXPECT_TRUE(method->Resize(&in, area, &out2, IntRect(0, 0, w, h), &job));
    EXPECT_EQ(out2.writes, h) << "each row once: restored or computed";
    EXPECT_TRUE(amtest::ImagesEqual(*whole, *again));
    EXPECT_EQ(GetPreviewCache()->Find(job.key)->lineCount, h);

    // and once more: everything from the cache, the source never read
    auto third = Blank(w, h);
    IxaImageAccessor out3(third.get(), 1);
    CountingAccessor countingIn(source.get(), 0);
    EXPECT_TRUE(method->Resize(&countingIn, area, &out3, IntRect(0, 0, w, h), &job));
    EXPECT_EQ(countingIn.reads, 0);
    EXPECT_TRUE(amtest::ImagesEqual(*whole, *third));
    EXPECT_EQ(method->GetProgress(), 0.0f) << "no run under way";
}

TEST_F(FilterKRibbonTest, ASharpenedPreviewIsKeptOnlyWhenComplete)
{
    auto source = Scene(60, 90);
    auto method = Method("Generic");
    auto dest = Blank(150, 225);
    IxaImageAccessor in(source.get(), 0);
    CountingAccessor out(dest.get(), 1);
    TestJob job;
    job.preview = true;
    job.abortWhen = [&] { return out.writes >= 40; };
    EXPECT_FALSE(method->Resize(&in, FloatRect(0, 0, 60, 90), &out, IntRect(0, 0, 150, 225), &job));
    // Each TestJob has the same key, so this also needs a cache without an entry from another
    // test.
    EXPECT_EQ(GetPreviewCache()->Find(job.key), nullptr);
    // a complete one is kept, and shown again without reading the source
    job.abortWhen = nullptr;
    // The same out is used again with its count already past 40, which is why abortWhen was
    // cleared first.
    EXPECT_TRUE(method->Resize(&in, FloatRect(0, 0, 60, 90), &out, IntRect(0, 0, 150, 225), &job));
    ASSERT_NE(GetPreviewCache()->Find(job.key), nullptr);
    auto again = Blank(150, 225);
    CountingAccessor countingIn(source.get(), 0);
    IxaImageAccessor out2(again.get(), 1);
    EXPECT_TRUE(method->Resize(&countingIn, FloatRect(0, 0, 60, 90), &out2, IntRect(0, 0, 150, 225), &job));
    EXPECT_EQ(countingIn.reads, 0);
    EXPECT_TRUE(amtest::ImagesEqual(*dest, *again));
    GetPreviewCache()->Store(&out2, IntRect(0, 0, 150, 0), job.key); // an empty rectangle changes nothing
    ASSERT_NE(GetPreviewCache()->Find(job.key), nullptr);
    // a save job never touches the cache
    TestJob save;
    Run(*method, *source, 150, 225, &save);
    // The save has the same key but preview is false. The one entry is that of the complete
    // preview.
    EXPECT_EQ(GetPreviewCache()->GetCount(), 1u);
}

TEST_F(FilterKRibbonTest, ProgressCanBeAskedFromAnotherThreadAtAnyTime)
{
    auto source = Scene(120, 90);
    auto method = Method("Text");
    EXPECT_EQ(method->GetProgress(), 0.0f);
    std::atomic<bool> running{true};
    std::atomic<int> seen{0};
    // Asks for progress without a pause while the main thread resizes. The counters are atomic, as
    // both threads use them.
    std::thread poller(
        [&]
        {
            float last = 0;
            while (running)
            {
                const float p = method->GetProgress(), lines = method->GetLinesDone();
                EXPECT_GE(p, 0.0f);
                EXPECT_LE(p, 1.0f);
                EXPECT_GE(lines, 0.0f);
                EXPECT_LE(lines, 1.0f);
                // Progress is 0 before the run and falls back to 0 after it. Leaving zeros out
                // keeps that drop from failing the check that progress does not go backwards.
                if (p > 0)
                {
                    // Text has anti-aliasing on, so a reading above zero already includes that
                    // pass.
                    EXPECT_GE(p, 0.08f) << "the anti-aliasing pass counts first";
                    EXPECT_GE(p, last);
                    last = p;
                    ++seen;
                }
            }
        });
    Run(*method, *source, 800, 600);
    // Has to come before join, or the poller would never leave its loop.
    running = false;
    poller.join();
    // Without a single reading above zero the checks inside the loop would have proved nothing.
    // The 800 x 600 output gives the poller time for one.
    EXPECT_GT(seen, 0);
    EXPECT_EQ(method->GetProgress(), 0.0f);
    EXPECT_EQ(method->GetLinesDone(), 0.0f);
}

TEST_F(FilterKRibbonTest, LayoutsThatCannotBeResizedAreRefused)
{
    auto source = Scene(20, 20);
    auto generic = Method("Generic");
    struct Case
    {
        PixelFormat dest;
        IntRect rect;
    };
    // The source is RGB48. The first two destinations have another format, while the third has the
    // right one but a rectangle without width.
    for (const Case& c : {Case{PixelFormat(PF_RGB24), IntRect(0, 0, 40, 40)},
                          Case{PixelFormat(PF_RGB64), IntRect(0, 0, 40, 40)},
                          Case{PixelFormat(PF_RGB48), IntRect(0, 0, 0, 40)}})
    {
        auto dest = Blank(40, 40, c.dest);
        IxaImageAccessor in(source.get(), 0);
        CountingAccessor out(dest.get(), 1);
        EXPECT_FALSE(generic->Resize(&in, FloatRect(0, 0, 20, 20), &out, c.rect, nullptr));
        // The refusal must come before the first line, so the destination is left as it was.
        EXPECT_EQ(out.writes, 0);
    }
    auto dest = Blank(40, 40);
    IxaImageAccessor in(source.get(), 0);
    CountingAccessor out(dest.get(), 1);
    // Everything but the width is valid here. NaN makes every ordered comparison false, so a test
    // such as width <= 0 would let it through.
    EXPECT_FALSE(generic->Resize(&in, FloatRect(0, 0, NAN, 20), &out, IntRect(0, 0, 40, 40), nullptr));
    EXPECT_EQ(out.writes, 0);
}

} // namespace
