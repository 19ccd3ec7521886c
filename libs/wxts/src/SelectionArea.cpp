// Selection areas through quarter turns and mirroring: both corners are
// mapped as whole pixels and the result spans them.
#include "wxts/SelectionArea.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Truncation toward zero that stays defined for any coordinate.
int64_t Truncate(double value)
{
    // NaN passes through clamp, since comparisons with it are false, and casting it to an integer
    // is undefined.
    if (std::isnan(value))
        return 0;
    // The bound lies below 2^53 and far inside int64_t, so the cast is exact and the later corner
    // sums cannot overflow.
    return static_cast<int64_t>(std::clamp(value, -9.0e15, 9.0e15));
}

} // namespace

void SelectionArea::InitPixels()
{
    *this = SelectionArea();
}

void SelectionArea::InitFractions()
{
    // The reset comes first because it overwrites the mode along with the rest.
    InitPixels();
    mode = kFractions;
}

void SelectionArea::SetPixelRect(const FloatRect& rect)
{
    mode = kPixels;
    SetRect(rect);
}

void SelectionArea::SetFractionRect(const FloatRect& rect)
{
    mode = kFractions;
    SetRect(rect);
}

// Leaves the mode to the caller and accepts empty or negative sizes, which Transformed then hands
// back unchanged.
void SelectionArea::SetRect(const FloatRect& rect)
{
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
    set = true;
}

void SelectionArea::CopyTransformed(const SelectionArea& source, int imageWidth, int imageHeight,
                                    int quarterTurns, bool mirror)
{
    *this = source.Transformed(imageWidth, imageHeight, quarterTurns, mirror);
}

// Maps the first and last covered pixel and spans them again. In a 100x50 image, pixels (10,5)
// sized 20x10 after one turn: corners (10,5) and (29,14) become (44,10) and (35,29), giving
// (35,10) sized 10x20.
SelectionArea SelectionArea::Transformed(int imageWidth, int imageHeight, int quarterTurns, bool mirror) const
{
    // The negated comparisons also catch NaN sizes.
    if (imageWidth <= 0 || imageHeight <= 0 || !(width > 0) || !(height > 0))
        return *this;
    // Brings negative turns into 0 to 3: -1 gives 3.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const double scaleX = IsPixels() ? 1.0 : imageWidth;
    const double scaleY = IsPixels() ? 1.0 : imageHeight;
    const int64_t turnedWidth = turns % 2 ? imageHeight : imageWidth;
    const int64_t turnedHeight = turns % 2 ? imageWidth : imageHeight;

    struct Corner
    {
        int64_t x, y;
    };
    // Cases 4 to 7 are cases 0 to 3 flipped left to right after the turn.
    const auto map = [&](Corner c) -> Corner
    {
        const int64_t right = turnedWidth - 1, bottom = turnedHeight - 1;
        switch (turns + (mirror ? 4 : 0))
        {
        case 0:
            return {c.x, c.y};
        case 1:
            return {right - c.y, c.x};
        case 2:
            return {right - c.x, bottom - c.y};
        case 3:
            return {c.y, bottom - c.x};
        case 4:
            return {right - c.x, c.y};
        case 5:
            return {c.y, c.x};
        case 6:
            return {c.x, bottom - c.y};
        default:
            return {right - c.y, bottom - c.x};
        }
    };
    const double px = x * scaleX, py = y * scaleY;
    const Corner nearCorner = map({Truncate(px), Truncate(py)});
    // The far corner is the last pixel inside, hence the minus one here and the plus one in the
    // sizes below.
    const Corner farCorner = map({Truncate(px + width * scaleX - 1), Truncate(py + height * scaleY - 1)});
    const int64_t left = std::min(nearCorner.x, farCorner.x), top = std::min(nearCorner.y, farCorner.y);

    SelectionArea result = *this;
    result.x = static_cast<float>(left);
    result.y = static_cast<float>(top);
    result.width = static_cast<float>(std::max(nearCorner.x, farCorner.x) - left + 1);
    result.height = static_cast<float>(std::max(nearCorner.y, farCorner.y) - top + 1);
    // Fractions refer to the turned image, whose sides are swapped after an odd turn: left 35 of
    // 50 becomes 0.7.
    if (!IsPixels())
    {
        result.x /= static_cast<float>(turnedWidth);
        result.width /= static_cast<float>(turnedWidth);
        result.y /= static_cast<float>(turnedHeight);
        result.height /= static_cast<float>(turnedHeight);
    }
    return result;
}
