// Where the K-Ribbon XL engine samples the source and with which weights:
// the position of every output column and row, and the 7-bit weights of the
// sharp cubic, the smooth cubic (cubic B-spline), the quadratic B-spline and
// Lanczos-3 taps around it.
//
// Positions are computed from the absolute output coordinate, never from a
// part's own origin, so that every part of a threaded run samples exactly
// where a run over the whole output does.
#pragma once

#include <cstdint>

class QvxSharpCubic;

// One axis: output index i (absolute) samples the source at i * step + origin,
// with step = sourceSize / destSize and origin = (step - 1) / 2 + sourceStart
// - destStart * step, so that pixel centres map onto pixel centres.
struct QvxAxis
{
    double step = 0;
    double start = 0;  // sourceStart
    int destStart = 0; // destStart

    static QvxAxis Make(double sourceStart, double sourceSize, int destStart, int destSize);
    double Position(int64_t index) const
    {
        return double(index - destStart) * step + ((step - 1) * 0.5 + start);
    }
};

// The weights of one output column (or row) around its position p, with
// f = floor(p) and n = floor(p + 0.5). Tap indices are source coordinates.
struct QvxTaps
{
    int32_t f = 0;        // first cubic tap is f - 1
    int32_t n = 0;        // nearest source sample
    int32_t side = 0;     // +1 when p > n, else -1: where the shifted windows lie
    int32_t far = 0;      // the sixth Lanczos tap, n - 3 or n + 3
    int32_t sharp[4]{};   // f - 1 .. f + 2
    int32_t smooth[4]{};  // f - 1 .. f + 2
    int32_t quad[3]{};    // n - 1 .. n + 1
    int32_t lanczos[6]{}; // n - 2 .. n + 2, then the far tap
    double d = 0;         // p - n
};

// The taps of a column at position p. The far tap is n - 3 when p lies
// strictly nearer to n - 1 than to n + 1, else n + 3; its weight is the
// Lanczos weight of its distance. Columns give the remainder of 128 to tap
// n + 2, rows (column = false) to the far tap.
QvxTaps MakeQvxTaps(double p, const QvxSharpCubic& sharp, bool column);

// The line constants that follow from the sharpness.
struct QvxThresholds
{
    double gate = 0;    // K: gradient an edge direction needs
    double high = 0;    // gradient from which the Lanczos value is used alone
    double lowBase = 0; // the flat threshold without the skin factor: lo = 2056 g + lowBase
    double across = 0;  // across-edge sharpening
    static QvxThresholds Make(double sharpness);
};

// How far a value outside the local range is pulled back to its bound, by
// the gradient magnitude: 0.8 mag / 16448 below 16448, then rising from 0.8
// to 1 at 32640 and staying there, so that the stronger the edge, the less
// of an overshoot remains.
double QvxPullBack(double magnitude);
