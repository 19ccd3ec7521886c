// The plan of the K-Ribbon Max chain: from the chain's parameters and its
// input size, which stages run in which order, the scaler rectangles of its
// resampling stages and the values of the others. KRibbonMax wires its
// sub-filters by it before every run.
//
// The resampling stages work in one space in which an intermediate image may
// start at (32, 32), so that the next stage's neighbourhood reads stay at
// coordinates its producer computes. The power-of-two part of the factor is
// done by the neural doubling, what is left above it by the XL engine, and
// any overshoot or reduction by area averaging.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/String.h"

#include <vector>

class FilterParams;

enum class KRibbonMaxStage
{
    Exposure,
    Jpeg, // once per artefact-reduction pass
    DownSamplerA,
    Neural,
    DownSamplerB,
    Pass,
    Scaler, // the XL engine
    Crispness,
    SharpenB,
    Detail,
    SharpenA,
    Vibrance,
    FilmGrain,
    Cache,
};

// The chain's parameters as it reads them; missing ones are 0.
struct KRibbonMaxValues
{
    double sourceWidth = 0, sourceHeight = 0;
    int destWidth = 0, destHeight = 0;
    double reduceArtifacts = 0; // fraction of its range, 0..1
    double sharpness = 0;       // fraction of its range, 0..1
    double brightenShadows = 0, fixOverexposure = 0;
    double intensity = 0, radius = 0; // sharpen A
    double filmGrain = 0, crispness = 0;
    int enhanceDetail = 0, vibrance = 0, type = 0;
    bool previewCaching = false;

    static KRibbonMaxValues Read(const FilterParams& params);
};

// The rectangles of one resampling stage.
struct KRibbonMaxRects
{
    DoubleRect source;
    DoubleRect dest;
};

struct KRibbonMaxPlan
{
    // False when there is no size to scale from or to; nothing else is set then.
    bool valid = false;
    std::vector<KRibbonMaxStage> stages;
    int targetWidth = 0, targetHeight = 0; // the whole output
    int classX = 0, classY = 0;            // doublings of the neural step per axis
    bool useService = false;               // neural step on the OpenCL service
    KRibbonMaxRects downSamplerA, neural, downSamplerB, scaler;
    std::vector<double> jpegAmounts; // "Amount" of each pass
    double meanFactor = 0;
    double sharpenABlur = 0;
    double crispness = 0; // the edge overlay's opacity
    double sharpenBIntensity = 0;
    double filmGrain = 0;

    bool Has(KRibbonMaxStage stage) const;
};

// The chain's whole output size on one axis: the input size scaled by dest /
// source, rounded (a truncated product falls a pixel short for about one
// pair in sixteen) and at least 1. Every placement of the chain's output
// uses it.
int KRibbonMaxTargetSize(int inputSize, double destSize, double sourceSize);

// The share of "Crispness" that applies at the mean factor s: 0 up to 1.03,
// 1 from 4, linear between (1.03, 0), (1.1, 0.15), (1.5, 0.35), (2, 0.5) and
// (4, 1).
double KRibbonMaxCrispnessFactor(double s);

// The plan for an input of inputWidth x inputHeight; serviceUsable tells
// whether the OpenCL service has a network.
KRibbonMaxPlan PlanKRibbonMax(const KRibbonMaxValues& values, int inputWidth, int inputHeight,
                              bool serviceUsable);

// The tag of the chain's preview tile cache: every parameter but the scaler
// rectangles, then both factors.
String KRibbonMaxCacheTag(const FilterParams& params, double rx, double ry);
// The tile budget of the preview cache for an output of width x height.
int KRibbonMaxCacheTiles(int width, int height);
