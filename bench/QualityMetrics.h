// Image-quality measures of the resize-quality harness, on the luma of RGB
// images at 8-bit scale: PSNR, SSIM (11 x 11 Gaussian window, sigma 1.5,
// K1 0.01, K2 0.03) and, on a slanted edge, MTF50 and the overshoot.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quality
{

// Interleaved RGB with 16 bits per sample.
struct RgbImage
{
    int width = 0, height = 0;
    std::vector<uint16_t> samples;

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), samples(size_t(w) * h * 3) {}
    uint16_t* Row(int y) { return samples.data() + size_t(y) * width * 3; }
    const uint16_t* Row(int y) const { return samples.data() + size_t(y) * width * 3; }
};

// One channel of doubles.
struct Plane
{
    int width = 0, height = 0;
    std::vector<double> values;

    Plane() = default;
    Plane(int w, int h) : width(w), height(h), values(size_t(w) * h) {}
    double& At(int x, int y) { return values[size_t(y) * width + x]; }
    double At(int x, int y) const { return values[size_t(y) * width + x]; }
};

// BT.601 luma on the 8-bit scale, without a border of `border` pixels on
// every side (the edges are where resamplers differ most by their edge rules).
inline Plane Luma(const RgbImage& image, int border)
{
    Plane p(image.width - 2 * border, image.height - 2 * border);
    for (int y = 0; y < p.height; ++y)
    {
        const uint16_t* row = image.Row(y + border) + size_t(border) * 3;
        for (int x = 0; x < p.width; ++x)
            p.At(x, y) = (0.299 * row[x * 3] + 0.587 * row[x * 3 + 1] + 0.114 * row[x * 3 + 2]) / 257.0;
    }
    return p;
}

inline double Psnr(const Plane& a, const Plane& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.values.size(); ++i)
        sum += (a.values[i] - b.values[i]) * (a.values[i] - b.values[i]);
    const double mse = sum / double(a.values.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The image filtered by the normalised 11-tap Gaussian down and across, only
// where the whole window lies inside ("valid"): 10 pixels smaller each way.
inline Plane GaussianValid(const Plane& p)
{
    double g[11], sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
    for (double& w : g)
        w /= sum;
    Plane across(p.width - 10, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < across.width; ++x)
        {
            double s = 0;
            for (int i = 0; i < 11; ++i)
                s += g[i] * p.At(x + i, y);
            across.At(x, y) = s;
        }
    Plane out(across.width, p.height - 10);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            double s = 0;
            for (int i = 0; i < 11; ++i)
                s += g[i] * across.At(x, y + i);
            out.At(x, y) = s;
        }
    return out;
}

inline double Ssim(const Plane& a, const Plane& b)
{
    Plane aa(a.width, a.height), bb(a.width, a.height), ab(a.width, a.height);
    for (size_t i = 0; i < a.values.size(); ++i)
    {
        aa.values[i] = a.values[i] * a.values[i];
        bb.values[i] = b.values[i] * b.values[i];
        ab.values[i] = a.values[i] * b.values[i];
    }
    const Plane ma = GaussianValid(a), mb = GaussianValid(b);
    const Plane saa = GaussianValid(aa), sbb = GaussianValid(bb), sab = GaussianValid(ab);
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    for (size_t i = 0; i < ma.values.size(); ++i)
    {
        const double mx = ma.values[i], my = mb.values[i];
        const double vx = saa.values[i] - mx * mx, vy = sbb.values[i] - my * my,
                     cov = sab.values[i] - mx * my;
        sum += ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
    }
    return sum / double(ma.values.size());
}

struct EdgeMeasure
{
    bool valid = false;
    double mtf50 = 0;     // cycles per pixel where the edge's contrast falls to half, at most 0.5
    double overshoot = 0; // the larger of overshoot and undershoot, percent of the step
};

// A near-vertical edge, dark on the left: the edge line is fitted to the
// centroids of each row's gradient, the pixels are binned by their distance
// from it into a four-times oversampled edge profile, whose derivative, under
// a Hamming window, gives the MTF (divided by the response of the central
// difference). The plateaus far from the edge give the step.
inline EdgeMeasure MeasureSlantedEdge(const Plane& p)
{
    constexpr double kBin = 0.25, kReach = 16;
    const int bins = int(2 * kReach / kBin);
    double sy = 0, sc = 0, syy = 0, syc = 0;
    int n = 0;
    for (int y = 0; y < p.height; ++y)
    {
        double moment = 0, mass = 0;
        for (int x = 0; x + 1 < p.width; ++x)
        {
            const double d = p.At(x + 1, y) - p.At(x, y);
            moment += (x + 0.5) * d;
            mass += d;
        }
        if (mass <= 0)
            continue;
        const double c = moment / mass;
        sy += y, sc += c, syy += double(y) * y, syc += y * c, ++n;
    }
    EdgeMeasure m;
    if (n < 8)
        return m;
    const double slope = (n * syc - sy * sc) / (n * syy - sy * sy);
    const double offset = (sc - slope * sy) / n;
    const double cosine = 1 / std::sqrt(1 + slope * slope);
    std::vector<double> sum(bins, 0.0), count(bins, 0.0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const double distance = (x - (offset + slope * y)) * cosine;
            const int bin = int(std::floor((distance + kReach) / kBin));
            if (bin >= 0 && bin < bins)
                sum[size_t(bin)] += p.At(x, y), count[size_t(bin)] += 1;
        }
    std::vector<double> esf(bins, 0.0);
    for (int k = 0; k < bins; ++k)
    {
        if (count[size_t(k)] > 0)
            esf[size_t(k)] = sum[size_t(k)] / count[size_t(k)];
        else
            esf[size_t(k)] = k > 0 ? esf[size_t(k - 1)] : 0;
    }
    auto mean = [&](double from, double to)
    {
        double s = 0;
        int c = 0;
        for (int k = 0; k < bins; ++k)
        {
            const double d = (k + 0.5) * kBin - kReach;
            if (d >= from && d <= to)
                s += esf[size_t(k)], ++c;
        }
        return c ? s / c : 0.0;
    };
    const double low = mean(-kReach, -10), high = mean(10, kReach), step = high - low;
    if (step <= 1)
        return m;
    const double top = *std::max_element(esf.begin(), esf.end());
    const double bottom = *std::min_element(esf.begin(), esf.end());
    m.overshoot = std::max({0.0, (top - high) / step * 100, (low - bottom) / step * 100});

    std::vector<double> lsf(bins, 0.0);
    for (int k = 1; k + 1 < bins; ++k)
        lsf[size_t(k)] = (esf[size_t(k + 1)] - esf[size_t(k - 1)]) / 2;
    for (int k = 0; k < bins; ++k)
        lsf[size_t(k)] *= 0.54 + 0.46 * std::cos(2 * std::numbers::pi * (k - bins / 2.0) / bins);
    auto response = [&](double f)
    {
        double re = 0, im = 0;
        for (int k = 0; k < bins; ++k)
        {
            const double phase = 2 * std::numbers::pi * f * k * kBin;
            re += lsf[size_t(k)] * std::cos(phase);
            im -= lsf[size_t(k)] * std::sin(phase);
        }
        const double x = 2 * std::numbers::pi * f * kBin;
        const double derivative = x > 0 ? std::sin(x) / x : 1.0;
        return std::hypot(re, im) / derivative;
    };
    const double dc = response(0);
    // up to the Nyquist frequency; an edge still above half there counts as 0.5
    constexpr double kStep = 0.0025;
    double previous = 1;
    m.valid = true;
    m.mtf50 = 0.5;
    for (double f = 0; f + kStep <= 0.5; f += kStep)
    {
        const double mtf = response(f + kStep) / dc;
        if (mtf < 0.5)
        {
            m.mtf50 = f + kStep * (previous - 0.5) / (previous - mtf);
            return m;
        }
        previous = mtf;
    }
    return m;
}

} // namespace quality
