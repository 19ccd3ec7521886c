// The tile loops of the batched evaluation, built twice from one source
// (NeuralBatchImpl.h): the reference build and the AVX2 build.
#pragma once

#include "misc/NeuralBatch.h"

// Doubles of scratch the tile loops need for layers.
int64_t NeuralBatchScratchSize(const NeuralBatchEvaluator::Layers& layers);

namespace neuralbatch_ref
{
void EvaluateTiles(const NeuralBatchEvaluator::Layers& layers, const double* inputs, int64_t count,
                   double* outputs, double* scratch);
}
namespace neuralbatch_avx2
{
void EvaluateTiles(const NeuralBatchEvaluator::Layers& layers, const double* inputs, int64_t count,
                   double* outputs, double* scratch);
}
