// Helpers of the runner's tests: small networks whose results are known
// exactly, processors over the processor back end, 8-bit test images, the
// overlap-mode placement of a whole enlarged image, and model archives
// packed with the datapack tool.
#pragma once

#include "NetworkFiles.h"
#include "renv/RealEsrganProcessor.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace esrgantest
{

// Nearest x4 of the input (through a 1x1 convolution, so that it has weights).
inftest::NetworkFiles IdentityX4();
// The pixel up and to the left (a 3x3 convolution with one tap), then nearest x4.
inftest::NetworkFiles ShiftX4();
// The 3x3 mean, then nearest x4.
inftest::NetworkFiles BoxX4();
// v x multiply + add per sample, then nearest by scale.
inftest::NetworkFiles Affine(float multiply, float add, int scale);
// Red and green kept, blue set to 0 (a 1x1 convolution), then nearest x4.
inftest::NetworkFiles DropBlueX4();

// One processor back end for all tests.
inference::Backend& Cpu();

// A processor with the network loaded and the tiling set, on the default
// device of backend (the processor back end when null); the test fails (and
// null is returned) when the network is refused.
std::unique_ptr<RealEsrganProcessor> MakeProcessor(const inftest::NetworkFiles& files,
                                                   const EsrganTiling& tiling,
                                                   bool testTimeAugmentation = false,
                                                   inference::Backend* backend = nullptr);

// A tiling of tileSize source pixels with overlap.
EsrganTiling Tiling(int tileSize, int overlap, int scale = 4);
// A zeroed output of the size the tiling gives the input.
EsrganPixels Output(const EsrganPixels& input, const EsrganTiling& tiling);

// Every sample from 1 to 255 (never 0, so unwritten output shows), varied
// and repeatable from the seed.
EsrganPixels Pattern(int width, int height, int samples, int seed = 0);

// The output of tiles placed in overlap mode, taken from the whole image's
// enlargement: output tile (i, j) shows the whole image's area that starts at
// (i, j) x step x scale.
EsrganPixels Placed(const EsrganPixels& whole, int inWidth, int inHeight, const EsrganTiling& tiling);

// The tile loop with a tile that holds the whole input.
EsrganPixels Untiled(RealEsrganProcessor& processor, const EsrganPixels& input);

// Number of samples that differ by more than tolerance; -1 for other sizes.
long long CountDifferences(const EsrganPixels& a, const EsrganPixels& b, int tolerance = 0);

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;
void AddNetwork(ArchiveEntries& entries, const std::string& name, const inftest::NetworkFiles& files);
// Packs the entries into folder/models.dat with the datapack tool's code;
// the archive's path.
std::filesystem::path WriteArchive(const std::filesystem::path& folder, const ArchiveEntries& entries);

} // namespace esrgantest
