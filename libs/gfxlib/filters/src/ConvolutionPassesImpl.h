// The convolution pass templates, compiled once per build (reference and
// AVX2; see ConvolutionPasses.h). Included inside each build's namespace.

// Tap-outside, sample-inside over a buffer of double sums, so that the inner
// loop is a contiguous multiply-add the compiler vectorises, in the same
// order for every element in both builds. rowOf(k) gives the input under
// tap k: samples T, or samples already widened to double.
template <typename T, typename RowOf>
void Convolve(const std::vector<double>& taps, double bias, std::vector<double>& sums, RowOf rowOf, T* out,
              int64_t n)
{
    if (n <= 0)
        return;
    constexpr double kFull = std::numeric_limits<T>::max();
    // The 0.99 brings a uniform full-scale input back at full scale despite
    // the truncation.
    constexpr double kScale = (kFull + 0.99) / kFull;
    // Blocks of samples whose sums stay in the first-level cache while every
    // tap passes over them.
    constexpr int64_t kBlock = 512;
    sums.resize(static_cast<std::size_t>(std::min(n, kBlock)));
    double* sum = sums.data();
    for (int64_t start = 0; start < n; start += kBlock)
    {
        const int64_t count = std::min(kBlock, n - start);
        for (int64_t i = 0; i < count; ++i)
            sum[i] = bias * kFull;
        for (std::size_t k = 0; k < taps.size(); ++k)
        {
            const double tap = taps[k];
            const auto* in = rowOf(k) + start;
            for (int64_t i = 0; i < count; ++i)
                sum[i] += in[i] * tap;
        }
        for (int64_t i = 0; i < count; ++i)
        {
            const double v = sum[i] * kScale;
            out[start + i] = static_cast<T>(v <= 0 ? 0 : v >= kFull ? kFull : v);
        }
    }
}

template <typename T>
void Row(const std::vector<double>& taps, double bias, std::vector<double>& sums, std::vector<double>& wide, int s,
         const T* src, T* out, int64_t n)
{
    const int64_t inputs = n + int64_t(taps.size() - 1) * s;
    wide.resize(static_cast<std::size_t>(inputs));
    for (int64_t i = 0; i < inputs; ++i)
        wide[static_cast<std::size_t>(i)] = src[i];
    const double* in = wide.data();
    Convolve<T>(taps, bias, sums, [&](std::size_t k) { return in + int64_t(k) * s; }, out, n);
}

template <typename In, typename T>
void Column(const std::vector<double>& taps, double bias, std::vector<double>& sums, const In* const* rows, T* out,
            int64_t n)
{
    Convolve<T>(taps, bias, sums, [&](std::size_t k) { return rows[k]; }, out, n);
}

const ConvolutionPasses& Passes()
{
    static const ConvolutionPasses kPasses{&Row<uint8_t>,
                                           &Row<uint16_t>,
                                           &Column<uint8_t, uint8_t>,
                                           &Column<uint16_t, uint16_t>,
                                           &Column<double, uint8_t>,
                                           &Column<double, uint16_t>};
    return kPasses;
}
