// Crop, aspect fitting, mirror and quarter turns of a document image.
#include "documents/ImageOperations.h"

#include "wxts/FormatNumber.h"

#include <algorithm>
#include <cmath>

const OrientationRow kOrientationTable[8] = {
    {0, 0, 1, 0, 0, 1},   // as stored
    {0, 1, 0, -1, 1, 0},  // 90 degrees clockwise
    {1, 1, -1, 0, 0, -1}, // 180
    {1, 0, 0, 1, -1, 0},  // 270
    {1, 0, -1, 0, 0, 1},  // mirrored
    {1, 1, 0, -1, -1, 0}, // mirrored, 90
    {0, 1, 1, 0, 0, -1},  // mirrored, 180
    {0, 0, 0, 1, 1, 0},   // mirrored, 270
};

namespace
{

// floor(v + 0.5) as an int, for values that may be anything.
int RoundDown(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::floor(std::clamp(v, -2.0e9, 2.0e9) + 0.5));
}

// The fitted size, in fractions of the crop, of the largest rectangle of the
// requested pixel aspect inside aspectRect; false when there is nothing to fit.
bool FitAspect(const ImageOperations& ops, double& w, double& h)
{
    const IntRect& c = ops.cropPixels;
    if (!(ops.aspect > 0) || c.width <= 0 || c.height <= 0)
        return false;
    double r = ops.GetQuarterTurns() % 2 ? 1.0 / ops.aspect : ops.aspect;
    r /= double(c.width) / c.height;
    const DoubleRect& a = ops.aspectRect;
    const double m = std::max(a.width, a.height);
    if (r > 1)
    {
        w = m;
        h = m / r;
    }
    else
    {
        w = r * m;
        h = m;
    }
    return std::isfinite(w) && std::isfinite(h) && std::isfinite(a.x + a.y + a.width + a.height);
}

// v brought into [low, high]; the lower bound wins when they cross.
template <class T> T ClampLowWins(T v, T low, T high)
{
    return std::max(low, std::min(v, high));
}

// Fractions of the source brought inside it.
void ClampFractions(SelectionArea& area)
{
    const auto fraction = [](float v, float fallback)
    { return std::isnan(v) ? fallback : std::clamp(v, 0.0f, 1.0f); };
    area.x = fraction(area.x, 0);
    area.y = fraction(area.y, 0);
    area.width = std::min(fraction(area.width, 1), 1 - area.x);
    area.height = std::min(fraction(area.height, 1), 1 - area.y);
}

// The rounded pixel span of a fraction span, inside [0, size) and at least
// one pixel (nothing without a source).
void RoundSpan(float start, float length, int size, int32_t& outStart, int32_t& outLength)
{
    if (size <= 0)
    {
        outStart = outLength = 0;
        return;
    }
    outStart = std::clamp(RoundDown(double(start) * size), 0, size - 1);
    outLength = std::clamp(RoundDown(double(length) * size), 1, size - outStart);
}

} // namespace

ImageOperations::ImageOperations()
{
    crop.SetFractionRect(FloatRect(0, 0, 1, 1));
    crop.set = false;
}

void ImageOperations::Clear()
{
    *this = ImageOperations();
}

void ImageOperations::Reset(int width, int height)
{
    Clear();
    sourceWidth = std::max(width, 0);
    sourceHeight = std::max(height, 0);
    cropPixels = IntRect(0, 0, sourceWidth, sourceHeight);
}

void ImageOperations::SetCrop(const SelectionArea& area)
{
    crop = area;
    if (crop.IsPixels())
    {
        const float w = sourceWidth > 0 ? float(sourceWidth) : 1,
                    h = sourceHeight > 0 ? float(sourceHeight) : 1;
        crop.SetFractionRect(FloatRect(area.x / w, area.y / h, area.width / w, area.height / h));
        crop.set = area.set;
    }
    ClampFractions(crop);
    RoundSpan(crop.x, crop.width, sourceWidth, cropPixels.x, cropPixels.width);
    RoundSpan(crop.y, crop.height, sourceHeight, cropPixels.y, cropPixels.height);
}

void ImageOperations::Rotate(int quarterTurns, bool toggleFlip)
{
    if (toggleFlip)
        flipHorizontal = !flipHorizontal;
    const int turns = ((quarterTurns & 3) + GetQuarterTurns()) & 3;
    rotation = float(turns * 90);
}

int ImageOperations::GetQuarterTurns() const
{
    return RoundDown(double(rotation) / 90) & 3;
}

IntRect ImageOperations::GetCropRect() const
{
    double w = 0, h = 0;
    if (!FitAspect(*this, w, h))
        return cropPixels;
    const IntRect& c = cropPixels;
    const DoubleRect& a = aspectRect;
    IntRect r;
    r.width = std::clamp(RoundDown(w * c.width), 1, c.width);
    r.height = std::clamp(RoundDown(h * c.height), 1, c.height);
    r.x = ClampLowWins(c.x + RoundDown((a.x + a.width / 2 - w / 2) * c.width), c.x, c.x + c.width - r.width);
    r.y = ClampLowWins(c.y + RoundDown((a.y + a.height / 2 - h / 2) * c.height), c.y,
                       c.y + c.height - r.height);
    return r;
}

SelectionArea ImageOperations::GetCropArea() const
{
    double w = 0, h = 0;
    if (!FitAspect(*this, w, h))
        return crop;
    const DoubleRect& a = aspectRect;
    // The fitted rectangle is a crop of its own, whether the user cropped or
    // not.
    SelectionArea area = crop;
    area.set = true;
    area.width = float(std::min(crop.width * w, double(crop.width)));
    area.height = float(std::min(crop.height * h, double(crop.height)));
    area.x = ClampLowWins(float(crop.x + crop.width * (a.x + a.width / 2 - w / 2)), crop.x,
                          crop.x + crop.width - area.width);
    area.y = ClampLowWins(float(crop.y + crop.height * (a.y + a.height / 2 - h / 2)), crop.y,
                          crop.y + crop.height - area.height);
    return area;
}

void ImageOperations::TransformRect(DoubleRect& rect, bool inverse) const
{
    if (flipHorizontal && !inverse)
        rect.x = 1 - (rect.x + rect.width);
    const int q = GetQuarterTurns();
    const int n = inverse ? (4 - q) & 3 : q;
    for (int i = 0; i < n; ++i)
        rect = DoubleRect(1 - (rect.y + rect.height), rect.x, rect.height, rect.width);
    if (flipHorizontal && inverse)
        rect.x = 1 - (rect.x + rect.width);
}

wxString ImageOperations::ToText() const
{
    wxString text;
    if (crop.set)
    {
        const auto number = [](float v) { return FormatNumberC(0, 0, 7, v); };
        text += "--crop=\"" + number(crop.x) + ";" + number(crop.y) + ";" + number(crop.width) + ";" +
                number(crop.height) + "\" ";
    }
    if (flipHorizontal)
        text += "--fliphorz ";
    if (GetQuarterTurns() != 0)
        text += "--rotate=\"" + FormatNumberC(0, 2, 2, rotation) + "\" ";
    return text;
}
