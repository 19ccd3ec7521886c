// Running the XL engine over images made in code: its scaler rectangles and
// tuning, a direct run, a run through a threaded manager, a source whose
// rows are each an allocation of their own (so that AddressSanitizer sees
// every read past a row), and the engine's sharp cubic computed here.
#pragma once

#include "interpolation/QvxGeometry.h"
#include "interpolation/QvxKernels.h"
#include "interpolation/QvxView2WithUsmDetail.h"

#include "FilterRun.h"
#include "TestManager.h"

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/GfxScalerFilter.h"
#include "gfxlib/IxaImageAccessor.h"
#include "tessary/ConvertPixelRow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qvxtest
{

struct Tuning
{
    double sharpness = 1.4;
    double edgeBoost = 0.2;
    double detailBoost = 0.2;
    bool skin = true;
    int enhanceDetail = 0;
};

inline void SetParams(FilterParams& p, double sw, double sh, int dw, int dh, const Tuning& t, double sx = 0,
                      double sy = 0)
{
    SetScalerParams(p, 0, 0, dw, dh, sx, sy, sw, sh);
    p.SetDouble(p.FindParam("sharpness"), t.sharpness);
    p.SetDouble(p.FindParam("edgeBoost"), t.edgeBoost);
    p.SetDouble(p.FindParam("detailBoost"), t.detailBoost);
    p.SetInt(p.FindParam("skinFilter"), t.skin ? 1 : 0);
    p.SetInt(p.FindParam("Enhance Detail"), t.enhanceDetail);
}

// One run of a kind on the calling thread over the whole destination; every
// run gets a run number of its own, as the manager gives, so that the
// detail filter's source cache never serves an earlier run's pixels.
inline std::unique_ptr<IxaImage> RunDirect(GfxFilterFactory factory, const char* descriptor, IxaImage& source,
                                           int dw, int dh, const Tuning& t, PixelFormat out, double sw = 0,
                                           double sh = 0)
{
    gfxtest::FilterRun run(factory, descriptor);
    SetParams(run.Params(), sw > 0 ? sw : source.GetWidth(), sh > 0 ? sh : source.GetHeight(), dw, dh, t);
    AssignRunId(&run.host);
    return run.Run({&source}, IntRect(0, 0, dw, dh), dw, dh, out);
}

inline std::unique_ptr<IxaImage> Scale(IxaImage& source, int dw, int dh, const Tuning& t = Tuning(),
                                       double sw = 0, double sh = 0)
{
    return RunDirect(&CreateQvxView2WithUsmDetail, kQvxView2WithUsmDetailDescriptor, source, dw, dh, t,
                     source.GetFormat(), sw, sh);
}

// The same through a threaded manager; with blocks, the kind is declared
// "overpartition", so that the run is cut into blocks of lines.
inline std::unique_ptr<IxaImage> ScaleThreaded(IxaImage& source, int dw, int dh, const Tuning& t, int threads,
                                               bool blocks, std::string* error = nullptr)
{
    static const std::string blockDescriptor =
        std::string(kQvxView2WithUsmDetailDescriptor) + GFX_DESC_FLAG("overpartition");
    IxaImageAccessor in(&source, 0);
    std::unique_ptr<IxaImage> out(IxaImage::New(dw, dh, source.GetFormat()));
    IxaImageAccessor dest(out.get(), 1);
    gfxtest::TestManager manager(&CreateQvxView2WithUsmDetail,
                                 blocks ? blockDescriptor.c_str() : kQvxView2WithUsmDetailDescriptor, &in);
    SetParams(manager.GetHost()->GetParams(), source.GetWidth(), source.GetHeight(), dw, dh, t);
    manager.SetThreadCount(threads);
    // a small budget, so that blocks are cut as well
    manager.SetLineBudget(uint32_t(dw) * uint32_t(source.GetFormat().GetBytesPerPixel()) * 80);
    if (!manager.Run(&dest, IntRect(0, 0, dw, dh)))
    {
        if (error)
            *error = manager.GetRunError().c_str();
        return nullptr;
    }
    return out;
}

// A source whose GetLines hands out rows that are each a heap block of
// exactly the asked width, pixels outside the image by clamping.
class ExactRowsAccessor : public ImageAccessor
{
public:
    explicit ExactRowsAccessor(IxaImage* image) : m_image(image) { SetPixelFormat(image->GetFormat()); }
    int GetWidth() override { return m_image->GetWidth(); }
    int GetHeight() override { return m_image->GetHeight(); }
    void ReadLine(int x, int y, int width, void* destination, const void*) override
    {
        const PixelFormat own = m_image->GetFormat();
        const uint8_t* from = m_image->GetRow(y) + int64_t(x) * own.GetBytesPerPixel();
        ConvertPixelRow(own, from, destination, GetPixelFormat(), false, width, true, false);
    }
    void WriteLine(int, int, int, const void*, const void*) override {}
    const uint8_t* const* GetLines(const IntRect& rect, const void* reader) override
    {
        const int bpp = GetPixelFormat().GetBytesPerPixel();
        m_rows.clear();
        m_pointers.clear();
        for (int i = 0; i < rect.height; ++i)
        {
            m_rows.push_back(std::make_unique<uint8_t[]>(size_t(rect.width) * bpp));
            ReadLineWrapped(rect.x, rect.y + i, rect.width, m_rows.back().get(), reader);
            m_pointers.push_back(m_rows.back().get());
        }
        widest = std::max(widest, rect.width);
        return m_pointers.data();
    }
    int widest = 0;

private:
    IxaImage* m_image;
    std::vector<std::unique_ptr<uint8_t[]>> m_rows;
    std::vector<const uint8_t*> m_pointers;
};

// The engine's sharp cubic of sample k at output (x, y) for a run from the
// whole source to dw x dh: the 4 x 4 sum of the source, clamped at the edges.
inline int SharpCubic(const IxaImage& source, int dw, int dh, double sharpness, int x, int y, int k)
{
    const QvxAxis columns = QvxAxis::Make(0, source.GetWidth(), 0, dw);
    const QvxAxis rows = QvxAxis::Make(0, source.GetHeight(), 0, dh);
    const QvxSharpCubic kernel(sharpness);
    const QvxTaps tx = MakeQvxTaps(columns.Position(x), kernel, true);
    const QvxTaps ty = MakeQvxTaps(rows.Position(y), kernel, false);
    int64_t sum = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            const int sx = std::clamp(tx.f - 1 + j, 0, source.GetWidth() - 1);
            const int sy = std::clamp(ty.f - 1 + i, 0, source.GetHeight() - 1);
            sum += int64_t(ty.sharp[i]) * tx.sharp[j] * gfxtest::Sample(source, sx, sy, k);
        }
    return sum < 16384 ? 0 : sum >= (int64_t(1) << 30) ? 65535 : int(sum >> 14);
}

// The same size, layout and pixels (row padding is not compared).
inline bool SameBytes(const IxaImage& a, const IxaImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetFormat() != b.GetFormat())
        return false;
    const size_t bytes = size_t(a.GetWidth()) * a.GetFormat().GetBytesPerPixel();
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), bytes) != 0)
            return false;
    return true;
}

} // namespace qvxtest
