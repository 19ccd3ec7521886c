// The adaptive scaling filters ("Adaptive Scaling"): the luminance is doubled
// up to twice per axis by a small neural network, colour and other channels
// are interpolated, and both meet on the exact destination grid by
// four-point Lagrange interpolation.
//
// Kind 0xA007 (built-in index 2) evaluates the network on the processor.
// Kind 0xA010 (NeuralEnlargeService), the sub-filter the K-Ribbon Max chain
// uses when OpenCL devices serve the network, sends the evaluations to the
// OpenCL neural service instead.
//
// Input and output are processed with 16-bit samples; other layouts are read
// and written converted. Each part of a threaded run has its own filter and
// network, so the result is the same for any partition.
#pragma once

#include "gfxlib/FilterLines.h"
#include "gfxlib/GfxFilterDescriptor.h"
#include "gfxlib/GfxScalerFilter.h"
#include "interpolation/NeuralEnlargeGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class CustomScanLineCache;
class GfxFilterHost;
class ImageAccessor;
class NeuralBatchEvaluator;
class NeuralNetwork;

inline constexpr char kNeuralEnlargeDescriptor[] =
    GFX_DESC_RECORD("id", "0xA007") GFX_DESC_RECORD("name", "Adaptive Scaling")
        GFX_DESC_RECORD("params", "opt Type; items=CPU Only|CPU+GPU; def=0;"
                                  "int OptimalParallelism; def=1024; min=0; max=1073741824;"
                                  "int MinimalParallelism; def=16; min=0; max=1073741824;"
                                  "int ChunkSize; def=512; min=0; max=1073741824;" GFX_SCALER_RECT_PARAMS);

inline constexpr char kNeuralEnlargeServiceDescriptor[] = GFX_DESC_RECORD("id", "0xA010")
    GFX_DESC_RECORD("name", "Adaptive Scaling") GFX_DESC_RECORD("params", GFX_SCALER_RECT_PARAMS);

class NeuralEnlarge : public GfxScalerFilter
{
public:
    NeuralEnlarge(GfxFilterHost* host, int part);
    ~NeuralEnlarge() override;

    // Creates the empty line caches.
    void Init() override;
    // Loads a fresh network, reads the geometry and sets up the caches for
    // the input's layout. Fails the run without a scale, an input or a network.
    void Begin() override;
    // Empties the caches.
    void End() override;
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The mapped source area, 9 pixels more on the left and top and 12 on the
    // right and bottom.
    void AdjustSourceRect(IntRect& rect, int input) override;

    const NeuralEnlargeGeometry& GetGeometry() const { return m_geometry; }
    // Times the column table was built in this filter's life.
    int GetColumnTableBuilds() const { return m_columnTableBuilds; }

    // One entry of the column table.
    struct ColumnTapEntry
    {
        int lumaColumn; // leftmost tap in the last grid, relative to the table's grid x
        float lumaWeights[4];
        int extraOffset; // leftmost tap in an extra-channel line, in samples from the table's source x
        int32_t extraWeights[4];
    };

protected:
    // Evaluates count network inputs of 49 values into one output each.
    virtual void EvaluatePatches(const double* inputs, int64_t count, double* outputs);

private:
    // Which samples hold what, for the working layout.
    struct Channels
    {
        bool colour = false;   // RGB or CMYK: luminance and YCbCr chroma
        bool inverted = false; // CMYK: inks stored, R = 65535 - C
        int red = 0, blue = 2; // sample positions of red and blue
        int colourSamples = 1; // samples before the extra ones
        int samples = 1;
    };

    bool Aborted();
    void FillSourceLines(const IntRect& source);
    // Fills the jobs of target by doubling pass (1 or 2) from rows of rect.
    void RunPass(int pass, CustomScanLineCache& target, const uint8_t* const* rows, const IntRect& rect);
    void BuildColumnTable(int x, int width, const IntRect& grid, const IntRect& source);
    void WriteLine(int x, int y, int width, const uint8_t* const* gridRows, const IntRect& grid,
                   const uint8_t* const* extraRows, const IntRect& source, ImageAccessor* destination);

    NeuralEnlargeGeometry m_geometry;
    std::unique_ptr<NeuralNetwork> m_network;
    std::unique_ptr<NeuralBatchEvaluator> m_evaluator;
    std::unique_ptr<CustomScanLineCache> m_lumaCache, m_extraCache, m_midCache, m_passCache;
    ImageAccessor* m_input = nullptr;
    Channels m_channels;
    WorkLine m_line;
    std::vector<ColumnTapEntry> m_columnTable;
    int m_tableX = 0, m_tableWidth = -1, m_tableGridX = 0, m_tableSourceX = 0;
    int m_columnTableBuilds = 0;
    // scratch of the passes: patches, their outputs, the pixels' patches
    std::vector<double> m_inputs, m_outputs;
};

// New filters of these kinds for host and part, initialised.
GfxFilter* CreateNeuralEnlarge(GfxFilterHost* host, int part);
GfxFilter* CreateNeuralEnlargeService(GfxFilterHost* host, int part);
