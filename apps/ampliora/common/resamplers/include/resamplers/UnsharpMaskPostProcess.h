// Sharpening of a resize method's output while its lines stream out: a
// Gaussian unsharp mask in fixed point (the identity plus intensity times the
// identity less the normalised Gaussian of the radius) with a limit on
// overshoot against the local minimum and maximum, and optional dither,
// written to the destination accessor e lines after they arrive (e = the
// kernel's half size).
#pragma once

#include "tessary/Geometry.h"
#include "tessary/PixelFormat.h"

#include <cstdint>
#include <vector>

class ImageAccessor;
class WorkerGroup;

class UnsharpMaskPostProcess
{
public:
    // destination is written to and not owned. Parameters start at 0.
    explicit UnsharpMaskPostProcess(ImageAccessor* destination);
    virtual ~UnsharpMaskPostProcess();
    UnsharpMaskPostProcess(const UnsharpMaskPostProcess&) = delete;
    UnsharpMaskPostProcess& operator=(const UnsharpMaskPostProcess&) = delete;

    // Take effect at Setup. Values that are not finite count as 0.
    void SetRadius(double radius) { m_radius = radius; }
    void SetIntensity(double intensity) { m_intensity = intensity; }
    // 0..1 of full scale.
    void SetDitherAmount(double amount) { m_ditherAmount = amount; }
    // With workers (not owned; null for none) output lines are sharpened in
    // batches on every thread of the group, straight into a destination that
    // holds its rows in place, otherwise written in order a batch later;
    // without, each line is written as soon as its window is complete.
    // Takes effect at Setup.
    void SetWorkers(WorkerGroup* workers) { m_workers = workers; }

    // Prepares a run over rect in format (8 or 16 bits per integer sample).
    // Sharpening is off (lines pass through, dither still applies) when the
    // radius or intensity is below 0.01, the rectangle is no higher than the
    // half size, or the format is not one of integer samples.
    void Setup(const IntRect& rect, const PixelFormat& format);
    // Hands over destination row `row` (absolute), in order, one per row of
    // the rectangle; width is the rectangle's width.
    void ProcessLine(int row, int width, const void* line);
    // ProcessLine of rows row .. row + count - 1, in order; with workers they
    // are taken in as many at a time as the window holds, side by side on
    // the workers.
    void ProcessLines(int row, int count, int width, const void* const* lines);
    // Frees the window after the run.
    void Release();

    bool IsActive() const { return m_active; }
    int GetHalfSize() const { return m_half; }
    // The n Gaussian weights of the blur, applied down and across, summing
    // to exactly 16384; empty when not active.
    const std::vector<int32_t>& GetGaussian() const { return m_gaussian; }
    // The intensity with 12 fraction bits.
    int32_t GetAmount() const { return m_amount; }
    int GetDitherScale() const { return m_ditherScale; }

    // Bounds that keep the 32-bit sums of 16-bit samples safe (intensity x
    // 4096 x 65535 below 2^31) and the window of a sane size; larger values are
    // treated as these.
    static constexpr double kMaxIntensity = 6.9;
    static constexpr double kMaxRadius = 64.0;

private:
    void WriteOutputLine(int row, int width, const void* line);
    void StoreLine(int row, const void* line);
    // The seed of the dither of output row `row` (relative to the rectangle).
    int DitherSeed(int row) const;
    // Sharpens and writes output rows first .. last (relative to the rectangle).
    void EmitRows(int first, int last);

    ImageAccessor* m_destination;
    WorkerGroup* m_workers = nullptr;
    double m_radius = 0, m_intensity = 0, m_ditherAmount = 0;
    int m_ditherScale = 0;
    std::vector<uint8_t> m_scratch;
    int m_destX = 0, m_destY = 0, m_width = 0, m_height = 0;
    int m_half = 0, m_size = 0;
    bool m_active = false;
    PixelFormat m_format;
    int m_bytesPerPixel = 0, m_samplesPerPixel = 0, m_bitsPerSample = 0;
    int64_t m_paddedLineBytes = 0;
    std::vector<int32_t> m_gaussian;
    int32_t m_amount = 0;
    void (*m_sharpenLine)(const void* const*, int, const int32_t*, int32_t, int, int, int32_t*, void*) = nullptr;
    // The padded input lines still needed, input row r in slot r modulo the
    // slot count; rows above and below the rectangle read its first and last.
    std::vector<uint8_t> m_ring;
    int m_ringLines = 0;
    int m_batchRows = 1;
    int m_nextOutput = 0;
    std::vector<uint8_t> m_outputLines;
};
