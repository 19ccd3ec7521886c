// The JPEG-artefact reduction filter.
#include "filters/ReduceJpegArtifacts.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "filters/JpegArtifactKernel.h"

#include <algorithm>

// Runs the JPEG-artefact line kernel over the image in a 16-bit working format. Begin fixes the
// amount, the format and the sample counts for the run and switches the input to that format,
// which is what lets ProcessLine read the fetched rows as 16-bit samples. AdjustSourceRect and
// ProcessLine widen their rectangles by the same kernel margin, so the two must change together.
void ReduceJpegArtifacts::Begin()
{
    // A setting of 50 becomes 0.5, which the kernel turns into a blend of 64 out of 128.
    m_amount = ParamDouble(m_host, "Amount") / 100;
    const PixelFormat work = WorkingFormat16(m_outputFormat);
    m_line.SetFormat(work);
    m_samples16 = std::max(work.GetBytesPerPixel() / 2, 1);
    m_colourSamples = std::min(work.GetColorChannels(), 16);
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(work);
}

void ReduceJpegArtifacts::AdjustSourceRect(IntRect& rect, int)
{
    rect.x -= kJpegArtifactMargin;
    rect.y -= kJpegArtifactMargin;
    rect.width += 2 * kJpegArtifactMargin;
    rect.height += 2 * kJpegArtifactMargin;
}

void ReduceJpegArtifacts::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const uint8_t* const* rows =
        ReadRows(m_host->GetInput(0, m_part),
                 IntRect(x - kJpegArtifactMargin, y - kJpegArtifactMargin, width + 2 * kJpegArtifactMargin,
                         2 * kJpegArtifactMargin + 1),
                 this);
    auto* out = reinterpret_cast<uint16_t*>(m_line.Get(destination, x, y, width, this));
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the artefact reduction");
        return;
    }
    const uint16_t* samples[2 * kJpegArtifactMargin + 1];
    // The kernel wants the rows from top to bottom, with the output line y at index
    // kJpegArtifactMargin.
    for (int r = 0; r < 2 * kJpegArtifactMargin + 1; ++r)
        samples[r] = reinterpret_cast<const uint16_t*>(rows[r]);
    ReduceJpegArtifactsLine(samples, m_samples16, m_colourSamples, m_amount, out, width);
    m_line.Commit(destination, this);
}

GfxFilter* CreateReduceJpegArtifacts(GfxFilterHost* host, int part)
{
    return CreateInitialised<ReduceJpegArtifacts>(host, part);
}
