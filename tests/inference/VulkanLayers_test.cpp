// Each layer on the Vulkan back end against the processor back end, in both
// storage forms of half floats, on shapes around the shaders' tiles and
// channel groups. Convolutions are held to the bound half-float storage
// gives (inputs and weights each rounded by at most 2^-11 of their size, the
// result once more), the other layers to a few roundings of their values.
#include "NetworkFiles.h"
#include "Reference.h"
#include "VulkanHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using inference::Tensor;
using inftest::NetworkFiles;
using inftest::Storage;

struct ConvCase
{
    const char* name;
    int cin, cout, w, h;
    int kernel, stride, dilation, pad;
    float padValue;
    bool bias;
    int activation;
    std::vector<float> activationParams;
};

NetworkFiles ConvNetwork(const ConvCase& c)
{
    std::string keys = "0=" + std::to_string(c.cout) + " 1=" + std::to_string(c.kernel) +
                       " 2=" + std::to_string(c.dilation) + " 3=" + std::to_string(c.stride) +
                       " 4=" + std::to_string(c.pad) + " 18=" + std::to_string(c.padValue) +
                       " 5=" + std::to_string(int(c.bias)) +
                       " 6=" + std::to_string(c.cout * c.cin * c.kernel * c.kernel) +
                       " 9=" + std::to_string(c.activation);
    if (!c.activationParams.empty())
    {
        keys += " -23310=" + std::to_string(c.activationParams.size());
        for (float v : c.activationParams)
            keys += "," + std::to_string(v);
    }
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"}).Layer("Convolution", "conv", {"data"}, {"output"}, keys);
    files.Halves(inftest::RandomValues(size_t(c.cout * c.cin * c.kernel * c.kernel), 7, -0.5f, 0.5f));
    if (c.bias)
        files.Raw(inftest::RandomValues(size_t(c.cout), 8));
    return files;
}

// The sum of |weight x input| + |bias| at every output: what the rounding
// errors of a convolution scale with.
Tensor Magnitudes(const Tensor& input, inference::ConvolutionParams p)
{
    for (float& v : p.weights)
        v = std::fabs(v);
    for (float& v : p.biases)
        v = std::fabs(v);
    p.activation = inference::Activation::None;
    p.padValue = std::fabs(p.padValue);
    Tensor magnitude = input;
    for (float& v : magnitude.data)
        v = std::fabs(v);
    return inftest::RefConvolution(magnitude, p);
}

class VulkanConvolution : public ::testing::TestWithParam<std::tuple<Storage, ConvCase>>
{
};

TEST_P(VulkanConvolution, MatchesTheProcessorWithinHalfFloatRounding)
{
    const auto& [storage, c] = GetParam();
    INFTEST_VULKAN_OR_SKIP(storage, backend);
    const NetworkFiles files = ConvNetwork(c);
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, files.Param(), files.Bin()));
    auto gpu = inftest::PrepareOn(*backend, network);
    auto cpu = inftest::Prepare(network);
    ASSERT_TRUE(gpu && cpu);
    Tensor input(c.w, c.h, c.cin);
    input.data = inftest::RandomValues(input.data.size(), 9, -1.f, 1.f);
    const Tensor expected = inftest::Run(*cpu, input);
    const Tensor got = inftest::Run(*gpu, input);
    ASSERT_EQ(got.w, expected.w);
    ASSERT_EQ(got.h, expected.h);
    ASSERT_EQ(got.c, expected.c);
    const Tensor magnitude =
        Magnitudes(input, std::get<inference::ConvolutionParams>(network.GetLayers()[1].params));
    // Activations here change a value by at most twice its change.
    for (size_t i = 0; i < got.data.size(); ++i)
    {
        const double bound = 2 * (3 * inftest::kHalfEpsilon * magnitude.data[i] +
                                  inftest::kHalfEpsilon * std::fabs(expected.data[i])) +
                             1e-6;
        ASSERT_LE(std::fabs(double(got.data[i]) - expected.data[i]), bound) << "at " << i;
    }
}

const ConvCase kConvCases[] = {
    {"ThreeToSixtyFour", 3, 64, 33, 9, 3, 1, 1, 1, 0.f, true, 2, {0.2f}},
    {"OneColumnOneGroup", 2, 3, 1, 7, 3, 1, 1, 1, 0.f, true, 0, {}},
    {"OddGroups", 13, 19, 17, 5, 3, 1, 1, 1, 0.f, true, 1, {}},
    {"WholeTiles", 8, 16, 64, 16, 3, 1, 1, 1, 0.f, false, 3, {-0.3f, 0.4f}},
    {"OneRow", 4, 5, 40, 1, 3, 1, 1, 1, 0.f, true, 4, {}},
    {"Mish", 3, 5, 12, 6, 3, 1, 1, 1, 0.f, true, 5, {}},
    {"HardSwish", 3, 5, 12, 6, 3, 1, 1, 1, 0.f, true, 6, {0.2f, 0.5f}},
    {"OneByOne", 6, 5, 9, 7, 1, 1, 1, 0, 0.f, true, 0, {}},
    {"FiveByFive", 3, 4, 11, 9, 5, 1, 1, 2, 0.f, true, 0, {}},
    {"Strided", 5, 4, 13, 10, 3, 2, 1, 1, 0.f, true, 2, {0.1f}},
    {"Dilated", 3, 4, 13, 10, 3, 1, 2, 2, 0.f, false, 0, {}},
    {"PadValue", 2, 3, 8, 6, 3, 1, 1, 1, 0.75f, true, 0, {}},
};

std::string ConvName(const ::testing::TestParamInfo<std::tuple<Storage, ConvCase>>& info)
{
    return std::string(std::get<1>(info.param).name) +
           (std::get<0>(info.param) == Storage::Fp16 ? "_Fp16" : "_Packed");
}

// Widths around the 32-pixel tile and the 8-pixel run of an invocation,
// heights around 8 rows, channel counts off and on groups of four, output
// groups around the four of a workgroup; every form in 16-bit storage, both
// shaders in the packed form.
INSTANTIATE_TEST_SUITE_P(Layers, VulkanConvolution,
                         ::testing::Combine(::testing::Values(Storage::Fp16),
                                            ::testing::ValuesIn(kConvCases)),
                         ConvName);
INSTANTIATE_TEST_SUITE_P(Packed, VulkanConvolution,
                         ::testing::Combine(::testing::Values(Storage::Packed),
                                            ::testing::Values(kConvCases[0], kConvCases[2], kConvCases[9])),
                         ConvName);

struct LayerCase
{
    std::string name;
    NetworkFiles files;
    int w, h, c;
    double tolerance; // in roundings of half floats, relative to max(1, |value|)
};

NetworkFiles OneLayer(const std::string& type, const std::string& keys, const std::vector<float>& raw = {})
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"}).Layer(type, "layer", {"data"}, {"output"}, keys);
    if (!raw.empty())
        files.Raw(raw);
    return files;
}

// The layer over the input and a second blob made from it (its negative
// slope copy), so two different blobs of one shape meet.
NetworkFiles TwoInputs(const std::string& type, const std::string& keys)
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "split", {"data"}, {"a", "b"})
        .Layer("BinaryOp", "other", {"b"}, {"c"}, "0=2 1=1 2=-0.75")
        .Layer(type, "layer", {"a", "c"}, {"output"}, keys);
    return files;
}

std::vector<LayerCase> LayerCases()
{
    std::vector<LayerCase> cases = {
        {"PReLUShared", OneLayer("PReLU", "0=1", {0.25f}), 13, 9, 6, 2},
        {"PReLUPerChannel", OneLayer("PReLU", "0=6", {0.1f, -2.f, 0.f, 0.5f, 1.f, 3.f}), 13, 9, 6, 2},
        {"EltwiseProduct", TwoInputs("Eltwise", "0=0"), 13, 9, 6, 4},
        {"EltwiseWeightedSum", TwoInputs("Eltwise", "0=1 -23301=2,0.2,1.0"), 13, 9, 6, 4},
        {"EltwiseMax", TwoInputs("Eltwise", "0=2"), 13, 9, 6, 2},
        {"InterpNearestTimesFour", OneLayer("Interp", "0=1 1=4.0 2=4.0"), 7, 5, 5, 1},
        {"InterpNearestThird", OneLayer("Interp", "0=1 1=0.3333 2=3.0"), 7, 9, 3, 1},
        {"InterpNearestSized", OneLayer("Interp", "0=1 3=5 4=11"), 13, 9, 6, 1},
        {"InterpBicubicTimesFour", OneLayer("Interp", "0=3 1=4.0 2=4.0"), 9, 6, 5, 4},
        {"InterpBicubicSized", OneLayer("Interp", "0=3 3=7 4=2"), 13, 9, 2, 4},
        {"InterpBicubicNarrow", OneLayer("Interp", "0=3 1=2.0 2=3.0"), 2, 1, 1, 4},
        {"InterpSameSize", OneLayer("Interp", "0=1 1=1.0 2=1.0"), 6, 4, 3, 1},
        {"PixelShuffleCrd", OneLayer("PixelShuffle", "0=2"), 5, 3, 12, 1},
        {"PixelShuffleDcr", OneLayer("PixelShuffle", "0=3 1=1"), 4, 3, 18, 1},
    };
    // Concatenations at channel offsets inside a group of four, the one
    // input used twice, and a blob nobody reads.
    NetworkFiles concat;
    concat.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "split", {"data"}, {"a", "b", "c", "unused"})
        .Layer("PReLU", "negative", {"b"}, {"d"}, "0=1")
        .Raw({-1.f})
        .Layer("Concat", "cat", {"a", "d", "c"}, {"output"});
    cases.push_back({"ConcatUnaligned", concat, 10, 6, 3, 1});
    NetworkFiles three;
    three.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "split", {"data"}, {"a", "b", "c"})
        .Layer("BinaryOp", "twice", {"b"}, {"d"}, "0=2 1=1 2=2.0")
        .Layer("Eltwise", "sum", {"a", "d", "c"}, {"output"}, "0=1 -23301=3,0.5,-1.0,2.0");
    cases.push_back({"EltwiseThreeInputs", three, 9, 5, 7, 6});
    const char* ops[] = {"Add", "Sub",  "Mul",  "Div",  "Max",   "Min",
                         "Pow", "RSub", "RDiv", "RPow", "Atan2", "RAtan2"};
    for (int op = 0; op < 12; ++op)
    {
        cases.push_back({ops[op], TwoInputs("BinaryOp", "0=" + std::to_string(op)), 9, 5, 5, 16});
        if (op == 1 || op == 6 || op == 8 || op == 11) // the scalar on either side
            cases.push_back({std::string(ops[op]) + "Scalar",
                             OneLayer("BinaryOp", "0=" + std::to_string(op) + " 1=1 2=1.5"), 9, 5, 5, 16});
    }
    return cases;
}

class VulkanLayers : public ::testing::TestWithParam<std::tuple<Storage, LayerCase>>
{
};

TEST_P(VulkanLayers, MatchTheProcessor)
{
    const auto& [storage, c] = GetParam();
    INFTEST_VULKAN_OR_SKIP(storage, backend);
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, c.files.Param(), c.files.Bin()));
    auto gpu = inftest::PrepareOn(*backend, network);
    auto cpu = inftest::Prepare(network);
    ASSERT_TRUE(gpu && cpu);
    Tensor input(c.w, c.h, c.c);
    // Positive values keep powers and quotients defined; the negative slope
    // copy of the two-input cases brings the other sign.
    input.data = inftest::RandomValues(input.data.size(), 5, 0.1f, 2.f);
    const Tensor expected = inftest::Run(*cpu, input);
    const Tensor got = inftest::Run(*gpu, input);
    EXPECT_LE(inftest::MaxRelative(got, expected, 1.0), c.tolerance * inftest::kHalfEpsilon);
}

std::string LayerName(const ::testing::TestParamInfo<std::tuple<Storage, LayerCase>>& info)
{
    return std::get<1>(info.param).name + (std::get<0>(info.param) == Storage::Fp16 ? "_Fp16" : "_Packed");
}

// Every case in 16-bit storage; in the packed form one case of each shader.
std::vector<LayerCase> PackedCases()
{
    std::vector<LayerCase> picked;
    for (const LayerCase& c : LayerCases())
        for (const char* name :
             {"PReLUPerChannel", "EltwiseWeightedSum", "InterpNearestTimesFour", "InterpBicubicTimesFour",
              "PixelShuffleCrd", "ConcatUnaligned", "Pow", "RDivScalar"})
            if (c.name == name)
                picked.push_back(c);
    return picked;
}

INSTANTIATE_TEST_SUITE_P(Layers, VulkanLayers,
                         ::testing::Combine(::testing::Values(Storage::Fp16),
                                            ::testing::ValuesIn(LayerCases())),
                         LayerName);
INSTANTIATE_TEST_SUITE_P(Packed, VulkanLayers,
                         ::testing::Combine(::testing::Values(Storage::Packed),
                                            ::testing::ValuesIn(PackedCases())),
                         LayerName);

} // namespace
