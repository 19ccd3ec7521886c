// The AVX2 build of the tile loops (compiled with -mavx2 -mfma, multiply and
// add fused).
#include "NeuralBatchKernels.h"

#include "misc/SigmoidLut.h"

namespace neuralbatch_avx2
{
constexpr int kGroupLanes = 4;
constexpr int kRowBlock = 6; // 6 x 2 accumulators of the 16 registers
#include "NeuralBatchImpl.h"
} // namespace neuralbatch_avx2
