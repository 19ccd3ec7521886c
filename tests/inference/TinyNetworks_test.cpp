// Small networks written by the tests, with results known exactly; blob
// memory by the session's own accounting; runs that must be refused.
#include "NetworkFiles.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{

using inference::Tensor;
using inftest::NetworkFiles;

NetworkFiles IdentityX4()
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"}).Layer("Interp", "up", {"data"}, {"output"}, "0=1 1=4.0 2=4.0");
    return files;
}

TEST(TinyNetworks, IdentityTimesFourRepeatsEveryPixel)
{
    auto session = inftest::Prepare(IdentityX4());
    ASSERT_TRUE(session);
    const Tensor input = inftest::Pattern(13, 7, 4);
    const Tensor out = inftest::Run(*session, input);
    ASSERT_EQ(out.w, 52);
    ASSERT_EQ(out.h, 28);
    ASSERT_EQ(out.c, 4);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x)
                ASSERT_EQ(out.At(c, y, x), input.At(c, y / 4, x / 4));
}

// A 3x3 box sum per channel (weights 1, integer inputs: exact in float on
// every engine), then nearest x4.
TEST(TinyNetworks, BoxSumThenNearestIsExactOnEveryEngine)
{
    std::vector<float> weights(3 * 3 * 9, 0.f);
    for (int c = 0; c < 3; ++c)
        std::fill_n(weights.begin() + (c * 3 + c) * 9, 9, 1.f);
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "box", {"data"}, {"blur"}, "0=3 1=3 4=1 6=81")
        .Floats(weights)
        .Layer("Interp", "up", {"blur"}, {"output"}, "0=1 1=4.0 2=4.0");
    Tensor input = inftest::Pattern(37, 9, 3);
    for (float& v : input.data)
        v = std::round(v * 255.f);
    for (inference::ConvEngine engine : inftest::SupportedEngines())
    {
        auto session = inftest::Prepare(files, {0, engine});
        ASSERT_TRUE(session);
        const Tensor out = inftest::Run(*session, input);
        ASSERT_EQ(out.w, 4 * input.w);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < out.h; ++y)
                for (int x = 0; x < out.w; ++x)
                {
                    float sum = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                        {
                            const int sy = y / 4 + dy, sx = x / 4 + dx;
                            if (sy >= 0 && sy < input.h && sx >= 0 && sx < input.w)
                                sum += input.At(c, sy, sx);
                        }
                    ASSERT_EQ(out.At(c, y, x), sum) << int(engine) << " " << c << " " << y << " " << x;
                }
    }
}

// A convolution that copies channel (i * 4 + j) % 3 of the input into its
// channel c * 16 + i * 4 + j (centre tap 1), and a shuffle by 4: output pixel
// (4y + i, 4x + j) of channel c is input channel (i * 4 + j) % 3 at (y, x).
TEST(TinyNetworks, PixelShufflePicksTheChannels)
{
    std::vector<float> weights(48 * 3 * 9, 0.f);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k)
            weights[size_t(((c * 16 + k) * 3 + k % 3) * 9 + 4)] = 1.f;
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "pick", {"data"}, {"picked"}, "0=48 1=3 4=1 6=1296")
        .Halves(weights)
        .Layer("PixelShuffle", "shuffle", {"picked"}, {"output"}, "0=4");
    auto session = inftest::Prepare(files);
    ASSERT_TRUE(session);
    const Tensor input = inftest::Pattern(11, 6, 3);
    const Tensor out = inftest::Run(*session, input);
    ASSERT_EQ(out.c, 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x)
                ASSERT_EQ(out.At(c, y, x), input.At(((y % 4) * 4 + x % 4) % 3, y / 4, x / 4));
}

// The shape of the fast network in small: a branch of convolutions with
// PReLU, a shuffle, and the input enlarged by nearest added back.
NetworkFiles FastShape(std::vector<inference::ConvolutionParams>& convs, std::vector<float>& slopes)
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"}).Layer("Split", "split", {"data"}, {"a", "b"});
    const int channels[] = {3, 16, 16, 12};
    std::string blob = "a";
    slopes = inftest::RandomValues(16, 40, 0.f, 0.3f);
    for (int i = 0; i < 3; ++i)
    {
        inference::ConvolutionParams p;
        p.numInput = channels[i];
        p.numOutput = channels[i + 1];
        p.kernelW = p.kernelH = 3;
        p.padLeft = p.padRight = p.padTop = p.padBottom = 1;
        p.bias = true;
        p.weights = inftest::RandomValues(size_t(p.numInput * p.numOutput * 9), 41 + i, -0.3f, 0.3f);
        p.biases = inftest::RandomValues(size_t(p.numOutput), 50 + i, -0.1f, 0.1f);
        convs.push_back(p);
        const std::string out = "c" + std::to_string(i);
        files
            .Layer("Convolution", "conv" + std::to_string(i), {blob}, {out},
                   "0=" + std::to_string(p.numOutput) + " 1=3 4=1 5=1 6=" + std::to_string(p.weights.size()))
            .Floats(p.weights)
            .Raw(p.biases);
        blob = out;
        if (i < 2)
        {
            files.Layer("PReLU", "act" + std::to_string(i), {blob}, {"p" + std::to_string(i)}, "0=16")
                .Raw(slopes);
            blob = "p" + std::to_string(i);
        }
    }
    files.Layer("PixelShuffle", "shuffle", {blob}, {"s"}, "0=2")
        .Layer("Interp", "up", {"b"}, {"u"}, "0=1 1=2.0 2=2.0")
        .Layer("BinaryOp", "add", {"s", "u"}, {"output"}, "0=0");
    return files;
}

TEST(TinyNetworks, BranchesAgreeWithTheLayersComposed)
{
    std::vector<inference::ConvolutionParams> convs;
    std::vector<float> slopes;
    const NetworkFiles files = FastShape(convs, slopes);
    const Tensor input = inftest::Pattern(21, 10, 3);
    Tensor x = input;
    for (int i = 0; i < 3; ++i)
    {
        x = inftest::RefConvolution(x, convs[size_t(i)]);
        if (i < 2)
            x = inftest::RefPReLU(x, slopes);
    }
    Tensor expected = inftest::RefPixelShuffle(x, 2, 0);
    const Tensor up = inftest::RefNearest(input, 42, 20, 0.5f, 0.5f);
    for (size_t i = 0; i < expected.data.size(); ++i)
        expected.data[i] += up.data[i];

    for (inference::ConvEngine engine : inftest::SupportedEngines())
    {
        auto session = inftest::Prepare(files, {3, engine});
        ASSERT_TRUE(session);
        EXPECT_LE(inftest::MaxDifference(inftest::Run(*session, input), expected), 1e-5) << int(engine);
    }
}

// One session, buffers used again by later runs and by runs at once: every
// result equals that of a fresh session (frames stay zero, nothing shared).
// A PReLU right after a convolution is applied by the convolution, unless
// another layer reads the convolution's result too.
TEST(TinyNetworks, AConvolutionReadTwiceKeepsItsOwnResult)
{
    inference::ConvolutionParams p;
    p.numInput = 3;
    p.numOutput = 5;
    p.kernelW = p.kernelH = 3;
    p.padLeft = p.padRight = p.padTop = p.padBottom = 1;
    p.weights = inftest::RandomValues(135, 60);
    const std::vector<float> slopes = inftest::RandomValues(5, 61, 0.f, 0.5f);
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "conv", {"data"}, {"c"}, "0=5 1=3 4=1 6=135")
        .Floats(p.weights)
        .Layer("PReLU", "act", {"c"}, {"a"}, "0=5")
        .Raw(slopes)
        .Layer("Concat", "both", {"a", "c"}, {"output"});
    auto session = inftest::Prepare(files);
    ASSERT_TRUE(session);
    const Tensor input = inftest::Pattern(19, 6, 3);
    const Tensor conv = inftest::RefConvolution(input, p);
    const Tensor activated = inftest::RefPReLU(conv, slopes);
    EXPECT_LE(inftest::MaxDifference(inftest::Run(*session, input), inftest::RefConcat({&activated, &conv})),
              1e-5);
}

TEST(TinyNetworks, SessionsRunFromSeveralThreadsAtOnce)
{
    std::vector<inference::ConvolutionParams> convs;
    std::vector<float> slopes;
    const NetworkFiles files = FastShape(convs, slopes);
    auto session = inftest::Prepare(files, {4});
    ASSERT_TRUE(session);
    std::vector<Tensor> inputs, expected;
    for (int i = 0; i < 4; ++i)
    {
        inputs.push_back(inftest::Pattern(30 + i % 2, 17, 3, i));
        auto fresh = inftest::Prepare(files, {4});
        ASSERT_TRUE(fresh);
        expected.push_back(inftest::Run(*fresh, inputs.back()));
    }
    std::vector<Tensor> results(4 * 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int r = 0; r < 3; ++r)
                {
                    std::string error;
                    session->Run(inputs[size_t(t)], results[size_t(t * 3 + r)], &error);
                }
            });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(inftest::MaxDifference(results[size_t(t * 3 + r)], expected[size_t(t)]), 0.0);
}

size_t BlobBytes(int c, int h, int w)
{
    // a framed plane: 16 floats before each row, rows of whole vectors plus
    // one of slack, a row above and below
    const size_t row = 16 + (size_t(w) + 15) / 16 * 16 + 16;
    return size_t(c) * row * (size_t(h) + 2) * sizeof(float);
}

// A chain of twelve convolutions holds two blobs at a time, not twelve; the
// dense block (each convolution reads the concatenation of all before it)
// holds exactly the blobs still to be read, and nothing is copied for the
// concatenations.
TEST(TinyNetworks, BlobsAreFreedAfterTheirLastReader)
{
    NetworkFiles chain;
    chain.Layer("Input", "in", {}, {"data"});
    std::string blob = "data";
    for (int i = 0; i < 12; ++i)
    {
        const std::string out = i == 11 ? "output" : "c" + std::to_string(i);
        const int cin = i == 0 ? 3 : 8;
        chain
            .Layer("Convolution", "conv" + std::to_string(i), {blob}, {out},
                   "0=8 1=3 4=1 6=" + std::to_string(cin * 72))
            .Floats(inftest::RandomValues(size_t(cin * 72), uint32_t(i)));
        blob = out;
    }
    auto session = inftest::Prepare(chain);
    ASSERT_TRUE(session);
    inference::RunStats stats;
    inftest::Run(*session, inftest::Pattern(40, 30, 3), &stats);
    // the input and the first output, then any two of the chain
    EXPECT_EQ(stats.peakBlobBytes, 2 * BlobBytes(8, 30, 40));
    const size_t held = stats.heldBytes;
    inftest::Run(*session, inftest::Pattern(40, 30, 3), &stats);
    EXPECT_EQ(stats.heldBytes, held) << "a second run reuses the buffers";
    EXPECT_EQ(stats.peakBlobBytes, 2 * BlobBytes(8, 30, 40));

    NetworkFiles dense;
    dense.Layer("Input", "in", {}, {"data"})
        .Layer("Split", "s0", {"data"}, {"x0", "x1", "x2"})
        .Layer("Convolution", "c1", {"x0"}, {"y"}, "0=4 1=3 4=1 6=108")
        .Floats(inftest::RandomValues(108, 1))
        .Layer("Split", "s1", {"y"}, {"y0", "y1"})
        .Layer("Concat", "cat1", {"x1", "y0"}, {"xy"})
        .Layer("Convolution", "c2", {"xy"}, {"z"}, "0=4 1=3 4=1 6=252")
        .Floats(inftest::RandomValues(252, 2))
        .Layer("Concat", "cat2", {"x2", "y1", "z"}, {"xyz"})
        .Layer("Convolution", "c3", {"xyz"}, {"output"}, "0=2 1=3 4=1 6=198")
        .Floats(inftest::RandomValues(198, 3));
    session = inftest::Prepare(dense);
    ASSERT_TRUE(session);
    inftest::Run(*session, inftest::Pattern(20, 10, 3), &stats);
    // at c3: the input (3), y (4), z (4) and the output (2); no copies
    EXPECT_EQ(stats.peakBlobBytes, BlobBytes(3, 10, 20) + 2 * BlobBytes(4, 10, 20) + BlobBytes(2, 10, 20));
}

// Values that die at a layer are overwritten in place: a chain of PReLU,
// Eltwise and BinaryOp needs no more memory than its input.
TEST(TinyNetworks, LayersWriteOverInputsThatDieWithThem)
{
    NetworkFiles files;
    files.Layer("Input", "in", {}, {"data"})
        .Layer("PReLU", "a", {"data"}, {"p"}, "0=1")
        .Raw({0.5f})
        .Layer("Split", "s", {"p"}, {"p0", "p1"})
        .Layer("Eltwise", "e", {"p0", "p1"}, {"q"}, "0=1 -23301=2,0.2,1.0")
        .Layer("BinaryOp", "b", {"q"}, {"output"}, "0=2 1=1 2=3.0");
    auto session = inftest::Prepare(files);
    ASSERT_TRUE(session);
    const Tensor input = inftest::Pattern(17, 9, 2);
    inference::RunStats stats;
    const Tensor out = inftest::Run(*session, input, &stats);
    EXPECT_EQ(stats.peakBlobBytes, BlobBytes(2, 9, 17));
    for (size_t i = 0; i < out.data.size(); ++i)
    {
        const float p = input.data[i] < 0 ? input.data[i] * 0.5f : input.data[i];
        EXPECT_EQ(out.data[i], (p * 0.2f + p * 1.f) * 3.f);
    }
}

TEST(TinyNetworks, RunsThatDoNotFitTheNetworkAreRefused)
{
    NetworkFiles conv;
    conv.Layer("Input", "in", {}, {"data"}, "0=0 1=0 2=3")
        .Layer("Convolution", "conv", {"data"}, {"output"}, "0=1 1=3 4=1 6=27")
        .Floats(std::vector<float>(27, 1.f));
    auto session = inftest::Prepare(conv);
    ASSERT_TRUE(session);
    NetworkFiles huge;
    huge.Layer("Input", "in", {}, {"data"})
        .Layer("Interp", "up", {"data"}, {"output"}, "0=1 1=100000.0 2=100000.0");
    auto hugeSession = inftest::Prepare(huge);
    ASSERT_TRUE(hugeSession);

    struct Case
    {
        inference::Session* session;
        Tensor input;
        const char* message;
    };
    Tensor mismatched(4, 4, 3);
    mismatched.data.resize(5);
    const Case cases[] = {
        {session.get(), Tensor(), "empty"},
        {session.get(), mismatched, "does not match its size"},
        {session.get(), Tensor(6, 5, 2), "Input in: takes 3 x 0 x 0, not 2 x 5 x 6"},
        {hugeSession.get(), Tensor(300, 300, 3), "Interp up: a blob of 3 x 30000000 x 30000000 is too large"},
    };
    for (const Case& c : cases)
    {
        Tensor out(2, 2, 1);
        std::string error;
        EXPECT_FALSE(c.session->Run(c.input, out, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(out.Empty());
    }

    NetworkFiles channels;
    channels.Layer("Input", "in", {}, {"data"})
        .Layer("Convolution", "conv", {"data"}, {"output"}, "0=1 1=3 4=1 6=27")
        .Floats(std::vector<float>(27, 1.f));
    session = inftest::Prepare(channels);
    ASSERT_TRUE(session);
    Tensor out;
    std::string error;
    EXPECT_FALSE(session->Run(Tensor(5, 5, 4), out, &error));
    EXPECT_EQ(error, "Convolution conv: takes 3 channels, not 4");
}

} // namespace
