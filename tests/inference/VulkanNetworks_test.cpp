// The two Real-ESRGAN networks on the Vulkan back end against the processor
// back end on small inputs. Half-float blobs through 34 (x4fast) or 351
// (x4plus) convolutions stay within 1.5 and 3 levels of 255 at worst and a
// tenth and a quarter of a level on average (measured on lavapipe: x4fast
// 0.6 and 0.07, x4plus 1.6 and 0.1 levels).
#include "NetworkFiles.h"
#include "VulkanHelpers.h"
#include "support/TestPhotos.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using inference::Tensor;
using inftest::Storage;

struct Case
{
    const char* model;
    int size;
    Storage storage;
    double worstLevels, meanLevels; // bounds in levels of 255
};

class VulkanNetworks : public ::testing::TestWithParam<Case>
{
};

TEST_P(VulkanNetworks, MatchTheProcessor)
{
    const Case& c = GetParam();
    INFTEST_VULKAN_OR_SKIP(c.storage, backend);
    const std::string folder = amtest::RealEsrganModelFolder();
    if (folder.empty())
        GTEST_SKIP() << "the networks cannot be fetched";
    const auto param = inftest::ReadBytes(folder + "/" + c.model + ".param");
    inference::Network network;
    ASSERT_TRUE(inftest::Load(network, std::string(param.begin(), param.end()),
                              inftest::ReadBytes(folder + "/" + c.model + ".bin")));
    auto gpu = inftest::PrepareOn(*backend, network);
    auto cpu = inftest::Prepare(network);
    ASSERT_TRUE(gpu && cpu);
    const Tensor input = inftest::Pattern(c.size, c.size, 3);
    const Tensor expected = inftest::Run(*cpu, input);
    const Tensor got = inftest::Run(*gpu, input);
    ASSERT_EQ(got.w, 4 * c.size);
    ASSERT_EQ(got.c, 3);
    double worst = 0, sum = 0;
    for (size_t i = 0; i < got.data.size(); ++i)
    {
        const double d = std::fabs(double(got.data[i]) - expected.data[i]);
        worst = std::max(worst, d);
        sum += d;
    }
    RecordProperty("max_abs_error", std::to_string(worst));
    RecordProperty("mean_abs_error", std::to_string(sum / double(got.data.size())));
    EXPECT_LE(worst * 255, c.worstLevels);
    EXPECT_LE(sum / double(got.data.size()) * 255, c.meanLevels);
}

INSTANTIATE_TEST_SUITE_P(Inference, VulkanNetworks,
                         ::testing::Values(Case{"realesrgan-x4fast", 16, Storage::Fp16, 1.5, 0.1},
                                           Case{"realesrgan-x4fast", 24, Storage::Packed, 1.5, 0.1},
                                           Case{"realesrgan-x4plus", 16, Storage::Fp16, 3, 0.25}),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                             return std::string(info.param.model).substr(11) + "_" +
                                    std::to_string(info.param.size) +
                                    (info.param.storage == Storage::Fp16 ? "_Fp16" : "_Packed");
                         });

} // namespace
