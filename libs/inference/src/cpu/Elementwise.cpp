// Per-value layers. Outputs may share storage with an input: every value is
// read before the same position is written.
#include "Layers.h"
#include "Parallel.h"

#include <cmath>

namespace inference::cpu
{

namespace
{

// Evaluates one pair of values for the operation picked at run time. The R forms swap the
// operands: with a = 2 and b = 5, Sub gives -3 and RSub gives 3. Operand order also matters for
// Atan2, where a is the y argument and b the x argument.
float Apply(BinaryOpType op, float a, float b)
{
    switch (op)
    {
    case BinaryOpType::Add:
        return a + b;
    case BinaryOpType::Sub:
        return a - b;
    case BinaryOpType::Mul:
        return a * b;
    case BinaryOpType::Div:
        return a / b;
    case BinaryOpType::Max:
        return std::max(a, b);
    case BinaryOpType::Min:
        return std::min(a, b);
    case BinaryOpType::Pow:
        return std::pow(a, b);
    case BinaryOpType::RSub:
        return b - a;
    case BinaryOpType::RDiv:
        return b / a;
    case BinaryOpType::RPow:
        return std::pow(b, a);
    case BinaryOpType::Atan2:
        return std::atan2(a, b);
    case BinaryOpType::RAtan2:
        return std::atan2(b, a);
    }
    // Reached only when op holds none of the values above; the first operand then passes through
    // unchanged.
    return a;
}

// Row loops with plain pointers and counts, which the compiler vectorises
// (inside the layers' lambdas it does not).
void PReLURow(const float* src, float* dst, int w, float slope)
{
    // without a branch: the signs are as good as random
    for (int x = 0; x < w; ++x)
        dst[x] = std::max(src[x], 0.f) + slope * std::min(src[x], 0.f);
}

// A coefficient of 1 leaves a float as it is, so this one loop serves weighted and plain sums
// alike.
void WeightedSumRow(const float* a, float ca, const float* b, float cb, float* dst, int w)
{
    for (int x = 0; x < w; ++x)
        dst[x] = a[x] * ca + b[x] * cb;
}

// A null b selects the scalar as second operand; with b set the scalar is ignored. The test stands
// outside the loops so that it is made once per row, not per value.
template <class Op> void BinaryRow(const float* a, const float* b, float scalar, float* dst, int w, Op op)
{
    if (b)
        for (int x = 0; x < w; ++x)
            dst[x] = op(a[x], b[x]);
    else
        for (int x = 0; x < w; ++x)
            dst[x] = op(a[x], scalar);
}

} // namespace

// Takes all sizes from in, so out must have at least as many channels, rows and columns. With a
// slope of 0.25, -8 becomes -2 and 3 stays 3.
void PReLU(const PReLUParams& p, const BlobView& in, const BlobView& out, ThreadPool& pool)
{
    const int w = in.shape.w;
    ForEachRowBand(pool, in.shape.c, in.shape.h,
                   [&](int c, int y0, int y1)
                   {
                       // A single slope is shared by all channels; otherwise slopes is indexed by
                       // channel and needs an entry for each.
                       const float slope = p.slopes[p.numSlope == 1 ? 0 : size_t(c)];
                       for (int y = y0; y < y1; ++y)
                       {
                           // Rows lie rowStride floats apart, which need not equal w, and each
                           // blob is stepped with its own stride.
                           const float* src = in.planes[size_t(c)] + y * in.rowStride;
                           float* dst = out.planes[size_t(c)] + y * out.rowStride;
                           PReLURow(src, dst, w, slope);
                       }
                   });
}

// Folds the inputs into out, position by position. There must be at least one input, since in[0]
// starts the fold, and each must cover the shape of out: nothing is broadcast.
void Eltwise(const EltwiseParams& p, const std::vector<const BlobView*>& in, const BlobView& out,
             ThreadPool& pool)
{
    const int w = out.shape.w;
    // Coefficients matter to Sum alone. When there are some, they are indexed by input, so each
    // input needs its own.
    const bool weighted = !p.coeffs.empty();
    ForEachRowBand(pool, out.shape.c, out.shape.h,
                   [&](int c, int y0, int y1)
                   {
                       for (int y = y0; y < y1; ++y)
                       {
                           float* dst = out.planes[size_t(c)] + y * out.rowStride;
                           // Gives the same result as the general loop below, a whole row at a
                           // time: values 4 and 3 with coefficients 0.5 and 2 make 2 + 6 = 8.
                           if (p.op == EltwiseOp::Sum && in.size() == 2)
                           {
                               // the residual sums of the networks
                               WeightedSumRow(in[0]->planes[size_t(c)] + y * in[0]->rowStride,
                                              weighted ? p.coeffs[0] : 1.f,
                                              in[1]->planes[size_t(c)] + y * in[1]->rowStride,
                                              weighted ? p.coeffs[1] : 1.f, dst, w);
                               continue;
                           }
                           for (int x = 0; x < w; ++x)
                           {
                               // Starting from the first input instead of 0 or 1 suits all three
                               // operations; a maximum of -3 and -1 comes out as -1, not 0.
                               float v = in[0]->planes[size_t(c)][y * in[0]->rowStride + x];
                               if (p.op == EltwiseOp::Sum && weighted)
                                   v *= p.coeffs[0];
                               for (size_t i = 1; i < in.size(); ++i)
                               {
                                   const float u = in[i]->planes[size_t(c)][y * in[i]->rowStride + x];
                                   switch (p.op)
                                   {
                                   case EltwiseOp::Product:
                                       v *= u;
                                       break;
                                   case EltwiseOp::Sum:
                                       v += weighted ? u * p.coeffs[i] : u;
                                       break;
                                   case EltwiseOp::Max:
                                       v = std::max(v, u);
                                       break;
                                   }
                               }
                               // Stored once, after the fold. Accumulating in dst would overwrite
                               // a later input's value before it was read when out shares that
                               // input's storage.
                               dst[x] = v;
                           }
                       }
                   });
}

// Works over the shape of out, which a and, if given, b must cover. Without b, the scalar p.b is
// the second operand at every position.
void BinaryOp(const BinaryOpParams& p, const BlobView& a, const BlobView* b, const BlobView& out,
              ThreadPool& pool)
{
    const int w = out.shape.w;
    // the operation chosen once per layer, so that each loop is a plain one
    const auto run = [&](auto op)
    {
        ForEachRowBand(pool, out.shape.c, out.shape.h,
                       [&](int c, int y0, int y1)
                       {
                           for (int y = y0; y < y1; ++y)
                           {
                               BinaryRow(a.planes[size_t(c)] + y * a.rowStride,
                                         b ? b->planes[size_t(c)] + y * b->rowStride : nullptr, p.b,
                                         out.planes[size_t(c)] + y * out.rowStride, w, op);
                           }
                       });
    };
    switch (p.op)
    {
    case BinaryOpType::Add:
        return run([](float u, float v) { return u + v; });
    case BinaryOpType::Sub:
        return run([](float u, float v) { return u - v; });
    case BinaryOpType::Mul:
        return run([](float u, float v) { return u * v; });
    // The remaining operations share one lambda, which carries its own copy of op and decides
    // through Apply for each value.
    default:
        return run([op = p.op](float u, float v) { return Apply(op, u, v); });
    }
}

} // namespace inference::cpu
