// Each layer of the processor back end against its direct computation, in
// networks of one layer between "data" and "output".
#include "NetworkFiles.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using inference::Tensor;
using inftest::NetworkFiles;

// The cases below fill this by position, so a new or moved field has to be matched in every one of
// them. The field halves selects how the weights are stored in the file; the bias is stored as raw
// floats either way.
struct ConvCase
{
    const char* name;
    int cin, cout, w, h;
    int kernelW, kernelH, stride, dilation;
    int padLeft, padRight, padTop, padBottom;
    float padValue;
    bool bias;
    int activation;
    std::vector<float> activationParams;
    bool halves;
};

std::string Keys(const ConvCase& c)
{
    // Writes the case as the key=value text of the layer line. Key 6 is the total number of
    // weights, outputs times inputs times kernel area: Plain3x3 gives 8 * 3 * 3 * 3 = 216.
    std::string keys = "0=" + std::to_string(c.cout) + " 1=" + std::to_string(c.kernelW) +
                       " 11=" + std::to_string(c.kernelH) + " 2=" + std::to_string(c.dilation) +
                       " 3=" + std::to_string(c.stride) + " 4=" + std::to_string(c.padLeft) +
                       " 15=" + std::to_string(c.padRight) + " 14=" + std::to_string(c.padTop) +
                       " 16=" + std::to_string(c.padBottom) + " 18=" + std::to_string(c.padValue) +
                       " 5=" + std::to_string(int(c.bias)) +
                       " 6=" + std::to_string(c.cout * c.cin * c.kernelW * c.kernelH) +
                       " 9=" + std::to_string(c.activation);
    if (!c.activationParams.empty())
    {
        // An array is written as its length followed by its values, so HardSwish adds
        // "-23310=2,0.200000,0.500000". Without parameters the key is left out altogether.
        keys += " -23310=" + std::to_string(c.activationParams.size());
        for (float v : c.activationParams)
            keys += "," + std::to_string(v);
    }
    return keys;
}

class ConvolutionForms : public ::testing::TestWithParam<ConvCase>
{
};

TEST_P(ConvolutionForms, MatchTheDirectSumOnEveryEngine)
{
    const ConvCase& c = GetParam();
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"}).Layer("Convolution", "conv", {"data"}, {"output"}, Keys(c));
    // The number of values must equal key 6 above, since the loader takes the weights from the
    // file by count. Weights, bias and input use different seeds so that they do not repeat one
    // another.
    const auto weights =
        inftest::RandomValues(size_t(c.cout * c.cin * c.kernelW * c.kernelH), 7, -0.5f, 0.5f);
    c.halves ? files.Halves(weights) : files.Floats(weights);
    // The bias follows the weights in the file, one value per output channel, and is written only
    // when key 5 announces it.
    if (c.bias)
        files.Raw(inftest::RandomValues(size_t(c.cout), 8));
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, files.Param(), files.Bin()));
    // Layer 0 is the input, so the convolution is layer 1. The reference works from the loaded
    // parameters, so weights stored as halves are already rounded on both sides and the rounding
    // does not show up as a difference.
    const auto& params = std::get<inference::ConvolutionParams>(network.GetLayers()[1].params);
    Tensor input(c.w, c.h, c.cin);
    input.data = inftest::RandomValues(input.data.size(), 9, -1.f, 1.f);
    const Tensor expected = inftest::RefConvolution(input, params);

    // The network is loaded once, and each engine and thread count prepares its own session from
    // it. All of them are compared with the same reference.
    for (inference::ConvEngine engine : inftest::SupportedEngines())
    {
        SCOPED_TRACE(int(engine));
        // Five threads are more than the rows of some cases, such as the single row of OneRow, so
        // sharing out the work has to cope with that.
        for (int threads : {1, 5})
        {
            auto session = inftest::Prepare(network, {threads, engine});
            ASSERT_TRUE(session);
            // The comparison has a tolerance because vector kernels may add and round in a
            // different order from the direct sum.
            EXPECT_LE(inftest::MaxDifference(inftest::Run(*session, input), expected), 1e-4);
        }
    }
}

// Plain 3x3 forms exercise the vector kernels: widths around whole vectors,
// output counts around whole groups, every fused activation.
INSTANTIATE_TEST_SUITE_P(
    Layers, ConvolutionForms,
    ::testing::Values(
        ConvCase{"Plain3x3", 3, 8, 16, 5, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 0, {}, true},
        ConvCase{"OneColumn", 2, 3, 1, 7, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 0, {}, false},
        ConvCase{"OddWidthManyGroups", 5, 19, 17, 4, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 2, {0.2f}, true},
        ConvCase{"WideRow", 4, 9, 57, 3, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, false, 1, {}, false},
        ConvCase{"ExactVectors", 7, 48, 48, 3, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 3, {-0.3f, 0.4f}, true},
        ConvCase{"OneRow", 3, 4, 33, 1, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 4, {}, false},
        ConvCase{"Mish", 3, 5, 12, 6, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 5, {}, false},
        ConvCase{"HardSwish", 3, 5, 12, 6, 3, 3, 1, 1, 1, 1, 1, 1, 0.f, true, 6, {0.2f, 0.5f}, false},
        ConvCase{"OneByOne", 6, 5, 9, 7, 1, 1, 1, 1, 0, 0, 0, 0, 0.f, true, 0, {}, false},
        ConvCase{"FiveByFive", 3, 4, 11, 9, 5, 5, 1, 1, 2, 2, 2, 2, 0.f, true, 0, {}, true},
        ConvCase{"Strided", 3, 4, 13, 10, 3, 3, 2, 1, 1, 1, 1, 1, 0.f, true, 0, {}, false},
        ConvCase{"Dilated", 3, 4, 13, 10, 3, 3, 1, 2, 2, 2, 2, 2, 0.f, false, 0, {}, false},
        ConvCase{"UnevenPadding", 2, 3, 8, 6, 3, 2, 1, 1, 0, 2, 1, 0, 0.f, true, 0, {}, false},
        ConvCase{"PadValue", 2, 3, 8, 6, 3, 3, 1, 1, 1, 1, 1, 1, 0.75f, true, 0, {}, false}),
    [](const ::testing::TestParamInfo<ConvCase>& info) { return std::string(info.param.name); });

// One-layer network on a 5 x 4 x 3 input, checked against a reference.
Tensor RunOne(const std::string& type, const std::string& keys, const std::vector<std::vector<float>>& raw,
              const Tensor& input)
{
    NetworkFiles files;
    // The layer reads "data" and writes "output", the names of the network's two ends. The raw
    // blocks follow in the order given, which must be the order in which the layer reads them.
    files.Layer("Input", "in", {}, {"data"}).Layer(type, "layer", {"data"}, {"output"}, keys);
    for (const auto& block : raw)
        files.Raw(block);
    auto session = inftest::Prepare(files);
    // A network that cannot be prepared gives an empty tensor, so callers that index the result
    // should check its size first.
    return session ? inftest::Run(*session, input) : Tensor();
}

TEST(Layers, PReLUSharedAndPerChannelSlopes)
{
    Tensor input(5, 4, 3);
    input.data = inftest::RandomValues(input.data.size(), 3);
    // One slope is shared by all channels; three slopes match the three channels of the input. The
    // slopes -2 and 0 cover a sign change and a cut to zero: with slope -2, an input of -1 becomes
    // 2.
    for (const std::vector<float>& slopes : {std::vector<float>{0.25f}, std::vector<float>{0.1f, -2.f, 0.f}})
    {
        // Key 0 carries the number of slopes, which is how the layer tells the shared form from
        // the one per channel.
        const Tensor out = RunOne("PReLU", "0=" + std::to_string(slopes.size()), {slopes}, input);
        EXPECT_EQ(inftest::MaxDifference(out, inftest::RefPReLU(input, slopes)), 0.0);
    }
}

// Two or three inputs through a Split, so the layer sees one blob several
// times as well as different blobs.
Tensor RunTwoInputs(const std::string& type, const std::string& keys, const Tensor& input)
{
    NetworkFiles files;
    // The second branch passes through a nearest resize to the unchanged size, with key 3 as the
    // height and key 4 as the width. Blob "c" therefore has the values of "a" but is a separate
    // blob produced by another layer.
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "split", {"data"}, {"a", "b"})
        .Layer("Interp", "flip", {"b"}, {"c"},
               "0=1 3=" + std::to_string(input.h) + " 4=" + std::to_string(input.w))
        .Layer(type, "layer", {"a", "c"}, {"output"}, keys);
    auto session = inftest::Prepare(files);
    return session ? inftest::Run(*session, input) : Tensor();
}

TEST(Layers, EltwiseAndBinaryOpsValueByValue)
{
    Tensor input(6, 3, 2);
    // Values from 0.1 to 2 keep divisors away from zero and the bases of pow positive. A negative
    // base with a fractional exponent would give NaN, which never compares equal.
    input.data = inftest::RandomValues(input.data.size(), 4, 0.1f, 2.f);
    struct Case
    {
        const char* type;
        std::string keys;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        float (*op)(float, float);
    };
    // Each row pairs an operation number with its formula. The row with -23301 gives two weights,
    // so an input of 1 yields 0.2 + 1 = 1.2. Operations 7, 8, 9 and 11 are the subtraction,
    // division, power and atan2 with their operands exchanged.
    const Case cases[] = {
        {"Eltwise", "0=0", [](float a, float b) { return a * b; }},
        {"Eltwise", "0=1", [](float a, float b) { return a + b; }},
        {"Eltwise", "0=1 -23301=2,0.2,1.0", [](float a, float b) { return a * 0.2f + b * 1.f; }},
        {"Eltwise", "0=2", [](float a, float b) { return std::max(a, b); }},
        {"BinaryOp", "0=0", [](float a, float b) { return a + b; }},
        {"BinaryOp", "0=1", [](float a, float b) { return a - b; }},
        {"BinaryOp", "0=2", [](float a, float b) { return a * b; }},
        {"BinaryOp", "0=3", [](float a, float b) { return a / b; }},
        {"BinaryOp", "0=4", [](float a, float b) { return std::max(a, b); }},
        {"BinaryOp", "0=5", [](float a, float b) { return std::min(a, b); }},
        {"BinaryOp", "0=6", [](float a, float b) { return std::pow(a, b); }},
        {"BinaryOp", "0=7", [](float a, float b) { return b - a; }},
        {"BinaryOp", "0=8", [](float a, float b) { return b / a; }},
        {"BinaryOp", "0=9", [](float a, float b) { return std::pow(b, a); }},
        {"BinaryOp", "0=10", [](float a, float b) { return std::atan2(a, b); }},
        {"BinaryOp", "0=11", [](float a, float b) { return std::atan2(b, a); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.keys);
        const Tensor out = RunTwoInputs(c.type, c.keys, input);
        // Has to stop the test here, because the loop below indexes the input by the size of the
        // output.
        ASSERT_EQ(out.data.size(), input.data.size());
        // the second operand is the input itself (nearest at the same size)
        for (size_t i = 0; i < out.data.size(); ++i)
            EXPECT_FLOAT_EQ(out.data[i], c.op(input.data[i], input.data[i]));
    }
    // Key 1 switches the second operand from a blob to the constant in key 2, so the layer takes a
    // single input. One multiplication per value leaves no room for rounding differences, hence
    // the exact comparison.
    const Tensor scaled = RunOne("BinaryOp", "0=2 1=1 2=-1.5", {}, input);
    for (size_t i = 0; i < scaled.data.size(); ++i)
        EXPECT_EQ(scaled.data[i], input.data[i] * -1.5f);
}

TEST(Layers, EltwiseOfThreeWeightedInputs)
{
    Tensor input(4, 4, 3);
    input.data = inftest::RandomValues(input.data.size(), 5);
    NetworkFiles files;
    // The slope of -1 turns the second branch into the absolute value, so the three inputs of the
    // sum differ. The Raw call follows the PReLU line because the data must come in the order of
    // the layers that read it.
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "split", {"data"}, {"a", "b", "c"})
        .Layer("PReLU", "neg", {"b"}, {"d"}, "0=1")
        .Raw({-1.f})
        .Layer("Eltwise", "sum", {"a", "d", "c"}, {"output"}, "0=1 -23301=3,0.5,2.0,-1.0");
    auto session = inftest::Prepare(files);
    ASSERT_TRUE(session);
    const Tensor out = inftest::Run(*session, input);
    for (size_t i = 0; i < out.data.size(); ++i)
    {
        // Here d is the absolute value of x. For x = -0.5 the sum is -0.25 + 1 + 0.5 = 1.25, which
        // a wrong sign or swapped weights would miss.
        const float x = input.data[i], d = x < 0 ? -x : x;
        EXPECT_NEAR(out.data[i], 0.5f * x + 2.f * d - x, 1e-6);
    }
}

TEST(Layers, ConcatKeepsInputOrderAndSplitFeedsEveryBranch)
{
    Tensor input(7, 5, 2);
    input.data = inftest::RandomValues(input.data.size(), 6);
    NetworkFiles files;
    // The Split hands the same values to three branches, but only "b" is halved on its negative
    // side. Concat names that branch first, so its two channels must come out ahead of the four
    // unchanged ones, whatever the order of the Split outputs.
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "split", {"data"}, {"a", "b", "c"})
        .Layer("PReLU", "p", {"b"}, {"pb"}, "0=1")
        .Raw({0.5f})
        .Layer("Concat", "cat", {"pb", "a", "c"}, {"output"});
    auto session = inftest::Prepare(files);
    ASSERT_TRUE(session);
    const Tensor activated = inftest::RefPReLU(input, {0.5f});
    EXPECT_EQ(inftest::MaxDifference(inftest::Run(*session, input),
                                     inftest::RefConcat({&activated, &input, &input})),
              0.0);
}

TEST(Layers, InterpNearestByScaleAndBySize)
{
    Tensor input(5, 4, 2);
    input.data = inftest::RandomValues(input.data.size(), 7);
    struct Case
    {
        std::string keys;
        int outW, outH;
        // Source pixels per output pixel, the inverse of the enlargement.
        float stepX, stepY;
    };
    // Height comes before width in the keys: "1=1.5 2=3.0" turns 5 x 4 into 5 * 3 = 15 by 4 * 1.5
    // = 6. In the last row the size is given directly, 7 high and 3 wide, so the steps follow from
    // it as 5 / 3 and 4 / 7.
    const Case cases[] = {
        {"0=1 1=2.0 2=2.0", 10, 8, 0.5f, 0.5f},
        {"0=1 1=4.0 2=4.0", 20, 16, 0.25f, 0.25f},
        {"0=1 1=1.5 2=3.0", 15, 6, 1 / 3.f, 1 / 1.5f},
        {"0=1 3=7 4=3", 3, 7, 5 / 3.f, 4 / 7.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(inftest::MaxDifference(RunOne("Interp", c.keys, {}, input),
                                         inftest::RefNearest(input, c.outW, c.outH, c.stepX, c.stepY)),
                  0.0);
    }
}

TEST(Layers, InterpBicubicMatchesTheCubicWithClampedTaps)
{
    struct Case
    {
        // The case gives the input size as well, because narrow planes are the hard ones: in a
        // plane one pixel wide, all four horizontal taps are clamped to the same column.
        int w, h;
        std::string keys;
        int outW, outH;
    };
    // the narrow planes have fewer samples than the four taps
    const Case cases[] = {
        {9, 7, "0=3 1=2.0 2=2.0", 18, 14}, {9, 7, "0=3 1=3.0 2=3.0", 27, 21},
        {9, 7, "0=3 1=4.0 2=4.0", 36, 28}, {9, 7, "0=3 3=5 4=4", 4, 5},
        {1, 3, "0=3 1=4.0 2=4.0", 4, 12},  {2, 3, "0=3 1=4.0 2=4.0", 8, 12},
        {3, 4, "0=3 1=2.0 2=2.0", 6, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys + " from " + std::to_string(c.w) + "x" + std::to_string(c.h));
        Tensor input(c.w, c.h, 2);
        // Values between 0 and 1 keep the results small, so the fixed tolerance of 2e-6 is enough
        // for single-precision rounding.
        input.data = inftest::RandomValues(input.data.size(), 8, 0.f, 1.f);
        EXPECT_LE(inftest::MaxDifference(RunOne("Interp", c.keys, {}, input),
                                         inftest::RefBicubic(input, c.outW, c.outH)),
                  2e-6);
    }
}

TEST(Layers, PixelShuffleBothChannelOrders)
{
    // Twelve channels divide by the square of both factors: factor 2 gives 12 / 4 = 3 channels of
    // 6 x 4, and factor 1 keeps 12 channels of 3 x 2.
    Tensor input(3, 2, 12);
    input.data = inftest::RandomValues(input.data.size(), 9);
    for (int mode : {0, 1})
        for (int r : {1, 2})
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + " factor " + std::to_string(r));
            const Tensor out =
                RunOne("PixelShuffle", "0=" + std::to_string(r) + " 1=" + std::to_string(mode), {}, input);
            // Exact equality is expected because the layer only moves values and computes none.
            EXPECT_EQ(inftest::MaxDifference(out, inftest::RefPixelShuffle(input, r, mode)), 0.0);
        }
}

} // namespace
