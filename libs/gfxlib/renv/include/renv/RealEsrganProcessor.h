// One Real-ESRGAN network on one device of an inference back end, and the
// tile loop that enlarges an 8-bit image with it: every tile is read with a
// border of context (mirrored about the edge pixel outside the image), run
// through the network, cut back to its own area and placed in the output.
//
// Two placements: with overlap 0 the tiles are stitched edge to edge into an
// image exactly scale times the input; with overlap o every tile of t source
// pixels starts t - o pixels after the previous one and its whole result is
// written at a pitch of t x scale, so that a caller can cross-fade the
// overlaps itself.
#pragma once

#include "inference/Backend.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An 8-bit interleaved image: 3 samples (red, green, blue) or 4 (red, green,
// blue, alpha) per pixel, rows packed.
struct EsrganPixels
{
    int width = 0;
    int height = 0;
    int samples = 3;
    std::vector<uint8_t> data;

    EsrganPixels() = default;
    // Zero-filled; throws std::bad_alloc or std::length_error when it cannot be held.
    EsrganPixels(int width, int height, int samples);
    size_t RowBytes() const { return size_t(width) * size_t(samples); }
    uint8_t* Row(int y) { return data.data() + size_t(y) * RowBytes(); }
    const uint8_t* Row(int y) const { return data.data() + size_t(y) * RowBytes(); }
};

// How an image is cut into tiles, in source pixels.
struct EsrganTiling
{
    static constexpr int kPrepadding = 10;

    int scale = 4;
    int tileSize = 0; // overlap included
    int prepadding = kPrepadding;
    int overlap = 0; // 0: tiles stitched edge to edge
    // Real context around the input: the image holds border more pixels on
    // every side of its own area, and tiles read their context from them
    // instead of mirroring. The last tile of a row (column) then reaches up
    // to extendX (extendY) pixels beyond the own area into the border, never
    // past its whole size, so that a caller who needs it gets that tile's
    // overlap without a further tile that would hold nothing else.
    int border = 0;
    int extendX = 0;
    int extendY = 0;

    int Step() const { return tileSize - overlap; }
};

// The output size for an input whose own area (without the border) is width
// x height: scale times the input without overlap, and with it one extra
// overlap per tile boundary, the last tiles' extensions included.
void GetEsrganOutputSize(int width, int height, const EsrganTiling& tiling, int& outWidth, int& outHeight);

// Whether the tiling can enlarge an input of that size: scale and tile size
// positive, 0 <= overlap < tile size, and in overlap mode every tile but the
// last of a row or column a whole tile (the last one holding at least the
// overlap), so that the results cover the output without gaps; a border at
// least as wide as the context and the extensions the tiles read from it.
// False with a message otherwise.
bool CheckEsrganTiling(int width, int height, const EsrganTiling& tiling, std::string* error);

// The process-wide progress report of the tile loop: the fraction of the tiles
// done and the context given with it; an answer of true stops the loop.
using RealEsrganProgressFn = bool (*)(float fraction, void* context);
void SetRealEsrganProgress(RealEsrganProgressFn callback, void* context);
void GetRealEsrganProgress(RealEsrganProgressFn& callback, void*& context);

class RealEsrganProcessor
{
public:
    // The network will run on device of backend, which must outlive the
    // processor; with test-time augmentation each tile is run in eight
    // orientations and the results averaged.
    RealEsrganProcessor(inference::Backend& backend, int device, bool testTimeAugmentation);

    // Reads the network from its description text and weights and prepares it
    // on the device; false with a message when either is refused.
    bool Load(const char* param, size_t paramLength, const uint8_t* weights, size_t weightsLength,
              std::string* error);
    bool IsLoaded() const { return m_session != nullptr; }

    EsrganTiling tiling;

    bool HasTestTimeAugmentation() const { return m_tta; }
    int GetDevice() const { return m_device; }
    inference::Session* GetSession() const { return m_session.get(); }

    // Time spent inside the network by every ProcessTiles so far.
    double GetInferenceSeconds() const { return double(m_inferenceNanoseconds.load()) * 1e-9; }
    void AddInferenceTime(int64_t nanoseconds) { m_inferenceNanoseconds += nanoseconds; }

private:
    inference::Backend& m_backend;
    int m_device;
    bool m_tta;
    std::unique_ptr<inference::Session> m_session;
    std::atomic<int64_t> m_inferenceNanoseconds{0};
};

// Enlarges input (its own area and the tiling's border around it) into
// output, whose size GetEsrganOutputSize gives, tile by
// tile with the processor's tiling. Results saturate to 0..255; alpha is
// enlarged bicubically. Reports progress after every tile; when the report
// asks to stop, returns 0 at once with the rest of the output unwritten
// (aborted, when given, is then set). -1 with a message when the tiling does
// not fit the input or the network fails or gives a result of another size.
// Several threads may run it on one processor at once.
int ProcessTiles(RealEsrganProcessor& processor, const EsrganPixels& input, EsrganPixels& output,
                 std::string* error = nullptr, bool* aborted = nullptr);
