// Evaluates a NeuralNetwork on many input vectors at once: vectors go
// through the layers in tiles of eight, each layer a small matrix product
// over the tile followed by the table sigmoid, with the weights in cache.
//
// Every vector is computed on its own (the other vectors of its tile never
// enter its sums), so a result does not depend on how vectors are grouped.
// The reference build sums in the order of NeuralNetwork::Forward and gives
// its exact results; the AVX2 build fuses multiply and add and differs from
// it by rounding only.
#pragma once

#include <cstdint>
#include <vector>

class NeuralNetwork;

class NeuralBatchEvaluator
{
public:
    // Vectors per tile.
    static constexpr int kLanes = 8;

    // A copy of network's weights; the AVX2 build when simd is set and the
    // processor has AVX2 and FMA.
    NeuralBatchEvaluator(const NeuralNetwork& network, bool simd);

    // outputs[v * GetOutputCount() + j] = output j of input vector v, which
    // is inputs[v * GetInputCount() ..]; count vectors.
    void Evaluate(const double* inputs, int64_t count, double* outputs);

    int GetInputCount() const { return m_sizes.empty() ? 0 : m_sizes.front(); }
    int GetOutputCount() const { return m_sizes.empty() ? 0 : m_sizes.back(); }

    // The network as the kernels read it.
    struct Layers
    {
        int count;                    // weight layers (network layers less the input)
        const int* sizes;             // count + 1 sizes
        const double* const* weights; // per layer: sizes[l + 1] rows of sizes[l]
        const double* const* biases;
        int widest;
    };
    using TilesFn = void (*)(const Layers& layers, const double* inputs, int64_t count, double* outputs,
                             double* scratch);

private:
    std::vector<int> m_sizes;
    std::vector<std::vector<double>> m_weights;
    std::vector<std::vector<double>> m_biases;
    std::vector<const double*> m_weightRows;
    std::vector<const double*> m_biasRows;
    std::vector<double> m_scratch;
    Layers m_layers{};
    TilesFn m_tiles = nullptr;
};
