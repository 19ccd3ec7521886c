// The K-Ribbon Max chain's plan: stage choice, rectangles and values.
#include "interpolation/KRibbonMaxPlan.h"

#include "gfxlib/FilterLines.h"
#include "gfxlib/FilterParams.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

// Turns filter parameters and the input size into a plan: an ordered list of stages, the source
// and destination rectangles of the resampling stages, and the amounts for several others.
// PlanKRibbonMax takes the values collected by KRibbonMaxValues::Read and hands each resampling
// stage's destination on as the next one's source, so the order of its blocks is the order of the
// chain. No pixels are touched here. Two small helpers at the end derive a tag and a tile count
// for caching.
constexpr double kEpsilon = 1e-7;
constexpr int kMargin = 32; // where an intermediate image starts when a stage reads around it
// the program-wide detail factor of the film grain
constexpr double kDetailFactor = 1.0;

// Doublings of the neural step for a factor: none below 1.5, one below 3.5, else two.
int FactorClass(double factor)
{
    return factor < 1.5 ? 0 : factor < 3.5 ? 1 : 2;
}

} // namespace

// Values are taken over without range checks; PlanKRibbonMax does the clamping and refuses
// unusable sizes.
KRibbonMaxValues KRibbonMaxValues::Read(const FilterParams& p)
{
    KRibbonMaxValues v;
    v.sourceWidth = ParamDouble(p, "sourceWidth");
    v.sourceHeight = ParamDouble(p, "sourceHeight");
    v.destWidth = ParamInt(p, "destWidth");
    v.destHeight = ParamInt(p, "destHeight");
    v.reduceArtifacts = ParamDouble(p, "Reduce Artifacts", 1);
    v.sharpness = ParamDouble(p, "Sharpness", 1);
    v.brightenShadows = ParamDouble(p, "Brighten Shadows");
    v.fixOverexposure = ParamDouble(p, "Fix Overexposure");
    v.intensity = ParamDouble(p, "Intensity");
    v.radius = ParamDouble(p, "Radius");
    v.filmGrain = ParamDouble(p, "Film Grain");
    v.crispness = ParamDouble(p, "Crispness");
    v.enhanceDetail = ParamInt(p, "Enhance detail");
    v.vibrance = ParamInt(p, "Vibrance");
    v.type = ParamInt(p, "Type");
    v.previewCaching = ParamInt(p, "Preview Caching") != 0;
    return v;
}

bool KRibbonMaxPlan::Has(KRibbonMaxStage stage) const
{
    return std::find(stages.begin(), stages.end(), stage) != stages.end();
}

int KRibbonMaxTargetSize(int inputSize, double destSize, double sourceSize)
{
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(sourceSize > 0))
        return 1;
    // An input of 100 with source 200 and destination 300 gives 150. The limits are applied to the
    // double, because casting a value beyond the int range is undefined.
    const double size = std::round(destSize * inputSize / sourceSize);
    return size >= INT_MAX ? INT_MAX : size < 1 ? 1 : static_cast<int>(size);
}

double KRibbonMaxCrispnessFactor(double s)
{
    // Pairs of scale factor and strength, joined by straight lines. For s = 1.3, between 1.1 and
    // 1.5, the result is 0.15 + 0.2 * 0.2 / 0.4 = 0.25. The factors must stay ascending, since the
    // loop takes the first point above s.
    static constexpr double kPoints[][2] = {{1.03, 0}, {1.1, 0.15}, {1.5, 0.35}, {2.0, 0.5}, {4.0, 1.0}};
    if (s <= kPoints[0][0])
        return 0;
    for (int i = 1; i < 5; ++i)
        if (s < kPoints[i][0])
        {
            const double* a = kPoints[i - 1];
            const double* b = kPoints[i];
            return a[1] + (s - a[0]) * (b[1] - a[1]) / (b[0] - a[0]);
        }
    return 1;
}

KRibbonMaxPlan PlanKRibbonMax(const KRibbonMaxValues& v, int w0, int h0, bool serviceUsable)
{
    KRibbonMaxPlan plan;
    // An unusable size returns the plan before valid is set and with no stages in it.
    if (!(v.sourceWidth > 0) || !(v.sourceHeight > 0) || v.destWidth <= 0 || v.destHeight <= 0 || w0 <= 0 ||
        h0 <= 0)
        return plan;
    plan.valid = true;
    const double rx = v.destWidth / v.sourceWidth, ry = v.destHeight / v.sourceHeight;
    // The root mean square of both factors, so the larger one dominates: 1 and 7 give 5, not 4.
    const double s = std::sqrt((rx * rx + ry * ry) / 2);
    const int W = KRibbonMaxTargetSize(w0, v.destWidth, v.sourceWidth);
    const int H = KRibbonMaxTargetSize(h0, v.destHeight, v.sourceHeight);
    plan.targetWidth = W;
    plan.targetHeight = H;
    plan.meanFactor = s;
    plan.useService = v.type != 0 && serviceUsable;

    // values of the stages
    const double passes = std::pow(std::max(v.reduceArtifacts, 0.0), 1.2) * 4.7;
    const int n = std::clamp(static_cast<int>(std::ceil(passes)), 0, 5);
    for (int i = 0; i < n; ++i)
        plan.jpegAmounts.push_back(i == n - 1 ? (passes - (n - 1)) * 100 : 100);
    // Grows from 1.3 at factor 1 to 5.1 at factor 8 and stays there; 4.5 gives 3.2. A sharpness of
    // 1 or more brings the blur to 0.
    const double base = s < 1 ? 1.3 : (std::min(s, 8.0) - 1) / 7 * 3.8 + 1.3;
    plan.sharpenABlur = base * (v.sharpness < 0 ? 1 : 1 - std::min(v.sharpness, 1.0));
    // The factor is 0 up to a scale of 1.03, so Crispness drops out there, while SharpenB below
    // works from the unscaled setting and can still run.
    plan.crispness = v.crispness > kEpsilon ? v.crispness * KRibbonMaxCrispnessFactor(s) : v.crispness;
    plan.sharpenBIntensity = std::pow(std::max(v.crispness, 0.0) / 100, 0.66666);
    plan.filmGrain = v.filmGrain * kDetailFactor;

    // the resampling steps
    const int cx = FactorClass(rx), cy = FactorClass(ry);
    plan.classX = cx;
    plan.classY = cy;
    const bool reduce = rx < 1 || ry < 1;
    const bool neural = cx != 0 || cy != 0;
    // The neural step only multiplies by 2 or 4, so the rest is made up afterwards. A factor of
    // 1.7 is doubled and then shrunk (overshoot); 2.6 is doubled and then enlarged further (more).
    const bool overshootX = cx != 0 && (1 << cx) > rx, overshootY = cy != 0 && (1 << cy) > ry;
    const bool moreX = rx > (1 << cx), moreY = ry > (1 << cy);
    const bool overshoot = overshootX || overshootY, more = moreX || moreY;

    auto& stages = plan.stages;
    if (v.brightenShadows > kEpsilon || v.fixOverexposure > kEpsilon)
        stages.push_back(KRibbonMaxStage::Exposure);
    stages.insert(stages.end(), size_t(n), KRibbonMaxStage::Jpeg);

    DoubleRect previous(0, 0, w0, h0);
    if (reduce)
    {
        // The margin is used only when another resampling stage reads this image; as the last one
        // it starts at 0.
        const double m = neural || overshoot || more ? kMargin : 0;
        // Only an axis with a factor below 1 shrinks here. A 100 x 100 input with factors 0.5 and
        // 2 becomes 50 x 100, which the neural step then turns into 50 x 200.
        plan.downSamplerA = {previous, DoubleRect(m, m, rx < 1 ? W : w0, ry < 1 ? H : h0)};
        previous = plan.downSamplerA.dest;
        stages.push_back(KRibbonMaxStage::DownSamplerA);
    }
    if (neural)
    {
        // the x axis alone decides where the doubled image starts
        const double o = moreX || overshootX ? kMargin : 0;
        plan.neural = {previous, DoubleRect(o, o, previous.width * (1 << cx), previous.height * (1 << cy))};
        previous = plan.neural.dest;
        stages.push_back(KRibbonMaxStage::Neural);
    }
    if (overshoot)
    {
        // Factors 1.7 and 2.6 on 100 x 100 go from the doubled 200 x 200 to 170 x 200 here, and
        // the Scaler finishes with 170 x 260.
        const double at = more ? kMargin : 0;
        plan.downSamplerB = {
            previous, DoubleRect(at, at, overshootX ? W : previous.width, overshootY ? H : previous.height)};
        previous = plan.downSamplerB.dest;
        stages.push_back(KRibbonMaxStage::DownSamplerB);
    }
    if (more)
    {
        // The Scaler is never the first stage: with nothing queued before it, a Pass stage goes
        // ahead.
        if (stages.empty())
            stages.push_back(KRibbonMaxStage::Pass);
        plan.scaler = {previous, DoubleRect(0, 0, W, H)};
        stages.push_back(KRibbonMaxStage::Scaler);
    }

    // the finishing stages
    if (plan.crispness > kEpsilon)
        stages.push_back(KRibbonMaxStage::Crispness);
    if (plan.sharpenBIntensity > kEpsilon)
        stages.push_back(KRibbonMaxStage::SharpenB);
    if (v.enhanceDetail != 0)
        stages.push_back(KRibbonMaxStage::Detail);
    if (plan.sharpenABlur > 0 || (v.intensity > 0 && v.radius > 0))
        stages.push_back(KRibbonMaxStage::SharpenA);
    if (v.vibrance > 0)
        stages.push_back(KRibbonMaxStage::Vibrance);
    if (plan.filmGrain > 0)
        stages.push_back(KRibbonMaxStage::FilmGrain);
    if (v.previewCaching)
        stages.push_back(KRibbonMaxStage::Cache);
    // Guarantees that a valid plan has at least one stage.
    if (stages.empty())
        stages.push_back(KRibbonMaxStage::Pass);
    return plan;
}

String KRibbonMaxCacheTag(const FilterParams& params, double rx, double ry)
{
    String tag =
        params.ToText(nullptr, "sourceX|sourceY|destX|destY|sourceWidth|sourceHeight|destWidth|destHeight");
    // a separator between the factors, so that 2 and 22 never tag like 22 and 2
    String x, y;
    tag += "\n";
    tag += x.FormatNumber("1.0.3", rx);
    tag += "|";
    tag += y.FormatNumber("1.0.3", ry);
    return tag;
}

int KRibbonMaxCacheTiles(int width, int height)
{
    // Counts 64-pixel steps, always one more than the whole ones, with four tiles per column step:
    // 1920 x 1080 gives 17 * 124 = 2108. The product is formed in 64 bits and capped, and an empty
    // image still counts 4.
    const int64_t tiles =
        (int64_t(std::max(height, 0) >> 6) + 1) * (int64_t(std::max(width, 0) >> 6) * 4 + 4);
    return static_cast<int>(std::min<int64_t>(tiles, INT_MAX));
}
