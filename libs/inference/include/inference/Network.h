// A neural network read from its two files, the description text (.param)
// and the weights (.bin), both given as buffers with their lengths. Every
// count, name and size is checked against the buffers: a cut, damaged or
// inconsistent file is refused with a message, never read past its end.
#pragma once

#include "inference/Layers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inference
{

class Network
{
public:
    // The blob names a network takes its input from and gives its result in.
    static constexpr const char* kInputBlob = "data";
    static constexpr const char* kOutputBlob = "output";

    // Reads the description; the text needs no terminating NUL. Replaces what
    // was loaded before (weights included). On failure the network is empty
    // and error (when given) says what and where.
    bool LoadParam(const char* text, size_t length, std::string* error = nullptr);
    // Reads the weights of the loaded description, in its layer order; the
    // buffer must end where the last weights end. On failure the network
    // keeps no weights.
    bool LoadModel(const uint8_t* bytes, size_t length, std::string* error = nullptr);

    bool HasDescription() const { return !m_layers.empty(); }
    bool HasWeights() const { return m_weightsLoaded; }

    const std::vector<Layer>& GetLayers() const { return m_layers; }
    int GetBlobCount() const { return int(m_blobNames.size()); }
    const std::string& GetBlobName(int blob) const { return m_blobNames[size_t(blob)]; }
    // -1 when no blob has that name.
    int FindBlob(const std::string& name) const;
    // Index of the layer that makes a blob.
    int GetProducer(int blob) const { return m_producers[size_t(blob)]; }

private:
    std::vector<Layer> m_layers;
    std::vector<std::string> m_blobNames;
    std::vector<int> m_producers;
    bool m_weightsLoaded = false;
};

} // namespace inference
