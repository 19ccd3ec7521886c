// The K-Ribbon engine's view of one run: geometry, analysis weights, the
// optional passes, where to resume, and the source and destination lines.
#pragma once

#include "tessary/Geometry.h"

#include <atomic>
#include <cstdint>

// Progress of a run in destination pixels and lines, readable from any
// thread while the run goes on. It lives with whoever asks for it (the
// method), never with the run, so a late query cannot read a freed run.
struct KRibbonProgress
{
    std::atomic<uint64_t> pixelsDone{0};
    std::atomic<uint64_t> pixelsTotal{1};
    std::atomic<float> linesDone{0}; // fraction of destination lines written
};

// Engine lines are 32-bit pixels with one byte per sample: byte j (bits
// 8j .. 8j + 7) holds sample j, j < channels; the other bytes are 0.
class KRibbonParams
{
public:
    explicit KRibbonParams(KRibbonProgress& progressRecord) : progress(progressRecord) {}
    virtual ~KRibbonParams() = default;
    KRibbonParams(const KRibbonParams&) = delete;
    KRibbonParams& operator=(const KRibbonParams&) = delete;

    int channels = 0;            // samples per pixel of the source, 1 to 4
    FloatRect sourceRect;        // the source area in source pixels
    IntRect destRect;            // the destination area in destination pixels
    float sensitivity = 0.22f;   // falloff of the neighbourhood envelopes
    float gradientWeight = 0.7f; // weights of the edge-strength measure
    float laplaceWeight = 0.4f;
    bool antiAlias = false; // smooth short stair-step edges first
    int detail = 0;         // amount of artificial detail
    // On entry the destination rows already in place; on return the rows
    // finished (those written by WriteLine count).
    int startRow = 0;
    KRibbonProgress& progress;

    // The source region the run reads: band column k is source column x + k.
    virtual void SetSourceRegion(int x, int y, int width, int height) = 0;
    // Source row y of the region (0 is the region's first row; rows above
    // and below it are asked for too) into width pixels. False stops the run.
    virtual bool ReadSourceLine(int y, uint32_t* destination) = 0;
    // Destination row y (0 is the rectangle's first), in order, on the
    // thread that started the run. False stops the run.
    virtual bool WriteLine(int y, const uint32_t* source) = 0;
    // Asked on the thread that started the run, between pieces of work.
    virtual bool IsAborted() { return false; }
};
