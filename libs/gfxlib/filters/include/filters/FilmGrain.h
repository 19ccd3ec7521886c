// Repeatable monochrome film grain whose strength follows the brightness
// (see FilmGrainKernel.h), computed on 16-bit samples. The input area is the
// output area moved by (Xoffset, Yoffset); the grain follows output positions.
#pragma once

#include "filters/FilmGrainKernel.h"
#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterDescriptor.h"

inline constexpr char kFilmGrainDescriptor[] =
    GFX_DESC_RECORD("id", "0xA003") GFX_DESC_RECORD("name", "Film Grain")
        GFX_DESC_RECORD("params", "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;double "
                                  "Film Grain; def=25; max=100;");

class FilmGrain : public GfxFilter
{
public:
    using GfxFilter::GfxFilter;

    // No table until a run begins.
    void Init() override;
    // Builds the noise table from the strength "Film Grain" (0..100) and asks
    // the input in the 16-bit working format of the output.
    void Begin() override;
    // Frees the table.
    void End() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    void AdjustSourceRect(IntRect& rect, int input) override;

    const FilmGrainNoise& GetNoise() const { return m_noise; }

private:
    FilmGrainNoise m_noise;
    int m_xOffset = 0;
    int m_yOffset = 0;
    WorkLine m_line;
};

// A new filter of this kind for host and part.
GfxFilter* CreateFilmGrain(GfxFilterHost* host, int part);
