// The plain K-Ribbon engine: computes the destination lines of one
// KRibbonParams from its source area. It analyses a band of source rows with
// 8-bit samples (edge strength, optionally a stair-step anti-aliased copy,
// local envelopes, optionally a three-level detail pyramid) and synthesises
// each destination pixel from it: a Lanczos-3 value blended toward a cubic
// B-spline value by the edge strength, steepened by an S-curve inside the
// local envelope, optionally given artificial detail (gradient noise scaled by
// the local detail). A source wider than the destination is reduced with a
// four-tap Lagrange cubic instead.
//
// Every analysed value is a function of the source region alone, never of
// where a band happened to start, so a run resumed at any row, and a run on
// any number of threads, gives the same bytes as one whole run on one thread.
// The shared tables are built once and only read: runs may overlap freely.
#pragma once

#include "kribbon/KRibbonParams.h"

class WorkerGroup;

inline constexpr int kKRibbonModeReduction = 1;
inline constexpr int kKRibbonModeKRibbon = 4;

// The set-up values of a run.
struct KRibbonGeometry
{
    bool valid = false; // finite, positive source and destination sizes
    int bandWidth = 0;  // source width + 64, a multiple of 8
    int bandHeight = 0; // the least band height, 80 .. 240 rows
    int phaseBits = 0;  // positions in 1/2^phaseBits source pixel
    bool reduction = false;
};

KRibbonGeometry ComputeKRibbonGeometry(const KRibbonParams& params);

// Builds the shared tables (once per process; later calls return at once).
void KRibbonEngineInit();

// Runs the engine from params.startRow to the last destination row, or until
// a read, a write or the abort test says stop; params.startRow then tells the
// rows finished. Mode 4 is the K-Ribbon pixel; a source wider than the
// destination always takes the reduction pixel. workers (not owned, may be
// null) share the work; the calling thread reads, writes and asks the abort
// test. While it writes, the workers compute the next rows: whatever
// WriteLine runs in parallel must use other threads. False when the geometry
// is refused (nothing is written).
bool KRibbonEngineRun(KRibbonParams& params, int mode, WorkerGroup* workers);
