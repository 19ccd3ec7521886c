// The output size rule: the one source of every output size.
#include "documents/amSizeSettings.h"

#include "formats/ImageInfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

// Resolves the requested fields into one consistent output size. ComputeOutputSize turns requests
// into pixels and inches, settles the resolution, derives both pixel sizes from it, applies the
// follow mode and the limit, and then expresses each result in the unit its caller asked for. The
// limit is shared by the whole process and atomic, so it may be changed while another thread
// computes.
std::atomic<uint32_t> g_maxOutputDimension{1000000};

bool IsLengthUnit(int unit)
{
    // Relies on the length units being contiguous in the enumeration, from inch to point.
    return unit >= kUnitInch && unit <= kUnitPoint;
}

// A requested pixel size: a percentage of the reference or pixels (any other
// unit counts as pixels); 0 when unset.
double RequestedPixels(const amSizeSettings& s, int index, double reference)
{
    if (!s.IsSet(index))
        return 0;
    return s.GetUnit(index) == kUnitPixelPercent ? s.GetValue(index) * reference / 100 : s.GetValue(index);
}

// A requested print size in inches; -1 for a unit that is no print unit, 0
// when unset.
double RequestedInches(const amSizeSettings& s, int index, int unit, double referenceInches)
{
    if (!s.IsSet(index))
        return 0;
    if (!IsValidUnit(unit))
        unit = kUnitInch;
    if (IsLengthUnit(unit))
        return LengthToInches(unit, s.GetValue(index));
    if (unit == kUnitPrintPercent)
        return referenceInches * s.GetValue(index) / 100;
    return -1;
}

// One width or height output from its basis (pixels or inches).
double SizeOutputValue(const amSizeSettings& s, int index, int unit, bool pixelBasis, double basis,
                       double reference)
{
    const int basisUnit = pixelBasis ? kUnitPixels : kUnitInch;
    if (!IsValidUnit(unit))
        unit = basisUnit;
    // A set field asked for in its own unit is returned exactly as entered, free of conversion
    // error and also of the limit applied to the basis.
    if (s.IsSet(index) && s.GetUnit(index) == unit)
        return s.GetValue(index);
    // A pixel basis cannot answer in print units or the reverse, so asking for a width in inches
    // gives 0.
    if (GetUnitKind(unit) != GetUnitKind(basisUnit))
        return 0;
    if (unit == basisUnit)
        return basis;
    if (IsPercentUnit(unit))
        return basis * 100 / reference;
    return ConvertLengthValue(kUnitInch, unit, basis);
}

void Put(const SizeOutput& out, double value)
{
    // Callers leave out what they do not need by passing a null pointer.
    if (out.value)
        *out.value = value;
}

} // namespace

void SetMaxOutputDimension(uint32_t pixels)
{
    g_maxOutputDimension = pixels;
}

uint32_t GetMaxOutputDimension()
{
    return g_maxOutputDimension;
}

bool amSizeSettings::ComputeOutputSize(const hv::BasicImageInfo& source, SizeOutput width, SizeOutput height,
                                       SizeOutput printWidth, SizeOutput printHeight,
                                       SizeOutput resolution) const
{
    const double W = source.GetWidth(), H = source.GetHeight();
    double R = source.GetXDpi();
    // The comparison is also false for NaN. Later divisions by R need a positive, finite value.
    if (!(R > 0) || !std::isfinite(R))
        R = kDefaultDpi;

    const double pw = RequestedPixels(*this, kFieldWidth, W), ph = RequestedPixels(*this, kFieldHeight, H);
    const double iw = RequestedInches(*this, kFieldPrintWidth, GetPrintUnit(), W / R);
    const double ih = RequestedInches(*this, kFieldPrintHeight, m_unit[kFieldPrintHeight], H / R);
    const bool w = IsSet(kFieldWidth), h = IsSet(kFieldHeight);
    const bool pwSet = IsSet(kFieldPrintWidth), phSet = IsSet(kFieldPrintHeight);

    // An explicit resolution wins, then pixels over inches of the width, then of the height: 3000
    // pixels over 10 inches gives 300 dpi.
    double r = R;
    if (IsSet(kFieldXResolution))
    {
        const double v = m_value[kFieldXResolution];
        switch (m_unit[kFieldXResolution])
        {
        case kUnitDpcm:
            r = v * 2.54;
            break;
        case kUnitResolutionPercent:
            r = R * v / 100;
            break;
        default:
            r = v;
            break;
        }
    }
    else if (w && pwSet)
        r = pw / iw;
    else if (h && phSet)
        r = ph / ih;

    // An unset axis scales with the resolution and so keeps its print size: 4000 pixels at 300 dpi
    // become 2000 at 150. A print size takes precedence over pixels; where the pair set r, both
    // agree.
    double X = !w && !pwSet ? r / R * W : pwSet ? iw * r : pw;
    double Y = !h && !phSet ? r / R * H : phSet ? ih * r : ph;
    // The following axis replaces whatever was computed for it: X 3000 from a 4000 x 3000 source
    // gives Y 2250.
    if (m_mode == kSizeModeHeightFollows)
        Y = H / W * X;
    else if (m_mode == kSizeModeWidthFollows)
        X = Y / (H / W);

    // At least 1, since std::clamp requires that the bounds do not cross.
    const double limit = std::max<uint32_t>(GetMaxOutputDimension(), 1);
    // Catches the infinities and NaN that an empty source or a zero print size produces above.
    const bool sized = W > 0 && H > 0 && r > 0 && std::isfinite(r) && std::isfinite(X) && std::isfinite(Y);
    if (!sized)
    {
        // Every requested output is zeroed, so a caller that ignores the result reads no stale
        // value.
        for (const SizeOutput* out : {&width, &height, &printWidth, &printHeight, &resolution})
            Put(*out, 0);
        return false;
    }
    // Each axis is limited separately, so an extreme size can lose its proportions. The print
    // sizes below follow the limited pixels.
    X = std::clamp(X, 1.0, limit);
    Y = std::clamp(Y, 1.0, limit);

    Put(width, SizeOutputValue(*this, kFieldWidth, width.unit, true, X, W));
    Put(height, SizeOutputValue(*this, kFieldHeight, height.unit, true, Y, H));
    Put(printWidth, SizeOutputValue(*this, kFieldPrintWidth, printWidth.unit, false, X / r, W / R));
    Put(printHeight, SizeOutputValue(*this, kFieldPrintHeight, printHeight.unit, false, Y / r, H / R));
    switch (resolution.unit)
    {
    case kUnitResolutionPercent:
        Put(resolution, r * 100 / R);
        break;
    case kUnitDpcm:
        Put(resolution, r / 2.54);
        break;
    default:
        Put(resolution, r);
        break;
    }
    return true;
}
