// The two Real-ESRGAN networks on small inputs against golden outputs of an
// independent float reference (tools/inference/realesrgan_torch.py rebuilds
// each network in PyTorch from the same files and runs it in double).
#include "NetworkFiles.h"
#include "support/TestPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using inference::Tensor;

// Reads three 32-bit sizes, in the order the Tensor constructor takes them, then the floats, and
// moves pos past them so that calls can follow each other. pos must not exceed the size of bytes,
// or the unsigned subtraction wraps. On false, pos and t may already have changed.
bool ReadTensor(const std::vector<uint8_t>& bytes, size_t& pos, Tensor& t)
{
    int32_t size[3];
    if (bytes.size() - pos < sizeof size)
        return false;
    std::memcpy(size, bytes.data() + pos, sizeof size);
    pos += sizeof size;
    t = Tensor(size[0], size[1], size[2]);
    const size_t floats = t.data.size() * sizeof(float);
    if (bytes.size() - pos < floats)
        return false;
    std::memcpy(t.data.data(), bytes.data() + pos, floats);
    pos += floats;
    return true;
}

struct Golden
{
    Tensor input, output;
};

// A golden is 8 bytes of magic, the input tensor, the output tensor and nothing more. The order of
// the terms matters: the size check guards memcmp, and reading the input moves pos to the output.
// An unreadable file arrives as empty bytes and gives false.
bool ReadGolden(const std::string& path, Golden& golden)
{
    const auto bytes = inftest::ReadBytes(path);
    size_t pos = 8;
    return bytes.size() > pos && std::memcmp(bytes.data(), "AMGOLD01", 8) == 0 &&
           ReadTensor(bytes, pos, golden.input) && ReadTensor(bytes, pos, golden.output) &&
           pos == bytes.size();
}

struct Case
{
    const char* model;
    int size;
};

class RealNetworks : public ::testing::TestWithParam<Case>
{
};

TEST_P(RealNetworks, MatchTheFloatReference)
{
    const Case& c = GetParam();
    const std::string folder = amtest::RealEsrganModelFolder();
    if (folder.empty())
        GTEST_SKIP() << "the networks cannot be fetched";
    Golden golden;
    ASSERT_TRUE(
        ReadGolden("goldens/" + std::string(c.model) + "-" + std::to_string(c.size) + ".golden", golden));
    const auto param = inftest::ReadBytes(folder + "/" + c.model + ".param");
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, std::string(param.begin(), param.end()),
                              inftest::ReadBytes(folder + "/" + c.model + ".bin")));
    auto session = inftest::Prepare(network);
    // A null session has to end the test here, because the next line dereferences it.
    ASSERT_TRUE(session);
    const Tensor out = inftest::Run(*session, golden.input);
    ASSERT_EQ(out.w, 4 * c.size);
    ASSERT_EQ(out.c, 3);
    double worst = 0;
    // The error is absolute up to a reference magnitude of 1 and relative beyond it: with the
    // limit 1e-4, a reference of 0.5 allows 0.0001 and one of 4 allows 0.0004.
    for (size_t i = 0; i < out.data.size(); ++i)
        worst = std::max(worst, std::fabs(double(out.data[i]) - golden.output.data[i]) /
                                    std::max(1.0, std::fabs(double(golden.output.data[i]))));
    RecordProperty("max_relative_error", std::to_string(worst));
    EXPECT_LE(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Inference, RealNetworks,
                         ::testing::Values(Case{"realesrgan-x4fast", 16}, Case{"realesrgan-x4fast", 24},
                                           Case{"realesrgan-x4plus", 16}, Case{"realesrgan-x4plus", 24}),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                             // Drops the 11 characters of "realesrgan-", since a test name may not
                             // contain a dash; the first case becomes x4fast_16.
                             std::string name = std::string(info.param.model).substr(11) + "_" +
                                                std::to_string(info.param.size);
                             return name;
                         });

} // namespace
