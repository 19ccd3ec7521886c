// The K-Ribbon engine's params over image accessors: 16-bit (or 8-bit)
// source samples become the engine's bytes, the engine's lines go widened to
// the destination through the unsharp-mask post-process.
#pragma once

#include "kribbon/KRibbonParams.h"

#include <cstdint>
#include <vector>

class ImageAccessor;
class UnsharpMaskPostProcess;
class amResizeJob;

class MyParams : public KRibbonParams
{
public:
    // channels from the source's pixel format; the other fields keep their
    // defaults. Nothing is owned.
    MyParams(ImageAccessor* source, const FloatRect& sourceArea, ImageAccessor* destination,
             const IntRect& destArea, UnsharpMaskPostProcess* postProcess, amResizeJob* job,
             KRibbonProgress& progress);

    void SetSourceRegion(int x, int y, int width, int height) override;
    // Source row min(floor(sourceY + sourceHeight), max(y + region y, 0)),
    // region width pixels from the region's column, outside pixels by the
    // source's edge rules; the high byte of each sample.
    bool ReadSourceLine(int y, uint32_t* destination) override;
    // Each byte widened (x 257 for 16 bits) to destination row destRect.y + y.
    bool WriteLine(int y, const uint32_t* source) override;
    bool IsAborted() override;

private:
    ImageAccessor* m_source;
    ImageAccessor* m_destination;
    UnsharpMaskPostProcess* m_postProcess;
    amResizeJob* m_job;
    int m_regionX = 0, m_regionY = 0, m_regionWidth = 0;
    int m_lastSourceRow = 0;
    int m_sourceBits = 8, m_destBits = 8;
    std::vector<uint8_t> m_sourceLine, m_destLine;
};
