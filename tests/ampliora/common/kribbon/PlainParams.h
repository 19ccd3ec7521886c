// Test helpers: the K-Ribbon engine over a plain image of engine pixels whose
// outside pixels repeat the nearest edge pixel, recording the rows written.
#pragma once

#include "kribbon/KRibbonEngine.h"
#include "resamplers/WorkerGroup.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// Pixels lie row by row without padding, so a pixel is at y * width + x. Neither At checks its
// arguments, and callers clamp coordinates first.
struct PlainImage
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // engine pixels, one byte per sample

    PlainImage() = default;
    PlainImage(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int Sample(int x, int y, int k) const { return int((At(x, y) >> (8 * k)) & 0xFF); }
    bool operator==(const PlainImage&) const = default;
};

// An image whose sample k at (x, y) is value(x, y, k) for k < channels.
inline PlainImage MakeImage(int w, int h, int channels, const std::function<int(int, int, int)>& value)
{
    PlainImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Sample k takes byte k of the pixel, and values outside 0..255 are clamped so that
            // they cannot spill into the next byte: 300 for k = 1 becomes 255 << 8 = 0xFF00. Bytes
            // from channels upwards stay 0.
            uint32_t p = 0;
            for (int k = 0; k < channels; ++k)
                p |= uint32_t(std::clamp(value(x, y, k), 0, 255)) << (8 * k);
            image.At(x, y) = p;
        }
    return image;
}

class PlainParams : public KRibbonParams
{
public:
    // The source is held by reference and must outlive this object. The output starts as zeros, so
    // rows the engine never writes read as 0.
    PlainParams(const PlainImage& source, int channelCount, int destWidth, int destHeight)
        : KRibbonParams(m_ownProgress), m_source(source), output(destWidth, destHeight)
    {
        channels = channelCount;
        sourceRect = FloatRect(0, 0, float(source.width), float(source.height));
        destRect = IntRect(0, 0, destWidth, destHeight);
    }

    void SetSourceRegion(int x, int y, int width, int height) override
    {
        regionX = x;
        regionY = y;
        regionWidth = width;
        regionHeight = height;
    }
    // y counts from the top of the region last set, which may reach outside the image. With
    // regionX = -2 the first three entries all read column 0. A failReadAt of 2 lets two rows
    // through and refuses the third.
    bool ReadSourceLine(int y, uint32_t* destination) override
    {
        if (failReadAt >= 0 && rowsRead >= failReadAt)
            return false;
        ++rowsRead;
        const int row = std::clamp(y + regionY, 0, m_source.height - 1);
        for (int x = 0; x < regionWidth; ++x)
            destination[x] = m_source.At(std::clamp(regionX + x, 0, m_source.width - 1), row);
        return true;
    }
    // The row is recorded and stored before the answer is given, so a refused row is still in the
    // output: with failWriteAt = 3 the third call returns false after copying its row.
    bool WriteLine(int y, const uint32_t* source) override
    {
        written.push_back(y);
        std::copy(source, source + output.width, output.pixels.begin() + size_t(y) * output.width);
        return failWriteAt < 0 || int(written.size()) < failWriteAt;
    }
    bool IsAborted() override { return abortAfterRows >= 0 && int(written.size()) >= abortAfterRows; }

    int regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
    int rowsRead = 0;
    // A negative value turns the trigger off. An abortAfterRows of 0 aborts at the first question,
    // before a row is written.
    int failReadAt = -1, failWriteAt = -1, abortAfterRows = -1;
    // Row numbers in the order of the calls, so a test can see rows out of order, repeated or left
    // out.
    std::vector<int> written;

private:
    KRibbonProgress m_ownProgress;
    const PlainImage& m_source;

public:
    PlainImage output;
};

struct PlainRun
{
    int threads = 1;
    int startRow = 0;
    bool antiAlias = false;
    int detail = 0;
    float laplaceWeight = 0.375f, gradientWeight = 0.4937f, sensitivity = 0.2304f;
    int mode = kKRibbonModeKRibbon;
};

// The destination of one run from run.startRow (rows before it stay 0).
inline PlainImage RunPlain(const PlainImage& source, int channels, int destWidth, int destHeight,
                           const PlainRun& run = {})
{
    PlainParams params(source, channels, destWidth, destHeight);
    params.startRow = run.startRow;
    params.antiAlias = run.antiAlias;
    params.detail = run.detail;
    params.laplaceWeight = run.laplaceWeight;
    params.gradientWeight = run.gradientWeight;
    params.sensitivity = run.sensitivity;
    WorkerGroup workers(run.threads);
    KRibbonEngineRun(params, run.mode, &workers);
    return params.output;
}
