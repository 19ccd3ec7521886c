// The process-wide logistic function table of the neural networks: E + 1
// values of 1 / (1 + exp(-x)) for x = 0 .. R in steps of R / E, read with
// linear interpolation, so that a neuron costs a lookup instead of an
// exponential. Built once, only read afterwards.
#pragma once

// The table every network uses: 50000 entries over +-40 (steps of 0.0008).
inline constexpr int kSigmoidEntries = 50000;
inline constexpr double kSigmoidRange = 40.0;

// Builds the table with entries steps over 0 .. range, unless one is built
// (the first table stays); frees it at exit. Thread-safe.
void InitSigmoidTable(int entries = kSigmoidEntries, double range = kSigmoidRange);
// The logistic function by the table (built with the defaults on first use):
// 0 or 1 for |x| >= range (and 1 for NaN), otherwise interpolated between the
// two entries around |x| and mirrored for negative x.
double Sigmoid(double x);
// Frees the table; the next use builds it again.
void FreeSigmoidTable();

// The built table, for evaluations that read it directly (building it with
// the defaults first). values has entries + 2 elements: the last repeats the
// end value, so an index that rounds up to entries still reads two values.
struct SigmoidTable
{
    const double* values;
    int entries;
    double range;
    double step; // entries / range: table positions per unit of x
};
const SigmoidTable& GetSigmoidTable();
