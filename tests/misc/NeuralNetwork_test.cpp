// The processor network: creation, forward pass, training and the
// serialised form.
#include "misc/NeuralNetwork.h"

#include "misc/BuiltInScalingNetwork.h"
#include "misc/SigmoidLut.h"
#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Serialises in two calls: with a null pointer Serialize only returns the byte count, then it
// fills the buffer. The buffer consists of ints, which keeps it aligned, and its length is rounded
// up so that a size not divisible by 4 still fits. EXPECT is used because ASSERT cannot return
// from a function with a result.
std::vector<uint8_t> Bytes(NeuralNetwork& net)
{
    const int size = net.Serialize(nullptr);
    std::vector<int> buffer((size + 3) / 4);
    EXPECT_EQ(net.Serialize(buffer.data()), size);
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
    return std::vector<uint8_t>(p, p + size);
}

// Computes the exact function without the lookup table, so that the forward pass is checked
// against something independent.
double Logistic(double x)
{
    return 1 / (1 + std::exp(-x));
}

} // namespace

TEST(NeuralNetwork, CreateDrawsWeightsThenBiasPerNeuronFromTheSeed)
{
    const int sizes[] = {3, 2, 1};
    NeuralNetwork a, b, c;
    ASSERT_TRUE(a.Create(3, sizes, 77, 0.3, 0.1));
    ASSERT_TRUE(b.Create(3, sizes, 77, 0.3, 0.1));
    ASSERT_TRUE(c.Create(3, sizes, 78, 0.3, 0.1));
    EXPECT_EQ(Bytes(a), Bytes(b));
    EXPECT_NE(Bytes(a), Bytes(c));
    // A second generator with the same seed replays the draws. Layer 1 takes w0, w1, w2, bias for
    // neuron 0 and the same for neuron 1, eight draws in all, and the ninth is the first weight of
    // layer 2. Any change to this order gives different networks for existing seeds.
    RandomGen random(77);
    for (int j = 0; j < 2; ++j)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a.GetWeights(1)[j * 3 + k], random.NextDouble(-1, 1));
        EXPECT_EQ(a.GetBiases(1)[j], random.NextDouble(-1, 1));
    }
    EXPECT_EQ(a.GetWeights(2)[0], random.NextDouble(-1, 1));
    // Changes start at zero, so the first training step has no momentum part.
    EXPECT_EQ(a.GetWeightChanges(1)[0], 0.0);
    EXPECT_EQ(a.GetInputCount(), 3);
    EXPECT_EQ(a.GetOutputCount(), 1);
    // the processor network has no batch evaluation
    EXPECT_EQ(a.GetAllocatedParallelism(), 1);
    EXPECT_EQ(a.GetInputBuffer(), nullptr);
    EXPECT_FALSE(a.RunBatch());
}

TEST(NeuralNetwork, CreateRefusesShapesItCannotHold)
{
    // The first entry is the input width. The empty and huge arrays are wrong only in their second
    // layer.
    const int good[] = {2, 2}, empty[] = {2, 0}, huge[] = {2, NeuralNetwork::kMaxLayerSize + 1};
    NeuralNetwork net;
    EXPECT_FALSE(net.Create(1, good, 1, 0.3, 0.1));
    EXPECT_FALSE(net.Create(2, empty, 1, 0.3, 0.1));
    EXPECT_FALSE(net.Create(2, huge, 1, 0.3, 0.1));
    // The array holds just two sizes, so the layer count has to be refused before the sizes are
    // read.
    EXPECT_FALSE(net.Create(NeuralNetwork::kMaxLayers + 1, good, 1, 0.3, 0.1));
    // A network without layers returns null from Forward. The cast picks the double overload,
    // since a bare nullptr would fit the float one as well.
    EXPECT_EQ(net.Forward(static_cast<const double*>(nullptr)), nullptr);
    EXPECT_TRUE(net.Create(2, good, 1, 0.3, 0.1));
}

TEST(NeuralNetwork, ForwardMatchesADirectComputation)
{
    const int sizes[] = {4, 3, 2};
    NeuralNetwork net;
    ASSERT_TRUE(net.Create(3, sizes, 5, 0.3, 0.1));
    const double in[4] = {0.1, 0.9, 0.35, 0.0};
    double hidden[3], expect[2];
    for (int j = 0; j < 3; ++j)
    {
        // Weights are stored in one row per neuron: the weight from input k to neuron j is at j *
        // inputs + k.
        double s = net.GetBiases(1)[j];
        for (int k = 0; k < 4; ++k)
            s += in[k] * net.GetWeights(1)[j * 4 + k];
        hidden[j] = Logistic(s);
    }
    for (int j = 0; j < 2; ++j)
    {
        double s = net.GetBiases(2)[j];
        for (int k = 0; k < 3; ++k)
            s += hidden[k] * net.GetWeights(2)[j * 3 + k];
        expect[j] = Logistic(s);
    }
    const double* out = net.Forward(in);
    ASSERT_NE(out, nullptr);
    // The table sigmoid errs by less than 1e-8. Three hidden errors pass through weights of at
    // most 1 and a slope of at most 0.25, adding 0.75e-8 to the output's own 1e-8, which stays
    // below 2e-8.
    for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(out[j], expect[j], 2e-8);
    // Layer 0 holds the inputs themselves, with no sigmoid applied.
    EXPECT_EQ(net.GetOutputs(0)[1], 0.9);
    // float inputs are widened
    const float inf[4] = {0.1f, 0.9f, 0.35f, 0.0f};
    const double* outf = net.Forward(inf);
    for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(outf[j], expect[j], 1e-6);
}

// One step of a 2-2-1 network by hand: deltas from the old weights, then the
// previous changes times the momentum, then the new changes.
TEST(NeuralNetwork, TrainAppliesMomentumBeforeTheNewStep)
{
    const int sizes[] = {2, 2, 1};
    NeuralNetwork net;
    ASSERT_TRUE(net.Create(3, sizes, 9, 0.5, 0.25));
    // These pointers lead into the network's own storage, so writing through them sets the weights
    // and reading them after Train shows the update.
    double* w1 = net.GetWeights(1);
    double* w2 = net.GetWeights(2);
    const double w1v[4] = {0.2, -0.4, 0.7, 0.1}, w2v[2] = {0.6, -0.3};
    std::memcpy(w1, w1v, sizeof w1v);
    std::memcpy(w2, w2v, sizeof w2v);
    net.GetBiases(1)[0] = 0.05;
    net.GetBiases(1)[1] = -0.1;
    net.GetBiases(2)[0] = 0.2;
    // a previous step's changes
    net.GetWeightChanges(1)[0] = 0.01;
    net.GetWeightChanges(2)[1] = -0.02;
    net.GetBiasChanges(2)[0] = 0.04;

    const double x[2] = {1.0, 0.5}, target = 0.9;
    // The expected values use the table sigmoid, not the exact one, because the comparisons below
    // allow only a few units in the last place. The sums are 0.05 for h0 and 0.65 for h1.
    const double h0 = Sigmoid(0.05 + 1.0 * 0.2 + 0.5 * -0.4), h1 = Sigmoid(-0.1 + 1.0 * 0.7 + 0.5 * 0.1);
    const double o = Sigmoid(0.2 + h0 * 0.6 + h1 * -0.3);
    const double d2 = (target - o) * o * (1 - o);
    // The output delta goes back through the old weights 0.6 and -0.3. Updating layer 2 before
    // computing these deltas would give other values.
    const double d10 = h0 * (1 - h0) * d2 * 0.6, d11 = h1 * (1 - h1) * d2 * -0.3;
    net.Train(x, &target);

    EXPECT_DOUBLE_EQ(w2[0], 0.6 + 0.5 * d2 * h0);
    EXPECT_DOUBLE_EQ(w2[1], -0.3 + 0.25 * -0.02 + 0.5 * d2 * h1);
    EXPECT_DOUBLE_EQ(net.GetBiases(2)[0], 0.2 + 0.25 * 0.04 + 0.5 * d2);
    // The stored change is the new step alone. The momentum part, 0.25 * -0.02 = -0.005, moves the
    // weight but is not carried into the next step.
    EXPECT_DOUBLE_EQ(net.GetWeightChanges(2)[1], 0.5 * d2 * h1);
    EXPECT_DOUBLE_EQ(net.GetBiasChanges(2)[0], 0.5 * d2);
    EXPECT_DOUBLE_EQ(w1[0], 0.2 + 0.25 * 0.01 + 0.5 * d10 * 1.0);
    EXPECT_DOUBLE_EQ(w1[1], -0.4 + 0.5 * d10 * 0.5);
    EXPECT_DOUBLE_EQ(w1[2], 0.7 + 0.5 * d11 * 1.0);
    EXPECT_DOUBLE_EQ(net.GetWeightChanges(1)[0], 0.5 * d10);
    EXPECT_DOUBLE_EQ(net.GetBiasChanges(1)[1], 0.5 * d11);
}

TEST(NeuralNetwork, TrainingLearnsExclusiveOr)
{
    const int sizes[] = {2, 4, 1};
    NeuralNetwork net;
    ASSERT_TRUE(net.Create(3, sizes, 12345, 0.5, 0.5));
    // Targets of 0.1 and 0.9 can be reached with finite sums, whereas 0 and 1 would keep pushing
    // the weights outwards.
    const double in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, target[4] = {0.1, 0.9, 0.9, 0.1};
    auto error = [&]
    {
        double e = 0;
        for (int i = 0; i < 4; ++i)
            e += std::pow(net.Forward(in[i])[0] - target[i], 2);
        return e;
    };
    const double before = error();
    // The four patterns take turns, which makes 5000 passes over the set.
    for (int step = 0; step < 20000; ++step)
        net.Train(in[step % 4], &target[step % 4]);
    // The error is a sum of four squares, so a total below 0.01 puts each output within 0.1 of its
    // target.
    EXPECT_LT(error(), 0.01);
    EXPECT_LT(error(), before / 10);
}

TEST(NeuralNetwork, SerializedFormRoundTrips)
{
    const int sizes[] = {5, 3, 3, 2};
    NeuralNetwork net;
    ASSERT_TRUE(net.Create(4, sizes, 3, 0.25, 0.125));
    const double in[5] = {0.1, 0.2, 0.3, 0.4, 0.5}, target[2] = {0.3, 0.8};
    net.Train(in, target); // non-zero changes
    const std::vector<uint8_t> bytes = Bytes(net);
    // length, version, N, sizes, two doubles, then two sets of (3*6 + 3*4 + 2*4) doubles
    ASSERT_EQ(bytes.size(), 4 + 4 + 4 + 16 + 16 + 2 * 38 * 8u);
    uint32_t length;
    std::memcpy(&length, bytes.data(), 4);
    EXPECT_EQ(length, bytes.size() - 4);
    std::unique_ptr<NeuralNetwork> copy(LoadNeuralNetwork(bytes.data(), bytes.size()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Bytes(*copy), bytes);
    EXPECT_EQ(copy->GetLearningRate(), 0.25);
    EXPECT_EQ(copy->GetWeightChanges(3)[1], net.GetWeightChanges(3)[1]);
    EXPECT_EQ(copy->Forward(in)[1], net.Forward(in)[1]);

    // a version-2 form carries one more int after the momentum
    std::vector<uint8_t> v2(bytes.begin(), bytes.begin() + 44);
    // The extra value is read past and dropped: the network loaded from this form serialises to
    // the same version-1 bytes as before.
    const int32_t two = 2, extra = -7;
    std::memcpy(&v2[4], &two, 4);
    v2.insert(v2.end(), reinterpret_cast<const uint8_t*>(&extra),
              reinterpret_cast<const uint8_t*>(&extra) + 4);
    v2.insert(v2.end(), bytes.begin() + 44, bytes.end());
    // The length has to grow with the inserted int, from 648 to 652, to describe the new form.
    length += 4;
    std::memcpy(v2.data(), &length, 4);
    NeuralNetwork given;
    // With a network passed in, the loader fills it and returns the same pointer, so there is
    // nothing new to delete. Without one, the caller owns the result.
    EXPECT_EQ(LoadNeuralNetwork(v2.data(), v2.size(), &given), &given);
    EXPECT_EQ(Bytes(given), bytes);
}

TEST(NeuralNetwork, DamagedFormsAreRefused)
{
    const int sizes[] = {3, 2, 1};
    NeuralNetwork net;
    ASSERT_TRUE(net.Create(3, sizes, 3, 0.3, 0.1));
    const std::vector<uint8_t> good = Bytes(net);
    // Returns a copy of the good form with one int replaced. The length is at offset 0, the
    // version at 4, the layer count at 8, the three sizes from 12, the two rates from 24 and the
    // first weight at 40.
    auto with = [&](size_t offset, int32_t value)
    {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    std::vector<uint8_t> nanWeight = good;
    const double nan = std::nan("");
    // Offset 48 is the second weight of the first neuron.
    std::memcpy(&nanWeight[4 + 4 + 4 + 12 + 16 + 8], &nan, 8);
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), 8, 0);
    // The length field is adjusted to the eight added bytes, 220 for 224 in total, so only the
    // surplus itself can cause the refusal.
    const uint32_t trailingLength = uint32_t(trailing.size() - 4);
    std::memcpy(trailing.data(), &trailingLength, 4);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        // The size is kept apart from the bytes so that a case can announce fewer bytes than the
        // vector holds.
        uint64_t size;
    } cases[] = {
        {"shorter than the length field", good, 3},
        {"length beyond the bytes", good, good.size() - 1},
        {"length of the header only", with(0, 12), good.size()},
        {"version 0", with(4, 0), good.size()},
        {"version 3", with(4, 3), good.size()},
        {"one layer", with(8, 1), good.size()},
        {"too many layers", with(8, 100000), good.size()},
        {"a layer of no neurons", with(16, 0), good.size()},
        {"a negative layer size", with(12, -3), good.size()},
        {"sizes that do not match the sets", with(12, 4), good.size()},
        {"a NaN weight", nanWeight, good.size()},
        {"bytes after the change set", trailing, trailing.size()},
    };
    const int other[] = {2, 2};
    for (const Case& c : cases)
    {
        EXPECT_EQ(LoadNeuralNetwork(c.bytes.data(), c.size), nullptr) << c.what;
        NeuralNetwork given;
        // The given network has a different shape from the damaged form, so a load that changed it
        // before failing would show in its input count.
        ASSERT_TRUE(given.Create(2, other, 1, 0.5, 0.5));
        EXPECT_EQ(LoadNeuralNetwork(c.bytes.data(), c.size, &given), nullptr) << c.what;
        EXPECT_EQ(given.GetInputCount(), 2) << c.what << ": the given network was changed";
    }
    EXPECT_EQ(LoadNeuralNetwork(nullptr, 100), nullptr);
}

TEST(NeuralNetwork, BuiltInScalingNetworkHasItsShape)
{
    // One set has 49 * 24 + 24 = 1200 values for the first layer, 4 * 600 for the middle ones and
    // 25 for the last, 3625 doubles. Two sets take 58000 bytes and the header 56.
    ASSERT_EQ(BuiltInScalingNetworkSize, 58056u);
    std::unique_ptr<NeuralNetwork> net(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->GetLayerCount(), 7);
    const int expect[] = {49, 24, 24, 24, 24, 24, 1};
    for (int l = 0; l < 7; ++l)
        EXPECT_EQ(net->GetLayerSize(l), expect[l]);
    EXPECT_EQ(net->GetLearningRate(), 0.3);
    EXPECT_EQ(net->GetMomentum(), 0.1);
    const std::vector<uint8_t> bytes = Bytes(*net);
    ASSERT_EQ(bytes.size(), 58056u);
    // Loading and serialising again must give back the embedded bytes exactly.
    EXPECT_EQ(std::memcmp(bytes.data(), BuiltInScalingNetwork, bytes.size()), 0);
}
