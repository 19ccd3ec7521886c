// One run of the K-Ribbon engine: the band of analysed source rows, moved
// down with the destination rows, and the loop that fills and writes them.
#pragma once

#include "KRibbonAntiAlias.h"
#include "KRibbonKernels.h"
#include "KRibbonRowThread.h"
#include "KRibbonSetup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class WorkerGroup;

// Rows of band pixels with room before the first and behind the last, where
// vector loads of the passes may reach.
class KRibbonBandBuffer
{
public:
    static constexpr size_t kPad = 64;

    void Allocate(size_t pixels) { m_pixels.assign(pixels + 2 * kPad, 0); }
    bool IsEmpty() const { return m_pixels.empty(); }
    uint32_t* Data() { return m_pixels.empty() ? nullptr : m_pixels.data() + kPad; }

private:
    std::vector<uint32_t> m_pixels;
};

class KRibbonRunState
{
public:
    // Allocates the run's tables and buffers (may throw std::bad_alloc).
    KRibbonRunState(KRibbonParams& params, int mode, const KRibbonSetup& setup);

    void Run(WorkerGroup* workers);

private:
    // The region row (0 = regionY) that destination row t samples.
    int64_t SourceRowOf(int64_t t) const;
    // Makes band row 0 region row first, with rows rows, reading the rows it
    // lacks and analysing the rows whose neighbourhood changed. False when a
    // read says stop.
    bool LoadBand(int64_t first, int rows);
    void Analyse(int from, int rows);
    void BuildDetailPyramid(int rows);
    // fn(row) for every row in [begin, end), spread over the workers.
    void ForRows(int begin, int end, const std::function<void(int)>& fn);
    // Destination rows [first, end): computed in parallel in chunks, each
    // written in order while the next is computed. False when the run must
    // stop; rowsDone then tells the rows written.
    bool RenderRows(int first, int end, int& rowsDone);
    // Computes destination rows [first, end) into out.
    void ComputeRows(int first, int end, uint32_t* out);
    // Writes destination rows [first, end) from out; false (rowsDone set)
    // when a write says stop.
    bool WriteRows(int first, int end, const uint32_t* out, int& rowsDone);

    KRibbonParams& m_params;
    const KRibbonSetup m_setup;
    const bool m_reduction;
    const bool m_envelopes;
    const bool m_antiAlias;
    const int m_detail;
    const int m_stride;
    KRibbonPhaseTables m_tables;
    KRibbonKernels m_kernels;
    int32_t m_laplaceW = 0, m_gradientW = 0;
    std::unique_ptr<KRibbonAntiAliaser> m_antiAliaser;
    WorkerGroup* m_workers = nullptr;

    // Band rows allocated, and the band now held: row 0 is region row
    // m_bandFirst; the detail pyramid is aligned to m_origin modulo 8.
    int m_capacity = 0;
    int64_t m_origin = 0;
    int64_t m_bandFirst = 0;
    int m_bandRows = 0;
    KRibbonBandBuffer m_input, m_edges, m_minimum, m_maximum, m_antiAliased;
    KRibbonBandBuffer m_levels[3];
    uint32_t m_channelMask = 0;

    // Per destination column (see KRibbonRowContext).
    std::vector<int32_t> m_column, m_columnPhase;
    std::vector<int32_t> m_levelColumn[3], m_levelPhase[3], m_noiseFracX[3], m_noiseRampX[3];
    std::vector<uint32_t> m_noiseHashX[3];
    KRibbonRowContext m_context;

    // Two chunks of destination rows: one written while the other is computed.
    std::vector<uint32_t> m_output[2];
    int m_chunkRows = 0;
    std::unique_ptr<KRibbonRowThread> m_rowThread;
};
