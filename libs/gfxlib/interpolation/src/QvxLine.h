// One output line of the XL engine from its seven source rows: the interface
// between the filter and the line loops, which are compiled twice from one
// source (QvxLineImpl.h), once for the reference build and once for AVX2,
// and give the same samples either way.
#pragma once

#include "interpolation/QvxGeometry.h"

#include <cstdint>
#include <vector>

// What stays the same for every line of a run.
struct QvxRunConstants
{
    int stride = 0;       // 16-bit samples per pixel
    int samples = 0;      // samples computed per pixel
    int edgeChannels = 0; // colour samples 0 .. edgeChannels - 1 take the edge path
    bool skin = false;    // the skin detector applies (RGB with skinFilter)
    int red = 2, green = 1, blue = 0;
    QvxThresholds thresholds;
    double edgeBoost = 0;
    double detailBoost = 0;
    int32_t detail = 0; // detailBoost x 640, 0 .. 640
};

// Per-line sums over every sample of the fetched rows, one entry per sample.
struct QvxLineScratch
{
    std::vector<int32_t> sharp, smooth, lanczos;         // vertical sums of the three kernels
    std::vector<int32_t> downMinCentre, downMaxCentre;   // extremes of rows m - 1 .. m + 1
    std::vector<int32_t> downMinShifted, downMaxShifted; // and of the three rows around m + side
    std::vector<int32_t> minCentre, maxCentre;           // 3 x 3 extremes around rows m and m + side
    std::vector<int32_t> minShifted, maxShifted;
    std::vector<int32_t> spanRight, spanLeft; // of the four windows with the shifted ones right or left
    std::vector<int32_t> gradX, gradXSigned;  // quadratic-weighted central differences
    std::vector<int32_t> gradY, gradYSigned;
};

// One line: rows[i] holds source row m - 3 + i from source column `origin`
// on, `columns` pixels; columns[i] are the taps of output pixel i with source
// coordinates relative to origin; out receives count pixels.
struct QvxLineJob
{
    const uint16_t* rows[7] = {};
    int32_t columns = 0;
    const QvxTaps* row = nullptr; // vertical taps, rows relative to m - 3
    const QvxTaps* taps = nullptr;
    int count = 0;
    uint16_t* out = nullptr;
};

using QvxLineFunction = void (*)(const QvxRunConstants&, const QvxLineJob&, QvxLineScratch&);

// The AVX2 build when vector paths are enabled and the processor has AVX2,
// else the reference build.
QvxLineFunction SelectQvxLine(bool simd);

namespace qvxline_ref
{
void RenderLine(const QvxRunConstants& run, const QvxLineJob& job, QvxLineScratch& scratch);
}
namespace qvxline_avx2
{
void RenderLine(const QvxRunConstants& run, const QvxLineJob& job, QvxLineScratch& scratch);
}
