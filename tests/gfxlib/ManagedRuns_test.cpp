// The small filters run by the filter manager over one destination: the
// result does not depend on the number of threads the run is given.
#include "filters/FilmGrain.h"
#include "filters/FilterFixExposure.h"
#include "filters/FilterSketchEdge3.h"
#include "filters/FilterVibrance.h"
#include "filters/GaussBlur.h"
#include "gfxlib/GfxFilterInfo.h"
#include "gfxlib/IxaImageAccessor.h"
#include "gfxlib/MultiThreadGfxFilterHost.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"
#include "filters/ReduceJpegArtifacts.h"
#include "korvel/CacheFilter.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThreadLock.h"

#include "FilterRun.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One filter to run: its factory, its parameter descriptor, and the values that replace the
// descriptor's defaults. An empty list leaves every default as it is.
struct Kind
{
    const char* name;
    GfxFilterFactory factory;
    const char* descriptor;
    std::vector<std::pair<const char*, double>> params;
};

// Answers every input index with the same source accessor, which it does not own; the accessor has
// to live as long as the run.
class SourceHost : public MultiThreadGfxFilterHost
{
public:
    SourceHost(MultiThreadGfxFilterManager* manager, ImageAccessor* source)
        : MultiThreadGfxFilterHost(manager), m_source(source)
    {
    }
    ImageAccessor* GetInputAccessor(int) override { return m_source; }

private:
    ImageAccessor* m_source;
};

// Runs one kind, as index 0, for a source accessor.
class OneKindManager : public MultiThreadGfxFilterManager
{
public:
    OneKindManager(const Kind& kind, ImageAccessor* source)
        : m_kind(kind), m_info(kind.descriptor), m_host(this, source)
    {
        // The descriptor has to be set before the values, since FindParam looks the names up among
        // the parameters it defines. The kind is held by reference and must outlive the manager.
        m_host.SetDescriptor(kind.descriptor);
        FilterParams& p = m_host.GetParams();
        for (const auto& [name, value] : kind.params)
            p.SetDouble(p.FindParam(name), value);
    }
    MultiThreadGfxFilterHost* GetHost() override { return &m_host; }
    GfxFilter* CreateFilter(GfxFilterHost* host, int index, int part) override
    {
        // Index 0 is the only filter; any other index gets null here and in GetFilterInfo. The
        // part number goes on to the factory, and each filter made here is released through
        // DeleteFilter.
        return index == 0 ? m_kind.factory(host, part) : nullptr;
    }
    const GfxFilterInfo* GetFilterInfo(int index) override { return index == 0 ? &m_info : nullptr; }
    void DeleteFilter(GfxFilter* filter) override { delete filter; }
    bool IsAborted() override { return false; }
    void SetProgress(int, double) override {}

private:
    const Kind& m_kind;
    GfxFilterInfo m_info;
    SourceHost m_host;
};

TEST(ManagedRuns, ResultsDoNotDependOnTheThreadCount)
{
    // This comes before the first run, so it is in effect before any of the worker threads exist.
    EnableThreadLocks();
    const Kind kinds[] = {
        {"blur", &CreateTav_GaussBlur, kTav_GaussBlurDescriptor, {{"Radius", 6}}},
        {"exposure", &CreateFilterFixExposure, kFilterFixExposureDescriptor, {{"Radius", 21}}},
        {"grain", &CreateFilmGrain, kFilmGrainDescriptor, {{"Film Grain", 40}}},
        {"artefacts", &CreateReduceJpegArtifacts, kReduceJpegArtifactsDescriptor, {{"Amount", 80}}},
        {"vibrance", &CreateFilterVibrance, kFilterVibranceDescriptor, {{"Intensity", 60}}},
        {"skedge", &CreateFilterSketchEdge3, kFilterSketchEdge3Descriptor, {}},
        {"cache", &CreateCacheFilter, kCacheFilterDescriptor, {{"SizePow2", 4}}},
    };
    const int w = 173, h = 121;
    auto source = gfxtest::MakeImage(w, h, PixelFormat(PF_ARGB64), [](int x, int y, int k) {
        // A checkerboard of 9 x 7 cells gives the filters strong edges, and the added 0..4095
        // gives them fine detail in each channel. The largest colour value is 52000 + 4095 =
        // 56095, so nothing overflows 16 bits; channel 3 is fully opaque.
        return k == 3 ? 65535 : ((x / 9 + y / 7) % 2 ? 9000 : 52000) + ((x * 2741 + y * 7919 + k * 333) & 0x0FFF);
    });
    // The rectangle leaves a margin on all sides of the 173 x 121 image: 13 columns on the left,
    // 10 on the right, 7 rows above and 14 below.
    const IntRect rect(13, 7, 150, 100);
    for (const Kind& kind : kinds)
    {
        std::unique_ptr<IxaImage> reference;
        for (int threads : {1, 2, 3, 8})
        {
            // Accessors, output and manager are made anew for each thread count, so no cached rows
            // or filter state pass from one run to the next.
            IxaImageAccessor input(source.get(), 0);
            std::unique_ptr<IxaImage> out(IxaImage::New(w, h, PixelFormat(PF_ARGB64)));
            // The comparison below covers whole rows, including pixels outside the rectangle.
            // Without clearing, those would hold arbitrary memory and differ between two outputs.
            std::memset(out->GetRow(0), 0, static_cast<size_t>(out->GetByteSize()));
            IxaImageAccessor output(out.get(), 1);
            OneKindManager manager(kind, &input);
            manager.SetThreadCount(threads);
            ASSERT_TRUE(manager.Run(0, &output, rect, false)) << kind.name << ": " << manager.GetRunError().c_str();
            // The single-threaded output comes first and becomes the reference. It is moved away,
            // so the loop has to continue before out is used again.
            if (!reference)
            {
                reference = std::move(out);
                continue;
            }
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(out->GetRow(y), reference->GetRow(y), static_cast<size_t>(w) * 8), 0)
                    << kind.name << " with " << threads << " threads, row " << y;
        }
    }
}

} // namespace
