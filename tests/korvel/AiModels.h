// Helpers of the AI enlargement's tests: model archives of tiny exact
// networks in a data folder the runner finds, the processor device forced,
// and test images with their untiled enlargement.
#pragma once

#include "EsrganTestNetworks.h"
#include "support/TempDir.h"

#include "tessary/IxaImage.h"

#include <memory>

namespace aitest
{

// For its scope: models.dat in a folder AMPLIORA_DATA_DIR names, holding
// network under every model name, and runs on the processor.
class ModelFolder
{
public:
    explicit ModelFolder(const inftest::NetworkFiles& network);
    explicit ModelFolder(const esrgantest::ArchiveEntries& entries);

private:
    amtest::TempDir m_dir;
    amtest::ScopedEnv m_data;
    amtest::ScopedEnv m_device;
};

// The input by nearest x2 (through a 1x1 convolution): a network the runner
// refuses when x4 is asked.
inftest::NetworkFiles NearestX2();

// Pixels as an image: 3 samples as format 19 (red, green, blue), 4 as format
// 22 (blue, green, red, alpha); with wide, as formats 24 and 27 (16-bit
// samples of value v x 257).
std::unique_ptr<IxaImage> ToImage(const EsrganPixels& pixels, bool wide = false);
// Sample k (red first, alpha last) of pixel (x, y) of an image of those formats.
int SampleOf(const IxaImage& image, int x, int y, int k);

// The network's enlargement of the whole input in one tile, as the runner
// makes it without tiling (edges mirrored).
EsrganPixels Untiled(const inftest::NetworkFiles& network, const EsrganPixels& input);

// Samples of image rect (its own coordinates) that differ from the same
// pixels of expected (at the same coordinates, values x 257 for 16-bit
// images) by more than tolerance; -1 when expected is too small.
long long CountDifferences(const IxaImage& image, const EsrganPixels& expected, const IntRect& rect,
                           int tolerance = 0);

} // namespace aitest
