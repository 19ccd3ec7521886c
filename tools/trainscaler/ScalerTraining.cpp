// The training pairs and the Adam loop.
#include "ScalerTraining.h"

#include "interpolation/NeuralPatch.h"
#include "misc/NeuralNetwork.h"
#include "tessary/RandomGen.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kPixelsPerBatch = 16;
constexpr int kVariants = 8;

// Gathers the 7 x 7 neighbourhood centred on (x, y): the row pointers run from y - 3 to y + 3 and
// reading begins at column x - 3. Nothing is clamped here, so the caller must keep x and y at
// least 3 pixels from every edge.
void ReadPatch(const LumaPlane& plane, int x, int y, NeuralPatch& patch)
{
    const double* rows[7];
    for (int r = 0; r < 7; ++r)
        rows[r] = &plane.values[size_t(y + r - 3) * plane.width];
    patch.Read(rows, x - 3);
}

// Adam moments of one parameter array.
struct Moments
{
    std::vector<double> m, v;
    explicit Moments(size_t n) : m(n, 0.0), v(n, 0.0) {}
};

} // namespace

// One photograph gives two scales of detail. A 1024 x 768 plane is paired with its 512 x 384
// reduction, then the 512 x 384 plane with a 256 x 192 one.
void ScalerTraining::AddPhoto(const LumaPlane& photo)
{
    AddPair(photo);
    AddPair(HalveByBoxes(photo));
}

void ScalerTraining::AddPair(const LumaPlane& full)
{
    Pair pair{full, HalveByBoxes(full)};
    const LumaPlane& r = pair.reduced;
    // The position this pair will take in m_pairs once pushed below. Pixels keep an index, not a
    // pointer, because m_pairs may reallocate as it grows.
    const int index = int(m_pairs.size());
    // The 3-pixel margin keeps the whole patch inside the plane. A 512 x 384 reduction offers 506
    // x 378 candidates; one under 7 pixels in either direction offers none.
    for (int y = 3; y < r.height - 3; ++y)
        for (int x = 3; x < r.width - 3; ++x)
        {
            NeuralPatch patch;
            ReadPatch(r, x, y, patch);
            // Train divides by the span of a patch, and only patches not marked flat get that far.
            if (!patch.flat)
                m_pixels.push_back({index, x, y});
        }
    // The move must follow the loop, since r refers into pair.
    m_pairs.push_back(std::move(pair));
}

void ScalerTraining::Train(NeuralNetwork& net, const TrainingSettings& settings,
                           void (*progress)(int64_t, double))
{
    const int sizes[] = {49, 24, 24, 24, 24, 24, 1};
    const int layers = 7;
    net.Create(layers, sizes, settings.seed, 0.3, 0.1);
    // Glorot-scaled start: the drawn weights in [-1, 1) shrink to the fan of
    // each layer, biases start at 0
    for (int l = 1; l < layers; ++l)
    {
        const double scale = std::sqrt(6.0 / (sizes[l - 1] + sizes[l]));
        for (int i = 0; i < sizes[l] * sizes[l - 1]; ++i)
            net.GetWeights(l)[i] *= scale;
        for (int j = 0; j < sizes[l]; ++j)
            net.GetBiases(l)[j] = 0;
    }
    std::vector<std::vector<double>> gw(layers), gb(layers), delta(layers);
    std::vector<Moments> mw, mb;
    // Empty entries for the input layer, so that index l means the same layer in every array.
    mw.emplace_back(0);
    mb.emplace_back(0);
    for (int l = 1; l < layers; ++l)
    {
        gw[l].resize(size_t(sizes[l]) * sizes[l - 1]);
        gb[l].resize(sizes[l]);
        delta[l].resize(sizes[l]);
        mw.emplace_back(gw[l].size());
        mb.emplace_back(gb[l].size());
    }
    const double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
    RandomGen random(settings.seed);
    double inputs[kVariants * NeuralPatch::kSize];
    double runningError = 0;
    for (int64_t step = 1; step <= settings.steps; ++step)
    {
        for (int l = 1; l < layers; ++l)
        {
            std::fill(gw[l].begin(), gw[l].end(), 0.0);
            std::fill(gb[l].begin(), gb[l].end(), 0.0);
        }
        double batchError = 0;
        for (int p = 0; p < kPixelsPerBatch; ++p)
        {
            // Drawn with replacement from all pairs together, so a pixel can recur within a batch
            // and larger photographs are drawn more often.
            const PixelRef& ref = m_pixels[random.NextBelow(uint32_t(m_pixels.size()))];
            const Pair& pair = m_pairs[ref.pair];
            NeuralPatch patch;
            ReadPatch(pair.reduced, ref.x, ref.y, patch);
            patch.WriteVariants(inputs, true);
            // the sub-pixels in NeuralPatch::SubPixel order
            const double targets[4] = {
                pair.full.At(2 * ref.x, 2 * ref.y), pair.full.At(2 * ref.x + 1, 2 * ref.y),
                pair.full.At(2 * ref.x + 1, 2 * ref.y + 1), pair.full.At(2 * ref.x, 2 * ref.y + 1)};
            // errors count as they reach the image: scaled back by range / span
            const double weight = std::pow(patch.range / patch.span, 2);
            for (int v = 0; v < kVariants; ++v)
            {
                // Variants come two to a sub-pixel: v = 0 and 1 answer targets[0], v = 6 and 7
                // answer targets[3]. The clamp keeps the target within what a sigmoid output can
                // reach.
                const double target = std::clamp(patch.TargetOutput(targets[v / 2]), 0.0, 1.0);
                const double o = net.Forward(&inputs[v * NeuralPatch::kSize])[0];
                const double e = o - target;
                batchError += 4 * weight * e * e;
                // o * (1 - o) is the slope of the sigmoid. The constant factor of the squared
                // error's derivative is left out, which Adam's normalised step all but cancels.
                delta[layers - 1][0] = weight * e * o * (1 - o);
                // Runs from the last hidden layer down, as each delta needs those of the layer
                // above. Weights are stored by receiving neuron, so w[k * sizes[l] + j] leads from
                // neuron j to neuron k.
                for (int l = layers - 2; l >= 1; --l)
                {
                    const double* w = net.GetWeights(l + 1);
                    const double* out = net.GetOutputs(l);
                    for (int j = 0; j < sizes[l]; ++j)
                    {
                        double s = 0;
                        for (int k = 0; k < sizes[l + 1]; ++k)
                            s += delta[l + 1][k] * w[size_t(k) * sizes[l] + j];
                        delta[l][j] = out[j] * (1 - out[j]) * s;
                    }
                }
                // Gradients only add up here; the weights stay fixed until all 128 samples are in.
                // The outputs read are those of the latest Forward, so this must finish before the
                // next variant runs.
                for (int l = 1; l < layers; ++l)
                {
                    const double* x = net.GetOutputs(l - 1);
                    const int in = sizes[l - 1];
                    for (int j = 0; j < sizes[l]; ++j)
                    {
                        const double d = delta[l][j];
                        double* g = &gw[l][size_t(j) * in];
                        for (int k = 0; k < in; ++k)
                            g[k] += d * x[k];
                        gb[l][j] += d;
                    }
                }
            }
        }
        // The first batch seeds the average, which would otherwise climb slowly from 0.
        runningError = step == 1 ? batchError : 0.99 * runningError + 0.01 * batchError;
        // cosine decay from the first rate to the last
        const double phase = double(step - 1) / double(settings.steps);
        const double rate =
            settings.finalLearningRate +
            (settings.learningRate - settings.finalLearningRate) * 0.5 * (1 + std::cos(M_PI * phase));
        // Corrects the moments for starting at 0. At step 1, m is 0.1 g and c1 is 0.1, giving back
        // g, so the first update is close to the full rate whatever the gradient's size. Counting
        // steps from 0 would divide by zero.
        const double c1 = 1 - std::pow(beta1, double(step)), c2 = 1 - std::pow(beta2, double(step));
        const double scale = 1.0 / (kPixelsPerBatch * kVariants);
        // the applied update becomes the stored change set
        auto update = [&](std::vector<double>& grad, Moments& mom, double* param, double* change)
        {
            for (size_t i = 0; i < grad.size(); ++i)
            {
                const double g = grad[i] * scale;
                mom.m[i] = beta1 * mom.m[i] + (1 - beta1) * g;
                mom.v[i] = beta2 * mom.v[i] + (1 - beta2) * g * g;
                const double d = -rate * (mom.m[i] / c1) / (std::sqrt(mom.v[i] / c2) + epsilon);
                change[i] = d;
                param[i] += d;
            }
        };
        for (int l = 1; l < layers; ++l)
        {
            update(gw[l], mw[l], net.GetWeights(l), net.GetWeightChanges(l));
            update(gb[l], mb[l], net.GetBiases(l), net.GetBiasChanges(l));
        }
        // The last step reports even when it is no multiple of 2000, and a null progress is
        // allowed. The division turns the batch sum into a mean per sample.
        if (progress && (step % 2000 == 0 || step == settings.steps))
            progress(step, runningError / (kPixelsPerBatch * kVariants));
    }
    net.Prepare();
}
