// Reading network descriptions and weights: what is accepted, and the table
// of what must be refused (run under AddressSanitizer: a refusal never reads
// past a buffer).
#include "NetworkFiles.h"
#include "support/TempDir.h"
#include "support/TestPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using inference::Network;

// 3 channels -> convolution to 1 with fused leaky activation -> per-channel
// PReLU -> nearest x2: one block of each kind, an odd half count (27) that
// needs padding.
const char* const kBase = "7767517\n"
                          "4 4\n"
                          "Input in 0 1 data\n"
                          "Convolution conv 1 1 data c 0=1 1=3 4=1 5=1 6=27 9=2 -23310=1,0.1\n"
                          "PReLU act 1 1 c p 0=1\n"
                          "Interp up 1 1 p output 0=1 1=2.0 2=2.0\n";

// Bytes that fit kBase: 4 of tag, 54 of halves and 2 of padding, then the bias 0.5 at offset 60
// and the slope 0.25 at offset 64, 68 in all. The blocks stand in layer order, and bias and slope
// carry no tag.
std::vector<uint8_t> BaseWeights()
{
    inftest::NetworkFiles files;
    files.Halves(inftest::RandomValues(27, 1)).Raw({0.5f}).Raw({0.25f});
    return files.Bin();
}

// Changes the first match only, so the pattern has to be long enough to hit the meant line: "1 1 p
// output" picks the Interp line. A pattern that is not found fails the test, since a mistyped case
// would otherwise test the unchanged text.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Loads kBase and also checks what the loader works out for itself. Blobs are numbered in the
// order they are made: data 0, c 1, p 2, output 3.
TEST(NetworkLoad, ReadsLayersBlobsAndTypedKeys)
{
    Network network;
    ASSERT_TRUE(inftest::Load(network, kBase, BaseWeights()));
    ASSERT_EQ(network.GetLayers().size(), 4u);
    EXPECT_EQ(network.GetBlobCount(), 4);
    EXPECT_EQ(network.FindBlob("p"), 2);
    EXPECT_EQ(network.GetProducer(network.FindBlob("output")), 3);
    const auto& conv = std::get<inference::ConvolutionParams>(network.GetLayers()[1].params);
    // The text does not state the input channels; they follow from the weight count: 27 / (3 * 3 *
    // 1 output) = 3.
    EXPECT_EQ(conv.numInput, 3);
    EXPECT_EQ(conv.kernelH, 3); // defaults to the width
    EXPECT_TRUE(conv.IsPlain3x3());
    EXPECT_EQ(conv.activation, inference::Activation::LeakyReLU);
    ASSERT_EQ(conv.activationParams.size(), 1u);
    EXPECT_FLOAT_EQ(conv.activationParams[0], 0.1f);
    EXPECT_EQ(conv.weights.size(), 27u);
    EXPECT_EQ(conv.biases, std::vector<float>{0.5f});
    EXPECT_EQ(std::get<inference::PReLUParams>(network.GetLayers()[2].params).slopes,
              std::vector<float>{0.25f});
    EXPECT_FLOAT_EQ(std::get<inference::InterpParams>(network.GetLayers()[3].params).widthScale, 2.f);
}

// Writes the network of kBase with other spacing and number forms. It takes the same weights, so
// these variations must not change the counts read from the text.
TEST(NetworkLoad, AcceptsTheFormatsLatitude)
{
    // blank lines, CR LF endings, tabs, an integer where a float is meant,
    // arrays of integers, "+" signs
    const std::string text = "\n7767517\r\n4 4\r\n\r\nInput\tin 0 1 data\r\n"
                             "Convolution conv 1 1 data c 0=1 1=3 4=1 5=+1 6=27 9=2 -23310=1,0\r\n"
                             "PReLU act 1 1 c p 0=1\n\nInterp up 1 1 p output 0=1 1=2 2=2\n\n";
    Network network;
    ASSERT_TRUE(inftest::Load(network, text, BaseWeights()));
    EXPECT_FLOAT_EQ(std::get<inference::InterpParams>(network.GetLayers()[3].params).heightScale, 2.f);
}

// Feeds damaged descriptions and expects three things of each: a refusal, a message that contains
// the given piece, and a network without a description afterwards. The piece of message matters,
// because it shows that the intended check refused the text and not some other one.
TEST(NetworkLoad, RefusesBrokenDescriptions)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    const std::string b = kBase;
    // An array key is written as -23300 minus the key, and its value starts with the element
    // count: -23310=1,0.1 is key 10 with the one element 0.1, and -23332 is the same key 32 that
    // the plain case before it uses. The cases with 2000000000 give products beyond 32 bits
    // (2000000000 * 3 * 3 = 18000000000), so the weight count check must not be fooled by a
    // wrapped product. The last text passes its length, because a plain literal would end at the
    // NUL.
    const Case cases[] = {
        {"", "empty"},
        {Replace(b, "7767517", "7767518"), "not a network description"},
        {"7767517\n", "ends before its layer and blob counts"},
        {Replace(b, "4 4\n", "4\n"), "bad layer and blob counts"},
        {Replace(b, "4 4\n", "0 4\n"), "bad layer and blob counts"},
        {Replace(b, "4 4\n", "-4 4\n"), "bad layer and blob counts"},
        {Replace(b, "4 4\n", "99999999999 4\n"), "bad layer and blob counts"},
        {Replace(b, "4 4\n", "5 4\n"), "ends after 4 of 5 layers"},
        {Replace(b, "4 4\n", "3 4\n"), "more layer lines than the 3 declared"},
        {Replace(b, "4 4\n", "4 5\n"), "make 4 blobs, not the 5 declared"},
        {Replace(b, "4 4\n", "4 3\n"), "more blobs than the 3 declared"},
        {Replace(b, "PReLU", "Softmax"), "unknown layer type"},
        {Replace(b, "Input in 0 1 data", "Input in 0"), "type, name and blob counts"},
        {Replace(b, "Input in 0 1 data", "Input in 0 1"), "lists fewer blobs"},
        {Replace(b, "PReLU act 1 1 c p 0=1", "PReLU act 1 3 c p"), "lists fewer blobs"},
        {Replace(b, "1 1 c p", "1 x c p"), "bad blob counts"},
        {Replace(b, "act 1 1 c p", "act 1 1 q p"), "blob \"q\" is used before a layer makes it"},
        {Replace(b, "1 1 p output", "1 1 output output"), "blob \"output\" is used before"},
        {Replace(b, "1 1 p output", "1 1 p c"), "blob \"c\" is made a second time"},
        {Replace(b, "Interp up", "Interp act"), "a second layer of that name"},
        {Replace(Replace(b, "0 1 data", "0 1 x"), "1 1 data c", "1 1 x c"),
         "the one input of a network is the blob \"data\""},
        {Replace(b, "p output", "p out"), "no layer makes the blob \"output\""},
        {Replace(b, "PReLU act 1 1 c p 0=1", "Input act 0 1 p"),
         "the one input of a network is the blob \"data\""},
        {Replace(b, "0=1 1=3", "0=1 1"), "expected key=value"},
        {Replace(b, "0=1 1=3", "0=1 x=3"), "bad key"},
        {Replace(b, "0=1 1=3", "0=1 1=3 32=1"), "key 32 out of range"},
        {Replace(b, "0=1 1=3", "0=1 1=3 -23332=1,1"), "out of range"},
        {Replace(b, "0=1 1=3", "0=1 1=3 1=3"), "key 1 given twice"},
        {Replace(b, "1=2.0", "1=2.0x"), "bad value"},
        {Replace(b, "1=2.0", "1=1e99"), "bad value"},
        {Replace(b, "1=2.0", "1=nan"), "bad value"},
        {Replace(b, "0=1 1=3", "0=1.0 1=3"), "key 0 must be an integer"},
        {Replace(b, "1=2.0", "1=-23310"), "must be"},
        {Replace(b, "-23310=1,0.1", "-23310=2,0.1"), "fewer than 2 elements"},
        {Replace(b, "-23310=1,0.1", "-23310=1,0.1,0.2"), "more than 1 elements"},
        {Replace(b, "-23310=1,0.1", "-23310=99999999,0.1"), "is cut"},
        {Replace(b, "-23310=1,0.1", "-23310=-1"), "bad array length"},
        {Replace(b, "-23310=1,0.1", "-23310=1,zz"), "bad array element"},
        {Replace(b, "-23310=1,0.1", "-23310=1,"), "bad array element"},
        {Replace(b, " -23310=1,0.1", ""), "activation 2 needs 1 parameters"},
        {Replace(b, "9=2", "9=7"), "key 9 = 7 is outside 0..6"},
        {Replace(b, "6=27", "6=26"), "not a whole number"},
        {Replace(b, "6=27", "6=0"), "key 6 = 0 is outside"},
        {Replace(b, "0=1 1=3", "0=2000000000 1=2000000000 11=2000000000"), "not a whole number"},
        {Replace(b, "0=1 1=3", "0=2000000000 1=3"), "not a whole number"},
        {Replace(b, "4=1", "4=-233"), "automatic padding"},
        {Replace(b, "4=1", "4=1 8=1"), "quantised weights (key 8) is not supported"},
        {Replace(b, "4=1", "4=1 3=0"), "key 3 = 0 is outside"},
        {Replace(b, "0=1 1=2.0", "0=2 1=2.0"), "only nearest (1) and bicubic (3)"},
        {Replace(b, "1=2.0 2=2.0", "1=0.0 2=2.0"), "scales must be positive"},
        {Replace(b, "2=2.0", "2=2.0 6=1"), "corner alignment (key 6)"},
        {Replace(b, "PReLU act 1 1 c p 0=1", "PReLU act 1 1 c p 0=0"), "key 0 = 0 is outside"},
        {Replace(b, "PReLU act 1 1 c p 0=1", "Concat act 1 1 c p 0=1"), "only the channel axis"},
        {Replace(b, "PReLU act 1 1 c p 0=1", "BinaryOp act 1 1 c p"),
         "wrong number of input or output blobs"},
        {Replace(b, "PReLU act 1 1 c p 0=1", "Eltwise act 1 1 c p 0=1 -23301=2,1,1"), "one per input"},
        {Replace(b, "PReLU act 1 1 c p 0=1", "Split act 0 1 p"), "wrong number"},
        {Replace(b, "data c", std::string("data c\0", 7)), "NUL byte"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Network network;
        std::string error;
        EXPECT_FALSE(network.LoadParam(c.text.data(), c.text.size(), &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(network.HasDescription());
    }
}

// Feeds the prefixes of kBase, from empty to one byte short. A cut after a newline leaves whole
// lines but too few of them, so it must be refused. A cut inside a line may still read as valid,
// for instance when just the last newline is missing, so there the test asks only that a refusal
// comes with a message.
TEST(NetworkLoad, RefusesEveryCutAtALineAndSurvivesEveryCutAtAByte)
{
    const std::string text = kBase;
    for (size_t end = 0; end < text.size(); ++end)
    {
        Network network;
        std::string error;
        const bool loaded = network.LoadParam(text.data(), end, &error);
        if (end == 0 || text[end - 1] == '\n')
        {
            EXPECT_FALSE(loaded) << "cut after byte " << end;
            EXPECT_FALSE(error.empty());
        }
        else if (!loaded)
        {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Three groups of bad weights: bytes cut short, bytes with a wrong tag, value or tail, and good
// bytes given to a network that has no description.
TEST(NetworkLoad, RefusesCutAndMismatchedWeights)
{
    const std::string text = kBase;
    const std::vector<uint8_t> good = BaseWeights();
    // Used only for its block starts. It has the same counts as BaseWeights, so its offsets 0, 60
    // and 64 hold for the good bytes too.
    inftest::NetworkFiles blocks;
    blocks.Halves(std::vector<float>(27)).Raw({0.f}).Raw({0.f});
    // every block start, the middle of every block, one byte short of the end
    std::vector<size_t> cuts;
    for (size_t i = 0; i < blocks.BlockStarts().size(); ++i)
    {
        const size_t start = blocks.BlockStarts()[i];
        // The last block has no successor and ends with the bytes. The first block, 0 to 60, gives
        // the cuts 0, 2, 30 and 59; in a 4-byte block the second and third cut coincide, which
        // only repeats a check.
        const size_t end = i + 1 < blocks.BlockStarts().size() ? blocks.BlockStarts()[i + 1] : good.size();
        cuts.insert(cuts.end(), {start, start + 2, (start + end) / 2, end - 1});
    }
    for (size_t cut : cuts)
    {
        SCOPED_TRACE(cut);
        Network network;
        ASSERT_TRUE(network.LoadParam(text.data(), text.size()));
        std::string error;
        // a copy of exactly the cut length, so that reading past it is caught
        const std::vector<uint8_t> part(good.begin(), good.begin() + ptrdiff_t(cut));
        EXPECT_FALSE(network.LoadModel(part.data(), part.size(), &error));
        // The message has to name the length of the bytes given, not the start of the block that
        // could not be read.
        EXPECT_NE(error.find("the weights end at byte " + std::to_string(cut)), std::string::npos) << error;
        EXPECT_FALSE(network.HasWeights());
    }

    struct Case
    {
        std::vector<uint8_t> bin;
        const char* message;
    };
    // Overwrites the tag at byte 0, which belongs to the convolution weights. The rest stays
    // valid, so only the tag can cause the refusal.
    auto withTag = [&](uint32_t tag)
    {
        std::vector<uint8_t> bin = good;
        std::memcpy(bin.data(), &tag, 4);
        return bin;
    };
    auto extra = good;
    extra.insert(extra.end(), 4, 0);
    auto infinite = good;
    // 0x7C00 is infinity as a half float; offset 4 below is the first weight after the tag.
    const uint16_t inf = 0x7C00;
    std::memcpy(infinite.data() + 4, &inf, 2);
    auto nanSlope = good;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last 4 bytes are the PReLU slope, so this case covers the finite check on an untagged
    // block.
    std::memcpy(nanSlope.data() + nanSlope.size() - 4, &nan, 4);
    const Case cases[] = {
        {extra, "go on for 4 bytes after the last layer's"},
        {withTag(0x000D4B38), "storage tag 0x000D4B38 (quantised)"},
        {withTag(0x12345678), "storage tag 0x12345678, which is unknown"},
        {infinite, "not a finite number"},
        {nanSlope, "not a finite number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Network network;
        ASSERT_TRUE(network.LoadParam(text.data(), text.size()));
        std::string error;
        EXPECT_FALSE(network.LoadModel(c.bin.data(), c.bin.size(), &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // After a failed load the network must not be usable either: Prepare has to refuse it with
        // a message of its own.
        std::string prepareError;
        EXPECT_FALSE(inference::CreateCpuBackend()->Prepare(network, 0, {}, &prepareError));
        EXPECT_NE(prepareError.find("not loaded completely"), std::string::npos);
    }

    // The description sets how many weights to read, so even good bytes are refused without one.
    Network empty;
    std::string error;
    EXPECT_FALSE(empty.LoadModel(good.data(), good.size(), &error));
    EXPECT_NE(error.find("need a network description first"), std::string::npos);
}

// The bit patterns are written by hand, since ToHalf turns subnormals into zero and could not
// produce the first two. The comparison is exact because a float can hold the value of any finite
// half.
TEST(NetworkLoad, HalfFloatsConvertExactly)
{
    const std::string text = Replace(kBase, "6=27", "6=27 8=0");
    // 27 halves: specials of the format, then ones
    const uint16_t halves[27] = {0x0001, 0x03FF, 0x0400, 0x3C00, 0xC000, 0x7BFF, 0xFBFF, 0x8000, 0x3555};
    // The first three are 2^-24, 1023 * 2^-24 and 2^-14: the smallest and largest subnormal and
    // the smallest normal value. The last, 0x3555, has exponent field 13 and fraction 341, so it
    // is 2^-2 * (1 + 341/1024) = 0.333251953125.
    const float expected[9] = {5.9604644775390625e-8f,
                               6.0975551605224609e-5f,
                               6.103515625e-5f,
                               1.f,
                               -2.f,
                               65504.f,
                               -65504.f,
                               -0.f,
                               0.33325195f};
    std::vector<uint8_t> bin(4);
    const uint32_t tag = 0x01306B47;
    std::memcpy(bin.data(), &tag, 4);
    // The 27 halves fill 54 of these 56 bytes; the last 2 stay zero as padding.
    bin.resize(4 + 56);
    std::memcpy(bin.data() + 4, halves, sizeof halves);
    const float tail[2] = {0.5f, 0.25f};
    bin.insert(bin.end(), reinterpret_cast<const uint8_t*>(tail), reinterpret_cast<const uint8_t*>(tail + 2));
    Network network;
    ASSERT_TRUE(inftest::Load(network, text, bin));
    const auto& w = std::get<inference::ConvolutionParams>(network.GetLayers()[1].params).weights;
    // Only the nine listed patterns are compared; the other 18 elements of the array are zero.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(w[size_t(i)], expected[i]) << i;
    // -0.f equals 0.f in a comparison, so the loop above would not notice a lost sign.
    EXPECT_TRUE(std::signbit(w[7]));
}

// The real networks' files cut at the lines of the description and at the
// weight blocks: x4fast at every one, x4plus (999 lines, 702 blocks) at every
// 10th line and 100th block, to keep the run short.
TEST(NetworkLoad, RefusesTheRealNetworksCut)
{
    const std::string folder = amtest::RealEsrganModelFolder();
    if (folder.empty())
        GTEST_SKIP() << "the networks cannot be fetched";
    struct Sampling
    {
        const char* model;
        int lines, blocks;
    };
    for (const auto& [model, everyLine, everyBlock] :
         {Sampling{"realesrgan-x4fast", 1, 1}, Sampling{"realesrgan-x4plus", 10, 100}})
    {
        SCOPED_TRACE(model);
        const std::string text = amtest::ReadFileBytes(folder + "/" + model + ".param");
        const auto bin = inftest::ReadBytes(folder + "/" + model + ".bin");
        Network network;
        ASSERT_TRUE(inftest::Load(network, text, bin));

        int line = 0;
        for (size_t end = text.find('\n'); end + 1 < text.size(); end = text.find('\n', end + 1))
        {
            // With everyLine 10 this keeps newlines 0, 10, 20 and so on; number 0 leaves just the
            // first line of the description.
            if (line++ % everyLine)
                continue;
            Network cut;
            // Keeps the newline, so the parser gets whole lines and the refusal cannot come from a
            // broken last line.
            const std::string part = text.substr(0, end + 1);
            ASSERT_FALSE(cut.LoadParam(part.data(), part.size())) << "cut after byte " << end;
        }

        // Block offsets worked out from the loaded layers, walked in the order in which their
        // weights lie in the file. A convolution has two blocks, weights and biases, and a PReLU
        // has one.
        std::vector<size_t> starts;
        size_t at = 0;
        for (const inference::Layer& layer : network.GetLayers())
            if (const auto* conv = std::get_if<inference::ConvolutionParams>(&layer.params))
            {
                starts.push_back(at);
                // The tag, then two bytes per weight rounded up to a multiple of 4: 27 weights
                // give (54 + 3) / 4 * 4 = 56.
                at += 4 + (conv->weights.size() * 2 + 3) / 4 * 4;
                starts.push_back(at);
                at += 4 * conv->biases.size();
            }
            else if (const auto* prelu = std::get_if<inference::PReLUParams>(&layer.params))
            {
                starts.push_back(at);
                at += 4 * prelu->slopes.size();
            }
        // Confirms the computed layout before it is used; with a wrong size above, the cuts below
        // would miss the block starts.
        ASSERT_EQ(at, bin.size());
        // Cuts right before a block and one byte into it. The network that has already loaded is
        // used again, so this also checks that a second load refuses short bytes. The offsets are
        // plain numbers by now and do not depend on its layers.
        for (size_t i = 0; i < starts.size(); i += size_t(everyBlock))
            for (size_t cut : {starts[i], starts[i] + 1})
            {
                const std::vector<uint8_t> part(bin.begin(), bin.begin() + ptrdiff_t(cut));
                EXPECT_FALSE(network.LoadModel(part.data(), part.size())) << "cut at byte " << cut;
            }
    }
}

} // namespace
