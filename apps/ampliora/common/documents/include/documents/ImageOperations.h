// The edits of a document image that never touch its pixels: the crop (in
// fractions of the unrotated source, with its rounded pixel form), a crop
// narrowed to an aspect ratio, a horizontal mirror applied before a
// clockwise rotation in quarter turns; and the orientation table that maps
// the operated source back to the stored pixels.
#pragma once

#include "tessary/Geometry.h"
#include "wxts/SelectionArea.h"

#include <wx/string.h>

#include <cstdint>

// One row of the orientation table. Output column c of output line y of the
// operated source, with the effective crop (cx, cy, cw, ch), is the stored
// pixel x = (cw - 1) t0 + cx + c t2 + y t4, y = (ch - 1) t1 + cy + c t3 + y t5.
struct OrientationRow
{
    int t0, t1, t2, t3, t4, t5;
};

// Rows by orientation index: quarter turns + 4 when mirrored.
extern const OrientationRow kOrientationTable[8];

struct ImageOperations
{
    // Width / height of the crop in pixels; not above 0: free.
    double aspect = -1;
    // Where, in fractions of the pixel crop, the aspect-constrained crop is
    // centred.
    DoubleRect aspectRect{0, 0, 1, 1};
    // The user's crop in fractions of the unrotated, unmirrored source; its
    // set flag tells whether the user cropped.
    SelectionArea crop;
    // crop rounded to source pixels, always inside the source and at least
    // one pixel wide and high (0 x 0 only without a source).
    IntRect cropPixels{0, 0, 0, 0};
    bool flipHorizontal = false;
    // Clockwise, a multiple of 90 in [0, 270].
    float rotation = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;

    ImageOperations();

    // Defaults for no source (cropPixels and the source size 0).
    void Clear();
    // Defaults for a source of that size (cropPixels 0, 0, width, height).
    void Reset(int width, int height);
    // Stores the crop and rounds it to pixels. Fractions are brought inside
    // the source first (a crop read from a hand-edited text may reach
    // anywhere); an area given in pixels is taken as pixels of the source.
    void SetCrop(const SelectionArea& area);
    // With toggleFlip the mirror is inverted first; the turns then add to the
    // rotation modulo four.
    void Rotate(int quarterTurns, bool toggleFlip);

    // floor(rotation / 90 + 0.5) & 3 (0 for a rotation that is no number).
    int GetQuarterTurns() const;
    // Quarter turns + 4 when mirrored: the row of the orientation table.
    int GetOrientation() const { return GetQuarterTurns() + (flipHorizontal ? 4 : 0); }
    // The crop in source pixels, narrowed to aspect when one is set: the
    // largest rectangle of that pixel aspect centred in aspectRect of the
    // crop, at least 1 x 1, inside the crop.
    IntRect GetCropRect() const;
    // The same construction on crop in fractions, a set crop; crop itself
    // without an aspect.
    SelectionArea GetCropArea() const;
    // Maps a rectangle in fractions from the source orientation to the
    // displayed one (mirror, then turns), or back with inverse.
    void TransformRect(DoubleRect& rect, bool inverse) const;

    // The pieces of the per-image command line: --crop="x;y;w;h" when the crop
    // is set, --fliphorz when mirrored, --rotate="90.00" when turned; each
    // followed by a blank; empty for an unedited image.
    wxString ToText() const;
};
