// The resize-quality harness (run by the main job, never as a test): every
// picture is reduced by one fixed reference (libvips vips_resize, Lanczos-3,
// no box pre-shrink) by 2, 3, 4 and 2.5, enlarged back to its size by each
// contender, and compared with the original on its luma, without a border of
// three times the factor: PSNR and SSIM on real photographs, SSIM on a zone
// plate and on text, PSNR on a ramp (geometry), MTF50 and overshoot on a
// slanted edge. The contenders are a table: this project's methods (the nine
// kernels without unsharp masking, K-Ribbon, K-Ribbon XL and K-Ribbon Max with the settings
// compared) and the peers (libvips' enlargement, bicubic whatever kernel is
// asked, and its nohalo interpolator; MagickCore's Lanczos, Catrom and
// Mitchell). A later method joins with one line in Contenders().
#include "graphmethods/FilterKRibbonMax.h"
#include "graphmethods/FilterKRibbonXLMT.h"
#include "kribbon/FilterKRibbon.h"

#include "builtin/BuiltInGfxFilters.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "gfxlib/IxaImageAccessor.h"
#include "resamplers/FilterGeneralInterpolation.h"
#include "tessary/IxaImage.h"

#include "MagickPeer.h"
#include "QualityFixtures.h"
#include "QualityMetrics.h"

#include <magick/MagickCore.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using quality::RgbImage;

namespace
{

// Enlarges small to width x height into out; false when it cannot.
using Enlarge = std::function<bool(const RgbImage& small, int width, int height, RgbImage& out)>;

struct Contender
{
    std::string name;
    Enlarge enlarge;
};

VipsImage* ToVips(const RgbImage& image)
{
    return vips_image_new_from_memory_copy(image.samples.data(), image.samples.size() * 2, image.width,
                                           image.height, 3, VIPS_FORMAT_USHORT);
}

// The result's top left width x height (a transform may give a pixel more).
bool FromVips(VipsImage* image, int width, int height, RgbImage& out)
{
    if (!image || vips_image_get_width(image) < width || vips_image_get_height(image) < height)
        return false;
    VipsImage* cut = nullptr;
    if (vips_crop(image, &cut, 0, 0, width, height, NULL))
        return false;
    size_t size = 0;
    auto* data = static_cast<uint16_t*>(vips_image_write_to_memory(cut, &size));
    g_object_unref(cut);
    if (!data || size != size_t(width) * height * 6)
    {
        g_free(data);
        return false;
    }
    out = RgbImage(width, height);
    std::memcpy(out.samples.data(), data, size);
    g_free(data);
    return true;
}

// The one reduction every contender starts from.
bool Reduce(const RgbImage& image, double factor, RgbImage& out)
{
    VipsImage* in = ToVips(image);
    VipsImage* small = nullptr;
    const bool ok =
        !vips_resize(in, &small, 1 / factor, "vscale", 1 / factor, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0,
                     NULL) &&
        FromVips(small, int(std::lround(image.width / factor)), int(std::lround(image.height / factor)), out);
    g_object_unref(in);
    if (small)
        g_object_unref(small);
    return ok;
}

Contender VipsResize()
{
    return {"libvips vips_resize (bicubic)", [](const RgbImage& s, int w, int h, RgbImage& out)
            {
                VipsImage* in = ToVips(s);
                VipsImage* big = nullptr;
                const bool ok =
                    !vips_resize(in, &big, double(w) / s.width, "vscale", double(h) / s.height, NULL) &&
                    FromVips(big, w, h, out);
                g_object_unref(in);
                if (big)
                    g_object_unref(big);
                return ok;
            }};
}

// vips_affine with the interpolator that vips_resize enlarges with, or another,
// on centred positions: vips_resize 8.14 displaces its input by half a pixel
// only, so that it samples half an output pixel off the centre of each
// output pixel; here the output is displaced back, so that the interpolators
// are compared, not the placement.
Contender VipsInterpolator(const char* name, const char* interpolator)
{
    return {name, [interpolator](const RgbImage& s, int w, int h, RgbImage& out)
            {
                VipsImage* in = ToVips(s);
                VipsInterpolate* interpolate = vips_interpolate_new(interpolator);
                VipsImage* big = nullptr;
                const bool ok = interpolate &&
                                !vips_affine(in, &big, double(w) / s.width, 0, 0, double(h) / s.height,
                                             "interpolate", interpolate, "idx", 0.5, "idy", 0.5, "odx", -0.5,
                                             "ody", -0.5, "extend", VIPS_EXTEND_COPY, NULL) &&
                                FromVips(big, w, h, out);
                g_object_unref(in);
                if (interpolate)
                    g_object_unref(interpolate);
                if (big)
                    g_object_unref(big);
                return ok;
            }};
}

Contender Magick(const char* name, FilterTypes filter)
{
    return {name, [filter](const RgbImage& s, int w, int h, RgbImage& out)
            {
                ExceptionInfo* exception = AcquireExceptionInfo();
                Image* in =
                    ConstituteImage(s.width, s.height, "RGB", ShortPixel, s.samples.data(), exception);
                Image* big = in ? ResizeImage(in, w, h, filter, 1.0, exception) : nullptr;
                bool ok = false;
                if (big)
                {
                    out = RgbImage(w, h);
                    ok = ExportImagePixels(big, 0, 0, w, h, "RGB", ShortPixel, out.samples.data(), exception);
                    DestroyImage(big);
                }
                if (in)
                    DestroyImage(in);
                DestroyExceptionInfo(exception);
                return ok;
            }};
}

// One of this project's methods with the values of a preset, changed by
// settings text, run as the resize jobs run it.
Contender Ours(const std::string& name, Filter* prototype, const wchar_t* preset,
               const wchar_t* settings = L"")
{
    return {name, [=](const RgbImage& s, int w, int h, RgbImage& out)
            {
                std::unique_ptr<Filter> method(prototype->CloneWithSettings());
                method->CopyValuesFrom(FindPreset(*prototype, preset, false)->values);
                // settings text keeps the switches it does not name as the preset has them
                const wxString text = wxString(method->ToSettingsText(false)) + " " + settings;
                if (*settings && !method->ParseSettingsText(text))
                    return false;
                // the rows lie back to back, without the padding IxaImage would give them
                IxaImage source(const_cast<uint16_t*>(s.samples.data()), s.width, s.height,
                                PixelFormat(PF_RGB48), s.width * 6);
                out = RgbImage(w, h);
                IxaImage dest(out.samples.data(), w, h, PixelFormat(PF_RGB48), w * 6);
                IxaImageAccessor in(&source, 0), target(&dest, 1);
                return method->Resize(&in, FloatRect(0, 0, float(s.width), float(s.height)), &target,
                                      IntRect(0, 0, w, h), nullptr);
            }};
}

std::vector<Contender> Contenders()
{
    std::vector<Contender> c;
    FilterGeneralInterpolation* kernels[] = {new FilterNearest, new FilterBilinear, new FilterHermite,
                                             new FilterBell,    new FilterMitchell, new FilterCatmullRom,
                                             new FilterBSpline, new FilterBicubic,  new FilterLanczos};
    for (FilterGeneralInterpolation* kernel : kernels)
    {
        RegisterResizeMethod(kernel, nullptr);
        c.push_back(Ours(std::string(kernel->GetName().utf8_str()), kernel, L"Without Unsharp masking"));
    }
    auto* kribbon = new FilterKRibbon;
    RegisterResizeMethod(kribbon, nullptr);
    c.push_back(Ours("K-Ribbon Generic, no detail, no USM", kribbon, L"Generic", L"-nousm -de 0"));
    c.push_back(Ours("K-Ribbon Generic, no detail", kribbon, L"Generic", L"-de 0"));
    c.push_back(Ours("K-Ribbon Generic", kribbon, L"Generic"));
    c.push_back(Ours("K-Ribbon Text", kribbon, L"Text"));
    auto* xl = new FilterKRibbonXLMT;
    RegisterResizeMethod(xl, nullptr);
    c.push_back(Ours("K-Ribbon XL Generic, no detail", xl, L"Generic", L"-de 0"));
    c.push_back(Ours("K-Ribbon XL Generic", xl, L"Generic"));
    auto* max = new FilterKRibbonMax;
    RegisterResizeMethod(max, nullptr);
    c.push_back(Ours("K-Ribbon Max, effects off", max, L"Generic", L"-norfd -sh 100 -fg 0 -ar 0 -cr 0"));
    c.push_back(Ours("K-Ribbon Max Generic", max, L"Generic"));
    c.push_back(VipsResize());
    c.push_back(VipsInterpolator("libvips bicubic, centred", "bicubic"));
    c.push_back(VipsInterpolator("libvips nohalo, centred", "nohalo"));
    c.push_back(Magick("MagickCore Lanczos", LanczosFilter));
    c.push_back(Magick("MagickCore Catrom", CatromFilter));
    c.push_back(Magick("MagickCore Mitchell", MitchellFilter));
    return c;
}

struct Scores
{
    bool ok = true;
    double photoPsnr = 0, photoSsim = 0, zoneSsim = 0, textSsim = 0, rampPsnr = 0;
    quality::EdgeMeasure edge;
};

Scores Failed()
{
    Scores s;
    s.ok = false;
    return s;
}

struct Pictures
{
    std::vector<quality::Fixture> photos;
    RgbImage zone, edge, text, ramp;
};

struct Reduced
{
    std::vector<RgbImage> photos;
    RgbImage zone, edge, text, ramp;
};

Scores Score(const Contender& contender, const Pictures& g, const Reduced& r, double factor)
{
    const int border = int(std::ceil(3 * factor));
    Scores s;
    auto run = [&](const RgbImage& small, const RgbImage& original, quality::Plane& got, quality::Plane& want)
    {
        RgbImage big;
        if (small.width == 0 || !contender.enlarge(small, original.width, original.height, big))
            return false;
        got = quality::Luma(big, border);
        want = quality::Luma(original, border);
        return true;
    };
    quality::Plane got, want;
    for (size_t i = 0; i < g.photos.size(); ++i)
    {
        if (!run(r.photos[i], g.photos[i].image, got, want))
            return Failed();
        s.photoPsnr += quality::Psnr(got, want) / double(g.photos.size());
        s.photoSsim += quality::Ssim(got, want) / double(g.photos.size());
    }
    if (!run(r.zone, g.zone, got, want))
        return Failed();
    s.zoneSsim = quality::Ssim(got, want);
    s.textSsim = run(r.text, g.text, got, want) ? quality::Ssim(got, want) : NAN;
    if (!run(r.ramp, g.ramp, got, want))
        return Failed();
    s.rampPsnr = quality::Psnr(got, want);
    if (!run(r.edge, g.edge, got, want))
        return Failed();
    s.edge = quality::MeasureSlantedEdge(got);
    return s;
}

void PrintRow(const std::string& name, const Scores& s)
{
    if (!s.ok)
    {
        std::printf("%-38s   (failed)\n", name.c_str());
        return;
    }
    std::printf("%-38s %7.2f %7.4f %7.4f %7.4f %7.2f %7.3f %7.1f\n", name.c_str(), s.photoPsnr, s.photoSsim,
                s.zoneSsim, s.textSsim, s.rampPsnr, s.edge.valid ? s.edge.mtf50 : NAN, s.edge.overshoot);
}

// The goal: K-Ribbon and K-Ribbon XL without artificial detail sharper
// (MTF50) and with less overshoot than the peer, at an SSIM on the
// photographs at most 0.002 below.
void PrintGoal(const std::vector<Contender>& contenders, const std::vector<Scores>& scores)
{
    auto find = [&](const std::string& name) -> const Scores*
    {
        for (size_t i = 0; i < contenders.size(); ++i)
            if (contenders[i].name == name && scores[i].ok)
                return &scores[i];
        return nullptr;
    };
    for (const char* ours : {"K-Ribbon Generic, no detail", "K-Ribbon Generic, no detail, no USM",
                             "K-Ribbon XL Generic, no detail"})
        for (const char* peer : {"MagickCore Lanczos", "libvips nohalo, centred"})
        {
            const Scores *a = find(ours), *b = find(peer);
            if (!a || !b)
                continue;
            const bool sharper = a->edge.mtf50 > b->edge.mtf50,
                       cleaner = a->edge.overshoot < b->edge.overshoot;
            const bool ssim = a->photoSsim >= b->photoSsim - 0.002;
            std::printf(
                "  %s vs %s: MTF50 %.3f vs %.3f (%s), overshoot %.1f%% vs %.1f%% (%s), photo SSIM %.4f vs "
                "%.4f (%s): %s\n",
                ours, peer, a->edge.mtf50, b->edge.mtf50, sharper ? "higher" : "not higher",
                a->edge.overshoot, b->edge.overshoot, cleaner ? "lower" : "not lower", a->photoSsim,
                b->photoSsim, ssim ? "equal or better" : "worse",
                sharper && cleaner && ssim ? "met" : "not met");
        }
}

} // namespace

int main(int, char** argv)
{
    if (!bench::StartPeers(argv[0]))
        return 1;
    InstallBuiltInGfxFilters();
    Pictures g;
    g.photos = quality::Photographs();
    if (g.photos.empty())
    {
        std::fprintf(stderr, "ResizeQuality_bench: the test photographs are not available\n");
        return 0;
    }
    constexpr int kSide = 480;
    g.zone = quality::ZonePlate(kSide);
    g.edge = quality::SlantedEdge(kSide);
    g.text = quality::Text(kSide);
    g.ramp = quality::Ramp(kSide);
    const std::vector<Contender> contenders = Contenders();

    std::printf(
        "Resize quality: reduced by the factor with vips_resize (Lanczos-3, gap 0), enlarged back by each "
        "method;\nluma of %zu photographs (",
        g.photos.size());
    for (size_t i = 0; i < g.photos.size(); ++i)
        std::printf("%s%s %dx%d", i ? ", " : "", g.photos[i].name.c_str(), g.photos[i].image.width,
                    g.photos[i].image.height);
    std::printf(
        ") and of %dx%d synthetic pictures,\nwithout a border of 3 x factor pixels. PSNR in dB, SSIM "
        "(11x11 Gaussian, sigma 1.5), MTF50 in cycles per pixel\nof the full size (higher is sharper), "
        "overshoot in percent of the edge's step (lower is cleaner).\n",
        kSide, kSide);
    std::printf("Slanted edge before any resize: MTF50 %.3f.\n",
                quality::MeasureSlantedEdge(quality::Luma(g.edge, 3)).mtf50);
    for (double factor : {2.0, 3.0, 4.0, 2.5})
    {
        Reduced r;
        bool ok = true;
        for (const quality::Fixture& photo : g.photos)
        {
            r.photos.emplace_back();
            ok &= Reduce(photo.image, factor, r.photos.back());
        }
        ok &= Reduce(g.zone, factor, r.zone) && Reduce(g.edge, factor, r.edge) &&
              Reduce(g.ramp, factor, r.ramp);
        if (g.text.width)
            Reduce(g.text, factor, r.text);
        if (!ok)
        {
            std::printf("\nfactor %g: the reference reduction failed: %s\n", factor, vips_error_buffer());
            continue;
        }
        std::printf("\nfactor %g\n%-38s %7s %7s %7s %7s %7s %7s %7s\n", factor, "method", "PSNR", "SSIM",
                    "zone", "text", "ramp", "MTF50", "over%");
        std::printf("%-38s %7s %7s %7s %7s %7s %7s %7s\n", "", "photos", "photos", "SSIM", "SSIM", "PSNR",
                    "edge", "edge");
        std::vector<Scores> scores;
        for (const Contender& contender : contenders)
        {
            scores.push_back(Score(contender, g, r, factor));
            PrintRow(contender.name, scores.back());
        }
        std::printf("Goal at factor %g:\n", factor);
        PrintGoal(contenders, scores);
    }
    ClearResizeMethods();
    bench::StopPeers();
    return 0;
}
