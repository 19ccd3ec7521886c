// The unsharp-masking filter: kernel, pass-through and the sharpened lines.
#include "interpolation/UnsharpMasking.h"

#include "UnsharpMaskingRows.h"

#include "gfxlib/FilterFactory.h"
#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"
#include "tessary/SimdSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Turns NaN and infinities into 0. The callers' std::clamp would let a NaN through, and an
// infinite value becomes 0 here, not the upper limit.
double FiniteParam(GfxFilterHost* host, const char* name)
{
    const double v = ParamDouble(host, name);
    return std::isfinite(v) ? v : 0.0;
}

// The kernel half size of the parameters: the larger of the two reaches.
int HalfSize(double radius, double blur)
{
    // A radius of 2.3 with a blur of 1 gives 3, hence a kernel of 7 by 7.
    return static_cast<int>(std::max(std::ceil(radius), std::ceil(blur)));
}

} // namespace

// Moves the requested area by the offsets and grows it by the kernel's reach on each side. The
// limits on radius and blur have to match those in Begin, or the area would not fit the rows that
// ProcessLine reads.
void UnsharpMasking::AdjustSourceRect(IntRect& rect, int)
{
    const double radius = std::clamp(FiniteParam(m_host, "radius"), 0.0, 50.0);
    const double blur = std::clamp(FiniteParam(m_host, "blur"), 0.0, 10.0);
    const int reach = HalfSize(radius, blur);
    rect.x += ParamInt(m_host, "Xoffset") - reach;
    rect.y += ParamInt(m_host, "Yoffset") - reach;
    rect.width += 2 * reach;
    rect.height += 2 * reach;
}

void UnsharpMasking::Begin()
{
    m_input = m_host->GetInput(0, m_part);
    const PixelFormat work = WorkingFormat8or16(m_input ? m_input->GetPixelFormat() : m_outputFormat);
    if (m_input && !(m_input->GetPixelFormat() == work))
        m_input->SetPixelFormat(work);
    m_line.SetFormat(work);

    m_xOffset = ParamInt(m_host, "Xoffset");
    m_yOffset = ParamInt(m_host, "Yoffset");
    const double blur = std::clamp(FiniteParam(m_host, "blur"), 0.0, 10.0);
    const double radius = std::clamp(FiniteParam(m_host, "radius"), 0.0, 50.0);
    const double intensity = std::clamp(FiniteParam(m_host, "intensity"), 0.0, 10.0);
    const bool noSharpen = intensity < 0.01 || radius < 0.01;
    const bool noBlur = blur < 0.001;
    m_passThrough = noSharpen && noBlur;
    m_kernel.clear();
    // A half size of 0 makes ProcessLine read exactly one row of the plain width, which the
    // pass-through copy depends on.
    m_half = 0;
    if (m_passThrough)
        return;

    const int R = HalfSize(radius, blur), n = 2 * R + 1;
    m_half = R;
    std::vector<double> sharpen(static_cast<size_t>(n)), soften(static_cast<size_t>(n));
    double sharpenSum = 0, softenSum = 0;
    for (int i = 0; i < n; ++i)
    {
        const double d = i - R;
        // The weight falls to exp(-3), about 0.05, at a distance of radius. Skipping this when
        // noSharpen is set also avoids dividing by a zero radius; the 0.01 added to blur below
        // does the same job there.
        sharpen[static_cast<size_t>(i)] = noSharpen ? 0 : std::exp(-3 * d * d / (radius * radius));
        soften[static_cast<size_t>(i)] = noBlur ? 0 : std::exp(-d * d / (blur + 0.01));
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // Both kernels are products of one row and one column, and these sums include the
            // centre, so they normalise the whole square.
            sharpenSum += sharpen[static_cast<size_t>(i)] * sharpen[static_cast<size_t>(j)];
            softenSum += soften[static_cast<size_t>(i)] * soften[static_cast<size_t>(j)];
        }
    m_kernel.assign(static_cast<size_t>(n) * n, 0);
    int64_t others = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            if (i == R && j == R)
                continue;
            double v = 0;
            // Sharpening contributes negative weights and blur positive ones. Each sum is zero
            // when its part is off, so the tests also guard the divisions.
            if (!noSharpen)
                v += (-intensity * 4096 / sharpenSum) *
                     (sharpen[static_cast<size_t>(i)] * sharpen[static_cast<size_t>(j)]);
            if (!noBlur)
                v += (4096 / softenSum) * (soften[static_cast<size_t>(i)] * soften[static_cast<size_t>(j)]);
            const int32_t w = static_cast<int32_t>(std::floor(v + 0.5));
            m_kernel[static_cast<size_t>(i) * n + j] = w;
            others += w;
        }
    // The centre takes whatever the rounded neighbours leave, so the weights add up to exactly
    // 4096 and flat areas gain no bias. With radius 1, intensity 1 and no blur, the sides are -169
    // and the corners -8, so the centre is 4096 + 708 = 4804.
    m_kernel[static_cast<size_t>(R) * n + R] = static_cast<int32_t>(4096 - others);
}

void UnsharpMasking::End()
{
    m_kernel = {};
}

void UnsharpMasking::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    uint8_t* out = m_line.Get(destination, x, y, width, this);
    if (!out)
    {
        Fail("Out of memory for a line of the unsharp mask");
        return;
    }
    const PixelFormat& work = m_line.GetFormat();
    const int R = m_half, n = 2 * R + 1;
    // The window starts half a kernel up and left of the offset position, so the kernel's centre
    // falls on the source pixel that belongs to x, y.
    const uint8_t* const* rows =
        ReadRows(m_input, IntRect(x + m_xOffset - R, y + m_yOffset - R, width + 2 * R, n), this);
    if (!rows)
    {
        Fail("The unsharp mask could not read its input");
        return;
    }
    if (m_passThrough)
        std::memcpy(out, rows[0], size_t(width) * size_t(work.GetBytesPerPixel()));
    else
    {
        // One scratch per thread, so lines processed at the same time do not share it.
        thread_local UsmRowsScratch scratch;
        UsmRowsJob job;
        job.rows = rows;
        job.size = n;
        job.kernel = m_kernel.data();
        // Counts sample slots in a pixel, including any the format leaves unused: 8 bytes at 16
        // bits give 4.
        job.samples = work.GetBytesPerPixel() / (work.GetBitsPerSample() / 8);
        job.count = int64_t(width) * job.samples;
        job.bits = work.GetBitsPerSample();
        job.out = out;
        SelectUsmRows(SimdEnabled())(job, scratch);
    }
    m_line.Commit(destination, this);
}

GfxFilter* CreateUnsharpMasking(GfxFilterHost* host, int part)
{
    return CreateInitialised<UnsharpMasking>(host, part);
}
