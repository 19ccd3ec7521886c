// A rectangle of an image, in pixels or in fractions of the image size, with
// a flag telling whether it is set; mapped through quarter turns and a
// horizontal mirror. Used for the crop and the preview selection.
#pragma once

#include "tessary/Geometry.h"

struct SelectionArea
{
    enum Mode : int
    {
        kFractions = 0,
        kPixels = 1
    };

    float x = 0, y = 0, width = -1, height = -1;
    int mode = kPixels;
    bool set = false;

    // Empty (0, 0, -1, -1), not set, in pixels or in fractions.
    void InitPixels();
    void InitFractions();
    // The rectangle in that mode, set.
    void SetPixelRect(const FloatRect& rect);
    void SetFractionRect(const FloatRect& rect);
    // The rectangle in the present mode, set.
    void SetRect(const FloatRect& rect);
    FloatRect GetRect() const { return FloatRect(x, y, width, height); }
    bool IsPixels() const { return mode == kPixels; }

    void CopyFrom(const SelectionArea& other) { *this = other; }
    // This area becomes source mapped by Transformed.
    void CopyTransformed(const SelectionArea& source, int imageWidth, int imageHeight, int quarterTurns,
                         bool mirror);

    // The area in the image turned quarterTurns times clockwise (any integer,
    // taken modulo 4) and then, with mirror, mirrored horizontally. An area in
    // fractions stays in fractions of the turned image; mode and set flag are
    // kept. An area or image without size comes back unchanged.
    SelectionArea Transformed(int imageWidth, int imageHeight, int quarterTurns, bool mirror) const;

    bool operator==(const SelectionArea&) const = default;
};
