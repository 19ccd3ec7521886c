// The batched evaluation against the network's own forward pass.
#include "misc/NeuralBatch.h"

#include "misc/NeuralNetwork.h"
#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct Shape
{
    const char* name;
    std::vector<int> sizes;
};

std::vector<double> RandomInputs(int count, int width, int seed)
{
    RandomGen random(seed);
    std::vector<double> v(size_t(count) * width);
    for (double& x : v)
        x = random.NextDouble(-0.2, 1.2);
    return v;
}

} // namespace

// Shapes with row counts that are and are not multiples of the row blocks,
// and vector counts that leave a part-filled last tile.
TEST(NeuralBatch, EqualsForwardForEveryVector)
{
    const Shape shapes[] = {
        {"scaling network", {49, 24, 24, 24, 24, 24, 1}},
        {"odd layers", {10, 7, 5, 5, 3}},
        {"wide output", {3, 13, 11}},
        {"single layer", {1, 1}},
    };
    for (const Shape& s : shapes)
    {
        NeuralNetwork net;
        ASSERT_TRUE(net.Create(int(s.sizes.size()), s.sizes.data(), 42, 0.3, 0.1));
        // saturate some neurons: large weights
        net.GetWeights(1)[0] = 60;
        const int count = 29, in = s.sizes.front(), out = s.sizes.back();
        const std::vector<double> inputs = RandomInputs(count, in, 7);
        for (bool simd : {false, true})
        {
            NeuralBatchEvaluator batch(net, simd);
            ASSERT_EQ(batch.GetInputCount(), in);
            ASSERT_EQ(batch.GetOutputCount(), out);
            std::vector<double> outputs(size_t(count) * out, -1);
            batch.Evaluate(inputs.data(), count, outputs.data());
            for (int v = 0; v < count; ++v)
            {
                const double* expect = net.Forward(&inputs[size_t(v) * in]);
                for (int j = 0; j < out; ++j)
                {
                    if (simd)
                        EXPECT_NEAR(outputs[size_t(v) * out + j], expect[j], 1e-12) << s.name;
                    else // the reference build sums in the same order
                        EXPECT_EQ(outputs[size_t(v) * out + j], expect[j]) << s.name << " vector " << v;
                }
            }
        }
    }
}

TEST(NeuralBatch, ResultsDoNotDependOnTheGrouping)
{
    const int sizes[] = {49, 24, 24, 24, 24, 24, 1};
    NeuralNetwork net;
    ASSERT_TRUE(net.Create(7, sizes, 1, 0.3, 0.1));
    const std::vector<double> inputs = RandomInputs(37, 49, 3);
    for (bool simd : {false, true})
    {
        NeuralBatchEvaluator batch(net, simd);
        std::vector<double> together(37), apart(37);
        batch.Evaluate(inputs.data(), 37, together.data());
        for (int v = 0; v < 37; v += 5) // groups of 5 and a last of 2
            batch.Evaluate(&inputs[size_t(v) * 49], std::min(5, 37 - v), &apart[v]);
        EXPECT_EQ(together, apart) << (simd ? "vector build" : "reference build");
    }
}
