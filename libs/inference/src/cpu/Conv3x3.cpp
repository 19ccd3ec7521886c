// Packing, kernel choice and the split of a convolution over the workers:
// bands of rows, each row through every output group in turn so that the
// three input rows it reads stay in the core's cache.
#include "Conv3x3.h"

#include "Activation.h"
#include "tessary/SimdSwitch.h"

#include <algorithm>

namespace inference::cpu
{

// Chooses a row kernel, repacks the weights into the layout that kernel reads and runs it over the
// picture from several threads. The kernel's group size fixes the layout, so a Conv3x3 keeps the
// kernel it was built with and runs no other. FusePReLU has to come before the runs it should
// affect, because it fills the slopes that Run hands to the kernel. Run changes no member: its
// tasks read the packed data together and write separate rows or separate groups of planes.
const Conv3x3Kernel* FindConv3x3Kernel(ConvEngine engine, std::string* error)
{
    // Auto takes the first entry that passes, so the order here is the order of preference. Static
    // storage keeps the returned pointer valid for as long as a Conv3x3 refers to it.
    static const Conv3x3Kernel kernels[] = {
        {ConvEngine::Avx512, kConv3x3GroupAvx512, &Conv3x3RowAvx512},
        {ConvEngine::Avx2, kConv3x3GroupAvx2, &Conv3x3RowAvx2},
        {ConvEngine::Generic, kConv3x3GroupGeneric, &Conv3x3RowGeneric},
    };
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const auto supported = [](ConvEngine e)
    {
        return e == ConvEngine::Generic || (e == ConvEngine::Avx512 && avx512) ||
               (e == ConvEngine::Avx2 && avx2);
    };
    for (const Conv3x3Kernel& k : kernels)
    {
        // A named engine is matched whatever SimdEnabled says, and if the processor lacks it the
        // search ends in the error instead of falling back. Auto reaches Generic at the latest.
        if (engine == ConvEngine::Auto
                ? supported(k.engine) && (SimdEnabled() || k.engine == ConvEngine::Generic)
                : k.engine == engine)
        {
            if (supported(k.engine))
                return &k;
            break;
        }
    }
    if (error)
        *error = "this processor lacks the instructions of the chosen convolution engine";
    return nullptr;
}

Conv3x3::Conv3x3(const ConvolutionParams& p, const Conv3x3Kernel& kernel)
    : m_kernel(kernel), m_numInput(p.numInput), m_numOutput(p.numOutput),
      m_groups((p.numOutput + kernel.groupSize - 1) / kernel.groupSize), m_activation(p.activation),
      m_activationParams(p.activationParams)
{
    const int g = kernel.groupSize;
    m_packed.assign(size_t(m_groups) * size_t(m_numInput) * 9 * size_t(g), 0.f);
    m_bias.assign(size_t(m_groups) * size_t(g), 0.f);
    for (int o = 0; o < m_numOutput; ++o)
    {
        // With groups of 8, output 19 goes to group 2, lane 3. The weights of one tap for all
        // lanes lie side by side, in the order the kernel broadcasts them; lanes past the last
        // output stay zero.
        const int group = o / g, lane = o % g;
        if (p.bias)
            m_bias[size_t(o)] = p.biases[size_t(o)];
        for (int i = 0; i < m_numInput; ++i)
            for (int t = 0; t < 9; ++t)
                m_packed[((size_t(group) * size_t(m_numInput) + size_t(i)) * 9 + size_t(t)) * size_t(g) +
                         size_t(lane)] =
                    p.weights[(size_t(o) * size_t(m_numInput) + size_t(i)) * 9 + size_t(t)];
    }
}

bool Conv3x3::FusePReLU(const PReLUParams& prelu)
{
    // One slope per output is all the kernel takes, so a second PReLU is refused as well.
    if (m_activation != Activation::None || !m_slopes.empty())
        return false;
    m_slopes.assign(m_bias.size(), 0.f);
    for (int o = 0; o < m_numOutput; ++o)
        m_slopes[size_t(o)] = prelu.slopes[prelu.numSlope == 1 ? 0 : size_t(o)];
    return true;
}

void Conv3x3::Run(const BlobView& in, const BlobView& out, ThreadPool& pool) const
{
    const int g = m_kernel.groupSize;
    const int h = out.shape.h;
    // Padded to whole groups like the weights; the kernel computes the surplus lanes but skips
    // storing where the plane is null.
    std::vector<float*> outPlanes(size_t(m_groups) * size_t(g), nullptr);
    std::copy(out.planes.begin(), out.planes.end(), outPlanes.begin());

    Conv3x3Args base;
    base.in = in.planes.data();
    base.inChannels = m_numInput;
    base.w = out.shape.w;
    base.rowStride = out.rowStride;
    const bool fused = KernelActivation(m_activation);
    base.activation = fused ? m_activation : Activation::None;
    if (fused && !m_activationParams.empty())
    {
        base.param0 = m_activationParams[0];
        base.param1 = m_activationParams.size() > 1 ? m_activationParams[1] : 0.f;
    }

    // Enough bands for the workers to even out; with few rows, the output
    // groups are split too.
    const int threads = pool.GetThreadCount();
    // 8 threads and 1080 rows give 32 bands and no group split; 4 rows give 4 bands, each split
    // into up to 4 group parts.
    const int bands = std::min(h, 4 * threads);
    const int groupParts = std::min(m_groups, std::max(1, (2 * threads + bands - 1) / bands));
    pool.ParallelFor(
        int64_t(bands) * groupParts,
        [&](int64_t task)
        {
            const int band = int(task / groupParts), part = int(task % groupParts);
            // Neighbouring bands share the same rounded bound, so no row is lost or done twice: 10
            // rows in 4 bands start at 0, 2, 5 and 7.
            const int y0 = int(int64_t(h) * band / bands), y1 = int(int64_t(h) * (band + 1) / bands);
            const int g0 = int(int64_t(m_groups) * part / groupParts),
                      g1 = int(int64_t(m_groups) * (part + 1) / groupParts);
            for (int y = y0; y < y1; ++y)
            {
                for (int group = g0; group < g1; ++group)
                {
                    Conv3x3Args args = base;
                    args.weights = m_packed.data() + size_t(group) * size_t(m_numInput) * 9 * size_t(g);
                    args.bias = m_bias.data() + size_t(group) * size_t(g);
                    args.out = outPlanes.data() + size_t(group) * size_t(g);
                    args.slopes = m_slopes.empty() ? nullptr : m_slopes.data() + size_t(group) * size_t(g);
                    m_kernel.row(args, y);
                }
                // The kernel stored plain sums, so the activation follows while the row is fresh;
                // the bound leaves out the padded lanes, which have no plane.
                if (!fused)
                    for (int o = g0 * g; o < std::min(g1 * g, m_numOutput); ++o)
                    {
                        float* row = out.planes[size_t(o)] + y * out.rowStride;
                        for (int x = 0; x < out.shape.w; ++x)
                            row[x] = Activate(row[x], m_activation, m_activationParams.data());
                    }
            }
        });
}

} // namespace inference::cpu
