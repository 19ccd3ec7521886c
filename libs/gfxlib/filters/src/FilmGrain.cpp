// The film-grain filter.
#include "filters/FilmGrain.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

// Adds film grain to a shifted copy of the input, working at 16 bits per sample. Begin builds the
// noise table from the strength, caches the offsets and sets the format; ProcessLine reads the
// shifted row and lets the noise object add the grain. Init and End both drop the table, so Begin
// must run before lines are grained.
void FilmGrain::Init()
{
    m_noise.Clear();
}

void FilmGrain::Begin()
{
    m_noise.Build(FilmGrainNoise::Amplitude(ParamDouble(m_host, "Film Grain")));
    m_xOffset = ParamInt(m_host, "Xoffset");
    m_yOffset = ParamInt(m_host, "Yoffset");
    m_line.SetFormat(WorkingFormat16(m_outputFormat));
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_line.GetFormat());
}

void FilmGrain::End()
{
    m_noise.Clear();
}

void FilmGrain::AdjustSourceRect(IntRect& rect, int)
{
    rect.x += ParamInt(m_host, "Xoffset");
    rect.y += ParamInt(m_host, "Yoffset");
}

void FilmGrain::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const uint8_t* const* rows =
        ReadRows(m_host->GetInput(0, m_part), IntRect(x + m_xOffset, y + m_yOffset, width, 1), this);
    auto* out = reinterpret_cast<uint16_t*>(m_line.Get(destination, x, y, width, this));
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the film grain");
        return;
    }
    const PixelFormat& work = m_line.GetFormat();
    const int s = work.GetBytesPerPixel() / 2;
    // The noise is placed by the output x and y, not by the shifted source position, so a change
    // of offset moves the picture under grain that stays in place.
    m_noise.ApplyLine(x, y, s, work.GetColorChannels(), reinterpret_cast<const uint16_t*>(rows[0]), out, width);
    m_line.Commit(destination, this);
}

GfxFilter* CreateFilmGrain(GfxFilterHost* host, int part)
{
    return CreateInitialised<FilmGrain>(host, part);
}
