// The batched evaluation: the weight copy, the choice of build, and the
// reference build of the tile loops.
#include "misc/NeuralBatch.h"

#include "NeuralBatchKernels.h"

#include "misc/NeuralNetwork.h"
#include "misc/SigmoidLut.h"

#include <cstddef>

namespace neuralbatch_ref
{
constexpr int kGroupLanes = 2; // SSE2
constexpr int kRowBlock = 3;   // 3 x 4 accumulators of the 16 registers
#include "NeuralBatchImpl.h"
} // namespace neuralbatch_ref

int64_t NeuralBatchScratchSize(const NeuralBatchEvaluator::Layers& layers)
{
    // two activation tiles of the widest layer, 8 lanes each, plus room to align
    return 2 * int64_t(layers.widest) * NeuralBatchEvaluator::kLanes + 8;
}

NeuralBatchEvaluator::NeuralBatchEvaluator(const NeuralNetwork& network, bool simd)
{
    const int n = network.GetLayerCount();
    if (n < 2)
        return;
    int widest = 0;
    for (int l = 0; l < n; ++l)
    {
        m_sizes.push_back(network.GetLayerSize(l));
        widest = m_sizes.back() > widest ? m_sizes.back() : widest;
    }
    for (int l = 1; l < n; ++l)
    {
        const size_t rows = size_t(m_sizes[l]), in = size_t(m_sizes[l - 1]);
        m_weights.emplace_back(network.GetWeights(l), network.GetWeights(l) + rows * in);
        m_biases.emplace_back(network.GetBiases(l), network.GetBiases(l) + rows);
    }
    for (size_t l = 0; l < m_weights.size(); ++l)
    {
        m_weightRows.push_back(m_weights[l].data());
        m_biasRows.push_back(m_biases[l].data());
    }
    m_layers = Layers{n - 1, m_sizes.data(), m_weightRows.data(), m_biasRows.data(), widest};
    m_scratch.resize(size_t(NeuralBatchScratchSize(m_layers)));
    const bool avx2 = simd && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    m_tiles = avx2 ? &neuralbatch_avx2::EvaluateTiles : &neuralbatch_ref::EvaluateTiles;
}

void NeuralBatchEvaluator::Evaluate(const double* inputs, int64_t count, double* outputs)
{
    if (!m_tiles || count <= 0)
        return;
    // the tiles are 64-byte vectors
    void* raw = m_scratch.data();
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t(63);
    m_tiles(m_layers, inputs, count, outputs, reinterpret_cast<double*>(aligned));
}
