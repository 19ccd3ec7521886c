// The one-dimensional convolution filter base.
#include "filters/Convolution1D.h"

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

// Convolves an image with a one-dimensional kernel along rows or columns. BuildKernel runs first,
// and its kernel and bias go to the convolver, whose tap count then sets how far the source area
// reaches beyond the output. Begin prepares the kernel, the working format and an empty row cache;
// ProcessLine reads the enlarged area and runs the matching 8-bit or 16-bit pass.
void Tav_Convolution1D::UseKernel()
{
    BuildKernel();
    m_convolver.SetKernel(m_kernel, m_bias);
}

// Builds the kernel itself, so the answer does not depend on Begin having run. Five taps widen the
// area by 2 pixels before and 2 after: x - 2, width + 4.
void Tav_Convolution1D::AdjustSourceRect(IntRect& rect, int)
{
    UseKernel();
    const int taps = m_convolver.Taps();
    if (m_direction == kHorizontal)
    {
        rect.x -= taps / 2;
        rect.width += taps - 1;
    }
    else
    {
        rect.y -= taps / 2;
        rect.height += taps - 1;
    }
}

void Tav_Convolution1D::Begin()
{
    UseKernel();
    m_wide = WideRows(); // rows of an earlier run are not this run's
    m_line.SetFormat(WorkingFormat8or16(m_outputFormat));
    if (ImageAccessor* input = m_host->GetInput(0, m_part))
        input->SetPixelFormat(m_line.GetFormat());
}

void Tav_Convolution1D::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    const int taps = m_convolver.Taps();
    // Must reach as far as AdjustSourceRect does. With 5 taps, a vertical pass for y = 10 reads
    // rows 8 to 12, one per tap, and a horizontal pass reads one longer row.
    const IntRect area = m_direction == kHorizontal ? IntRect(x - taps / 2, y, width + taps - 1, 1)
                                                    : IntRect(x, y - taps / 2, width, taps);
    const uint8_t* const* rows = ReadRows(m_host->GetInput(0, m_part), area, this);
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!rows || !out)
    {
        Fail("Out of memory for a line of the convolution");
        return;
    }
    const PixelFormat& format = m_line.GetFormat();
    if (format.GetBitsPerSample() == 16)
    {
        const int s = format.GetBytesPerPixel() / 2;
        auto* out16 = reinterpret_cast<uint16_t*>(out);
        if (m_direction == kHorizontal)
            m_convolver.Row16(s, reinterpret_cast<const uint16_t*>(rows[0]), out16, width);
        else
        {
            // The cache needs typed row pointers, so the byte pointers are converted into a member
            // array that is reused from line to line.
            m_rows16.resize(static_cast<size_t>(taps));
            for (int k = 0; k < taps; ++k)
                m_rows16[static_cast<size_t>(k)] = reinterpret_cast<const uint16_t*>(rows[k]);
            // Passing the number of the first row lets the cache recognise rows it widened for the
            // line before, so moving down one line converts just one new row.
            m_convolver.ColumnWide16(s, m_wide.Get(m_rows16.data(), y - taps / 2, taps, x, int64_t(width) * s),
                                     out16, width);
        }
    }
    else if (m_direction == kHorizontal)
        m_convolver.Row8(format.GetBytesPerPixel(), rows[0], out, width);
    else
    {
        const int s = format.GetBytesPerPixel();
        m_convolver.ColumnWide8(s, m_wide.Get(rows, y - taps / 2, taps, x, int64_t(width) * s), out, width);
    }
    m_line.Commit(destination, this);
}
