// The line loops of the XL engine, included once per build (reference and
// AVX2; see QvxLine.h) inside the build's namespace.
//
// Every sum over a neighbourhood is separable into a vertical pass, done
// once per line over all fetched samples (plain loops the compiler
// vectorises), and a short horizontal pass per output pixel. All of these
// are integer sums, so the split gives exactly the two-dimensional sums.
// Floating point is used where the engine's formulas are in it, evaluated
// in the same order in both builds (no contraction, no reassociation).

namespace
{

inline int32_t Abs32(int32_t v)
{
    return v < 0 ? -v : v;
}

inline int32_t Min3(int32_t a, int32_t b, int32_t c)
{
    return std::min(std::min(a, b), c);
}

inline int32_t Max3(int32_t a, int32_t b, int32_t c)
{
    return std::max(std::max(a, b), c);
}

// The S-shaped contrast curve across an edge: 0 at 0, 1 at 1.
inline double SCurve(double t)
{
    return 0.5 - 0.5 * std::sin((t + 0.5) * std::numbers::pi);
}

void VerticalSums(const QvxRunConstants& run, const QvxLineJob& job, QvxLineScratch& s)
{
    const int64_t count = int64_t(job.columns) * run.stride;
    const size_t size = static_cast<size_t>(count);
    for (std::vector<int32_t>* v :
         {&s.sharp, &s.smooth, &s.lanczos, &s.downMinCentre, &s.downMaxCentre, &s.downMinShifted,
          &s.downMaxShifted, &s.minCentre, &s.maxCentre, &s.minShifted, &s.maxShifted, &s.spanRight,
          &s.spanLeft, &s.gradX, &s.gradXSigned, &s.gradY, &s.gradYSigned})
        if (v->size() < size)
            v->resize(size);
    const QvxTaps& r = *job.row;
    const uint16_t* const* rows = job.rows;

    {
        const uint16_t *a = rows[r.f - 1], *b = rows[r.f], *c = rows[r.f + 1], *d = rows[r.f + 2];
        int32_t* sharp = s.sharp.data();
        int32_t* smooth = s.smooth.data();
        const int32_t s0 = r.sharp[0], s1 = r.sharp[1], s2 = r.sharp[2], s3 = r.sharp[3];
        const int32_t b0 = r.smooth[0], b1 = r.smooth[1], b2 = r.smooth[2], b3 = r.smooth[3];
        for (int64_t j = 0; j < count; ++j)
        {
            sharp[j] = s0 * a[j] + s1 * b[j] + s2 * c[j] + s3 * d[j];
            smooth[j] = b0 * a[j] + b1 * b[j] + b2 * c[j] + b3 * d[j];
        }
    }
    if (run.edgeChannels == 0)
        return;
    {
        const uint16_t *a = rows[1], *b = rows[2], *c = rows[3], *d = rows[4], *e = rows[5], *f = rows[r.far];
        const int32_t* w = r.lanczos;
        int32_t* out = s.lanczos.data();
        for (int64_t j = 0; j < count; ++j)
            out[j] = w[0] * a[j] + w[1] * b[j] + w[2] * c[j] + w[3] * d[j] + w[4] * e[j] + w[5] * f[j];
    }
    const int stride = run.stride;
    // 3 x 3 extremes: down the three rows of each window, then across three
    // pixels.
    const uint16_t *c0 = rows[2], *c1 = rows[3], *c2 = rows[4];
    const uint16_t *h0 = rows[2 + r.side], *h1 = rows[3 + r.side], *h2 = rows[4 + r.side];
    int32_t *downMinC = s.downMinCentre.data(), *downMaxC = s.downMaxCentre.data();
    int32_t *downMinS = s.downMinShifted.data(), *downMaxS = s.downMaxShifted.data();
    for (int64_t j = 0; j < count; ++j)
    {
        downMinC[j] = Min3(c0[j], c1[j], c2[j]);
        downMaxC[j] = Max3(c0[j], c1[j], c2[j]);
        downMinS[j] = Min3(h0[j], h1[j], h2[j]);
        downMaxS[j] = Max3(h0[j], h1[j], h2[j]);
    }
    int32_t *minC = s.minCentre.data(), *maxC = s.maxCentre.data();
    int32_t *minS = s.minShifted.data(), *maxS = s.maxShifted.data();
    for (int64_t j = stride; j + stride < count; ++j)
    {
        minC[j] = Min3(downMinC[j - stride], downMinC[j], downMinC[j + stride]);
        maxC[j] = Max3(downMaxC[j - stride], downMaxC[j], downMaxC[j + stride]);
        minS[j] = Min3(downMinS[j - stride], downMinS[j], downMinS[j + stride]);
        maxS[j] = Max3(downMaxS[j - stride], downMaxS[j], downMaxS[j + stride]);
    }

    // The span of the four windows of a pixel at n together, for the shifted
    // windows on the right of n and on its left.
    int32_t *right = s.spanRight.data(), *left = s.spanLeft.data();
    for (int64_t j = stride; j + 2 * stride < count; ++j)
        right[j] = std::max(std::max(maxC[j], maxC[j + stride]), std::max(maxS[j], maxS[j + stride])) -
                   std::min(std::min(minC[j], minC[j + stride]), std::min(minS[j], minS[j + stride]));
    for (int64_t j = 2 * stride; j + stride < count; ++j)
        left[j] = std::max(std::max(maxC[j], maxC[j - stride]), std::max(maxS[j], maxS[j - stride])) -
                  std::min(std::min(minC[j], minC[j - stride]), std::min(minS[j], minS[j - stride]));

    // Central differences at rows m - 1 .. m + 1, weighted by the rows'
    // quadratic weights: across (x) and down (y).
    const int32_t q0 = r.quad[0], q1 = r.quad[1], q2 = r.quad[2];
    int32_t *gx = s.gradX.data(), *gxs = s.gradXSigned.data(), *gy = s.gradY.data(),
            *gys = s.gradYSigned.data();
    const uint16_t *u0 = rows[1], *u4 = rows[5];
    for (int64_t j = stride; j + stride < count; ++j)
    {
        const int32_t h0d = int32_t(c0[j + stride]) - c0[j - stride];
        const int32_t h1d = int32_t(c1[j + stride]) - c1[j - stride];
        const int32_t h2d = int32_t(c2[j + stride]) - c2[j - stride];
        gx[j] = q0 * Abs32(h0d) + q1 * Abs32(h1d) + q2 * Abs32(h2d);
        gxs[j] = q0 * h0d + q1 * h1d + q2 * h2d;
        const int32_t g0d = int32_t(c1[j]) - u0[j];
        const int32_t g1d = int32_t(c2[j]) - c0[j];
        const int32_t g2d = int32_t(u4[j]) - c1[j];
        gy[j] = q0 * Abs32(g0d) + q1 * Abs32(g1d) + q2 * Abs32(g2d);
        gys[j] = q0 * g0d + q1 * g1d + q2 * g2d;
    }
}

// std::round (halves away from zero), exactly, without the library call.
inline double RoundHalfAway(double x)
{
    const double a = std::fabs(x), f = std::floor(a);
    const double r = a - f >= 0.5 ? f + 1 : f; // a - f is exact
    return x < 0 ? -r : r;
}

// Quadratic B-spline interpolation of the 5 x 5 neighbourhood v[column][row]
// at (px, py), three taps per axis around the nearest sample, indices
// clamped to the neighbourhood.
double Interpolate5x5(const double v[5][5], double px, double py)
{
    const double ix = RoundHalfAway(px), iy = RoundHalfAway(py);
    double wx[3], wy[3];
    int cx[3], cy[3];
    for (int i = 0; i < 3; ++i)
    {
        wx[i] = QvxQuadratic(px - (ix - 1 + i));
        wy[i] = QvxQuadratic(py - (iy - 1 + i));
        cx[i] = std::clamp(static_cast<int>(ix) - 1 + i, 0, 4);
        cy[i] = std::clamp(static_cast<int>(iy) - 1 + i, 0, 4);
    }
    double sum = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            sum += wy[j] * wx[i] * v[cx[i]][cy[j]];
    return sum;
}

struct EdgeContext
{
    const QvxRunConstants& run;
    const QvxLineJob& job;
    const QvxLineScratch& s;
};

// The value resampled along the edge through the pixel, with its strength l.
double EdgeDirected(const EdgeContext& c, const QvxTaps& t, int k, double gx, double gy, double dir,
                    double& l)
{
    const int stride = c.run.stride;
    double v[5][5];
    for (int row = 0; row < 5; ++row)
    {
        const uint16_t* line = c.job.rows[row + 1] + int64_t(t.n - 2) * stride + k;
        for (int col = 0; col < 5; ++col)
            v[col][row] = line[int64_t(col) * stride];
    }
    double u, w;
    if (std::fabs(gy) < 1e-6)
    {
        u = 0;
        w = gx <= 0 ? -1 : 1;
    }
    else if (std::fabs(gx) < 1e-6)
    {
        u = 1;
        w = 0;
    }
    else
    {
        u = std::fabs(gy) / dir;
        w = (gx * gy < 0 ? -1.0 : 1.0) * std::fabs(gx) / dir;
    }
    const double dx = t.d, dy = c.job.row->d;
    double g[3][3]; // [a + 1][b + 1]: a along the edge, b across it
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            g[a + 1][b + 1] = Interpolate5x5(v, 2 + dx + u * a - w * b, 2 + dy + w * a + u * b);

    const double gate = c.run.thresholds.gate;
    const double z = std::min(std::fabs(2 * g[1][1] - g[0][1] - g[2][1]) / 98688, 1.0);
    l = std::min(dir / 37008 + z, 1.0);
    if (dir < 1.7 * gate)
        l *= (dir - gate) / (0.7 * gate);
    const double along[3] = {(1 - (z + 1.0 / 3)) / 2, z + 1.0 / 3, (1 - (z + 1.0 / 3)) / 2};
    const double e = l + c.run.thresholds.across + z;
    const double across[3] = {(1 - e) / 2, e, (1 - e) / 2};
    double d = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            d += along[a] * across[b] * g[a][b];
    return d;
}

// Sample k of output pixel t, whose sharp cubic is `sharp` and whose local
// range (loExt, hiExt) exceeds the flat threshold lo.
int32_t EdgeSample(const EdgeContext& c, const QvxTaps& t, int k, int32_t sharp, double lo, int32_t loExt,
                   int32_t hiExt)
{
    const int stride = c.run.stride;
    const QvxThresholds& th = c.run.thresholds;
    const int64_t n = int64_t(t.n) * stride + k;
    const int32_t q0 = t.quad[0], q1 = t.quad[1], q2 = t.quad[2];
    const QvxLineScratch& s = c.s;
    auto across = [&](const std::vector<int32_t>& v) {
        return double(int64_t(q0) * v[n - stride] + int64_t(q1) * v[n] + int64_t(q2) * v[n + stride]) / 16384;
    };
    const double gradX = across(s.gradX), gradY = across(s.gradY);
    const double mag = std::sqrt(gradX * gradX + gradY * gradY);

    double value;
    if (mag <= lo)
        value = sharp;
    else
    {
        const int32_t* w = t.lanczos;
        const int32_t* vl = s.lanczos.data();
        const int64_t left = int64_t(t.n - 2) * stride + k;
        const int64_t lsum = int64_t(w[0]) * vl[left] + int64_t(w[1]) * vl[left + stride] +
                             int64_t(w[2]) * vl[left + 2 * stride] + int64_t(w[3]) * vl[left + 3 * stride] +
                             int64_t(w[4]) * vl[left + 4 * stride] +
                             int64_t(w[5]) * vl[int64_t(t.far) * stride + k];
        double L = double(lsum) / 16384;
        const double gx = across(s.gradXSigned), gy = -across(s.gradYSigned);
        const double sum = std::fabs(gx) + std::fabs(gy);
        const double dir = sum > th.gate ? std::sqrt(gx * gx + gy * gy) : sum;
        double l = 0, directed = 0;
        if (mag > th.gate && dir > th.gate)
            directed = EdgeDirected(c, t, k, gx, gy, dir, l);
        if (mag < th.high)
        {
            const double f = std::min((mag - lo) / (th.high - lo), 1.0);
            L = L * f + (1 - f) * sharp;
        }
        double strength = 0; // l'
        if (l > 0)
        {
            strength = std::min(l * ((dir / mag) * (dir / mag)), 1.0);
            L = strength >= 1 ? directed : directed * strength + (1 - strength) * L;
        }
        if (loExt <= L && L <= hiExt)
        {
            const double boost = 2.6 * c.run.edgeBoost;
            double a = std::min(std::max(strength * boost, 0.0), boost);
            const double range = double(hiExt) - loExt;
            double f = (L - loExt) / range;
            while (a > 1)
            {
                a -= 1;
                f = SCurve(f);
            }
            value = range * (f + a * (SCurve(f) - f)) + loExt;
        }
        else
        {
            const double p = QvxPullBack(mag);
            const double bound = L > hiExt ? hiExt : loExt;
            value = L * (1 - p) + bound * p;
        }
    }

    int32_t v = static_cast<int32_t>(std::clamp(std::floor(value + 0.5), 0.0, 65535.0));
    const int64_t f = int64_t(t.f - 1) * stride + k;
    const int32_t* sm = s.smooth.data();
    const int32_t smooth = t.smooth[0] * sm[f] + t.smooth[1] * sm[f + stride] +
                           t.smooth[2] * sm[f + 2 * stride] + t.smooth[3] * sm[f + 3 * stride];
    v += (((v * 128 - (smooth >> 7)) / 783) * c.run.detail) >> 7;
    if (v < loExt)
        v = loExt - (((loExt - v) * 6425) >> 16);
    else if (v > hiExt)
        v = hiExt + (((v - hiExt) * 6425) >> 16);
    return std::clamp(v, 0, 65535);
}

// 1 far from a skin tone, up to 3 on one.
double SkinFactor(int32_t red, int32_t green, int32_t blue)
{
    const int32_t sum = red + green + blue;
    if (sum < 33410 || sum > 192750)
        return 1;
    const double b = (double(blue) / sum - 0.26) / 0.05;
    const double r = (double(red) / sum - 0.42) / 0.05;
    const double p = (b * b + 1.94 * b * r + r * r) * 0.5 / 0.059099972;
    return 1 + 2 * QvxQuadratic(p) / 0.75;
}

} // namespace

void RenderLine(const QvxRunConstants& run, const QvxLineJob& job, QvxLineScratch& scratch)
{
    VerticalSums(run, job, scratch);
    const int stride = run.stride, samples = run.samples;
    const int32_t* vs = scratch.sharp.data();
    // Sharp cubic of every sample: the result, unless the edge path replaces it.
    for (int i = 0; i < job.count; ++i)
    {
        const QvxTaps& t = job.taps[i];
        const int64_t f = int64_t(t.f - 1) * stride;
        uint16_t* out = job.out + int64_t(i) * stride;
        const int32_t w0 = t.sharp[0], w1 = t.sharp[1], w2 = t.sharp[2], w3 = t.sharp[3];
        for (int k = 0; k < samples; ++k)
        {
            const int32_t sum = w0 * vs[f + k] + w1 * vs[f + stride + k] + w2 * vs[f + 2 * stride + k] +
                                w3 * vs[f + 3 * stride + k];
            out[k] = static_cast<uint16_t>(sum < 16384 ? 0 : sum >= (1 << 30) ? 65535 : sum >> 14);
        }
    }
    if (run.edgeChannels == 0)
        return;

    const EdgeContext context{run, job, scratch};
    const double ay = std::fabs(job.row->d);
    const int32_t *minC = scratch.minCentre.data(), *maxC = scratch.maxCentre.data();
    const int32_t *minS = scratch.minShifted.data(), *maxS = scratch.maxShifted.data();
    // The flat threshold is at least this (skin raises it): a sample whose
    // four windows together span no more keeps the sharp cubic, as the
    // blended extremes lie inside that span.
    const double lowest = 2056 + run.thresholds.lowBase;
    int32_t spans[16];
    for (int i = 0; i < job.count; ++i)
    {
        const QvxTaps& t = job.taps[i];
        const int64_t n = int64_t(t.n) * stride, side = int64_t(t.n + t.side) * stride;
        const int32_t* span = (t.side > 0 ? scratch.spanRight.data() : scratch.spanLeft.data()) + n;
        bool flat = true;
        for (int k = 0; k < run.edgeChannels; ++k)
        {
            spans[k] = span[k];
            flat = flat && spans[k] <= lowest;
        }
        if (flat)
            continue;
        uint16_t* out = job.out + int64_t(i) * stride;
        const double g = run.skin ? SkinFactor(out[run.red], out[run.green], out[run.blue]) : 1.0;
        const double lo = 2056 * g + run.thresholds.lowBase;
        const double ax = std::fabs(t.d);
        const double w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
        for (int k = 0; k < run.edgeChannels; ++k)
        {
            if (spans[k] <= lo)
                continue;
            const int32_t loExt = static_cast<int32_t>(std::floor(
                minC[n + k] * w00 + minC[side + k] * w10 + minS[n + k] * w01 + minS[side + k] * w11 + 0.5));
            const int32_t hiExt = static_cast<int32_t>(std::floor(
                maxC[n + k] * w00 + maxC[side + k] * w10 + maxS[n + k] * w01 + maxS[side + k] * w11 + 0.5));
            if (hiExt - loExt <= lo)
                continue;
            out[k] = static_cast<uint16_t>(EdgeSample(context, t, k, out[k], lo, loExt, hiExt));
        }
    }
}
