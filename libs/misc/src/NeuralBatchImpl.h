// The tile loops, compiled once per instruction set: include inside the
// namespace of one build after defining kGroupLanes (doubles per vector
// register) and kRowBlock (neurons computed together: as many as the
// accumulators that fit the vector registers). A tile holds
// eight vectors, one per lane of two lane groups.

// A lane group is one vector register: kGroupLanes doubles (set by the build
// before including); a tile of eight vectors is kGroups groups.
using Lanes = double __attribute__((vector_size(8 * kGroupLanes)));
using LaneIndex = int __attribute__((vector_size(4 * kGroupLanes)));
constexpr int kGroups = 8 / kGroupLanes;

// The table sigmoid of every lane, by the steps of Sigmoid.
inline Lanes SigmoidLanes(Lanes x, const SigmoidTable& t)
{
    const Lanes zero{}, one = zero + 1;
    const Lanes ax = x < 0 ? -x : x;
    const auto inside = ax < t.range; // false for NaN
    const Lanes u = inside ? ax * t.step : zero;
    const LaneIndex index = __builtin_convertvector(u, LaneIndex);
    const Lanes f = u - __builtin_convertvector(index, Lanes);
    Lanes low, high;
    for (int l = 0; l < kGroupLanes; ++l)
    {
        low[l] = t.values[index[l]];
        high[l] = t.values[index[l] + 1];
    }
    const Lanes v = f * high + (1 - f) * low;
    const Lanes saturated = x < 0 ? zero : one;
    const Lanes inner = x >= 0 ? v : 1 - v;
    return inside ? inner : saturated;
}

// R neurons of one layer over a tile: out[q] = sigmoid(bias[q] + sum over k
// of x[k] * w[q * in + k]), summed in increasing k. The activations of input
// k are the kGroups groups from x[kGroups * k].
template <int R>
inline void Rows(const double* w, const double* bias, int in, const Lanes* x, Lanes* out,
                 const SigmoidTable& t)
{
    Lanes acc[R][kGroups];
    for (int q = 0; q < R; ++q)
        for (int g = 0; g < kGroups; ++g)
            acc[q][g] = Lanes{} + bias[q];
    for (int k = 0; k < in; ++k)
    {
        const Lanes* xk = x + kGroups * k;
        for (int q = 0; q < R; ++q)
        {
            const double wk = w[q * in + k];
            for (int g = 0; g < kGroups; ++g)
                acc[q][g] += xk[g] * wk;
        }
    }
    for (int q = 0; q < R; ++q)
        for (int g = 0; g < kGroups; ++g)
            out[kGroups * q + g] = SigmoidLanes(acc[q][g], t);
}

template <int R>
inline void RowsUpTo(int rows, const double* w, const double* b, int in, const Lanes* x, Lanes* out,
                     const SigmoidTable& t)
{
    if constexpr (R > 1)
        if (rows < R)
            return RowsUpTo<R - 1>(rows, w, b, in, x, out, t);
    Rows<R>(w, b, in, x, out, t);
}

inline void Layer(const double* w, const double* bias, int in, int n, const Lanes* x, Lanes* out,
                  const SigmoidTable& t)
{
    for (int j = 0; j < n; j += kRowBlock)
    {
        const int rows = n - j < kRowBlock ? n - j : kRowBlock;
        RowsUpTo<kRowBlock>(rows, w + int64_t(j) * in, bias + j, in, x, out + kGroups * j, t);
    }
}

void EvaluateTiles(const NeuralBatchEvaluator::Layers& layers, const double* inputs, int64_t count,
                   double* outputs, double* scratch)
{
    const SigmoidTable& t = GetSigmoidTable();
    const int in0 = layers.sizes[0], outN = layers.sizes[layers.count];
    Lanes* a = reinterpret_cast<Lanes*>(scratch);
    Lanes* b = a + kGroups * layers.widest;
    for (int64_t base = 0; base < count; base += 8)
    {
        const int lanes = count - base < 8 ? int(count - base) : 8;
        // lanes past the last vector compute zeros and are dropped
        for (int k = 0; k < in0; ++k)
        {
            Lanes* column = a + kGroups * k;
            for (int g = 0; g < kGroups; ++g)
                column[g] = Lanes{};
            for (int l = 0; l < lanes; ++l)
                column[l / kGroupLanes][l % kGroupLanes] = inputs[(base + l) * in0 + k];
        }
        Lanes* x = a;
        Lanes* y = b;
        for (int l = 0; l < layers.count; ++l)
        {
            Layer(layers.weights[l], layers.biases[l], layers.sizes[l], layers.sizes[l + 1], x, y, t);
            Lanes* swap = x;
            x = y;
            y = swap;
        }
        for (int l = 0; l < lanes; ++l)
            for (int j = 0; j < outN; ++j)
                outputs[(base + l) * outN + j] = x[kGroups * j + l / kGroupLanes][l % kGroupLanes];
    }
}
