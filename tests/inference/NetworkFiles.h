// Helpers of the inference tests: networks written by the tests themselves
// (description lines and weight blocks), loading and running them on the
// processor back end, and input patterns.
#pragma once

#include "inference/Backend.h"
#include "inference/Network.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace inftest
{

class NetworkFiles
{
public:
    // One layer line; keys as the file writes them ("0=64 1=3").
    NetworkFiles& Layer(const std::string& type, const std::string& name,
                        const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                        const std::string& keys = "");
    // Weight blocks: tagged 32-bit floats (tag 0), tagged half floats, or
    // plain 32-bit floats without a tag (biases, slopes).
    NetworkFiles& Floats(const std::vector<float>& values);
    NetworkFiles& Halves(const std::vector<float>& values);
    NetworkFiles& Raw(const std::vector<float>& values);

    std::string Param() const;
    const std::vector<uint8_t>& Bin() const { return m_bin; }
    // Offsets in Bin() where each weight block starts.
    const std::vector<size_t>& BlockStarts() const { return m_blocks; }

private:
    std::vector<std::string> m_lines;
    std::vector<std::string> m_blobs;
    std::vector<uint8_t> m_bin;
    std::vector<size_t> m_blocks;
};

// Loads both files; fails the calling test (and gives false) on a refusal.
bool Load(inference::Network& network, const std::string& param, const std::vector<uint8_t>& bin);

// Prepares on the processor back end; null (the test failed) on an error.
std::unique_ptr<inference::Session> Prepare(const NetworkFiles& files,
                                            const inference::SessionOptions& options = {});
std::unique_ptr<inference::Session> Prepare(const inference::Network& network,
                                            const inference::SessionOptions& options = {});

// Runs and fails the test on an error.
inference::Tensor Run(inference::Session& session, const inference::Tensor& input,
                      inference::RunStats* stats = nullptr);

// A texture of the given size: smooth ramps and hard edges, values k/255.
inference::Tensor Pattern(int w, int h, int c, int seed = 0);
// Values uniformly spread in [low, high), repeatable from the seed.
std::vector<float> RandomValues(size_t count, uint32_t seed, float low = -1.f, float high = 1.f);

// A whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);

// Largest absolute difference; infinity when the shapes differ.
double MaxDifference(const inference::Tensor& a, const inference::Tensor& b);

// The vector engines this processor can run, Generic first.
std::vector<inference::ConvEngine> SupportedEngines();

} // namespace inftest
