// Training the scaling network: pairs of a photograph's luminance and its
// 2 x 2 box reduction give, for every reduced pixel that is not flat, the
// network's 7 x 7 input (each of its eight mirrored and transposed variants)
// and the sub-pixel the variant should answer. Mini-batches of all eight
// variants of 16 pixels, drawn by a seeded generator, train the network with
// Adam on the squared error of the denormalised sub-pixel.
#pragma once

#include "LumaPhotos.h"

#include <cstdint>
#include <vector>

class NeuralNetwork;

struct TrainingSettings
{
    int seed = 20240611;
    int64_t steps = 60000;
    double learningRate = 2e-3;
    double finalLearningRate = 2e-5;
};

class ScalerTraining
{
public:
    // Adds the photograph at full size and at half size as training pairs.
    void AddPhoto(const LumaPlane& photo);
    int64_t GetPixelCount() const { return int64_t(m_pixels.size()); }
    // Builds the 49-24-24-24-24-24-1 network (learning rate 0.3, momentum 0.1
    // as stored values) and trains it; progress every so many steps.
    void Train(NeuralNetwork& network, const TrainingSettings& settings, void (*progress)(int64_t, double));

private:
    struct Pair
    {
        LumaPlane full, reduced;
    };
    struct PixelRef
    {
        int pair, x, y;
    };
    void AddPair(const LumaPlane& full);

    std::vector<Pair> m_pairs;
    std::vector<PixelRef> m_pixels;
};
