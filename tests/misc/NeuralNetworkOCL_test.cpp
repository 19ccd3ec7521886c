// The network on OpenCL devices: results on pocl's processor device against
// the processor network, the batch-size rules, the launch shapes and the
// set-up and evaluation errors over a stand-in driver.
#include "misc/NeuralNetworkOCL.h"

#include "misc/BuiltInScalingNetwork.h"

#include "support/FakeOpenCL.h"
#include "support/SystemOpenCL.h"

#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

using amtest::FakeOpenCL;
using amtest::ScopedFakeOpenCL;

namespace
{

// Runs count random vectors through the device network and compares each
// output with the processor's forward pass of the same floats.
void ExpectSameAsProcessor(NeuralNetworkOCL& net, int count, double tolerance)
{
    // The allocation is set first because it is the ceiling for the batch size used. The count
    // must be one that both calls keep unrounded: with limits of 16 to 256 and a step of 16, 96
    // stays 96, while 100 would become 112 and end the helper at the assertion.
    net.SetAllocatedParallelism(count);
    net.SetParallelism(count);
    ASSERT_EQ(net.GetUsedParallelism(), count);
    // Input rows are padded and output rows are not. Vector v starts at v * stride in the input
    // buffer but at v * out in the results, so inputs must be copied row by row. With 49 inputs
    // and a stride of 64, vector 2 starts at float 128.
    const int in = net.GetInputCount(), out = net.GetOutputCount(), stride = net.GetInputStride();
    // Seeding with the count gives each batch size its own inputs and makes a failure repeatable.
    RandomGen random(count);
    std::vector<float> inputs(size_t(count) * in);
    for (float& v : inputs)
        v = float(random.NextDouble(0, 1));
    float* batch = net.GetInputBuffer();
    for (int v = 0; v < count; ++v)
        std::copy_n(&inputs[size_t(v) * in], in, batch + size_t(v) * stride);
    ASSERT_TRUE(net.RunBatch()) << net.GetErrorText();
    std::vector<float> results(net.GetOutputBuffer(), net.GetOutputBuffer() + size_t(count) * out);
    double worst = 0;
    for (int v = 0; v < count; ++v)
    {
        const double* expected = net.Forward(&inputs[size_t(v) * in]);
        for (int j = 0; j < out; ++j)
            worst = std::max(worst, std::fabs(expected[j] - results[size_t(v) * out + j]));
    }
    EXPECT_LT(worst, tolerance) << count << " vectors";
}

} // namespace

TEST(NeuralNetworkOCL, EqualsTheProcessorNetworkOnPocl)
{
    // The context is declared before the networks that receive its raw pointer, so it is destroyed
    // after them.
    std::unique_ptr<OpenCLContext> context = amtest::OpenSystemDevice();
    if (!context)
        GTEST_SKIP() << "no OpenCL device";
    // The three numbers are the largest batch, the smallest batch and the step that sizes are
    // rounded up to.
    NeuralNetworkOCL builtIn(256, 16, 16, context.get(), nullptr);
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &builtIn), nullptr);
    ASSERT_TRUE(builtIn.IsOk()) << builtIn.GetErrorText();
    EXPECT_EQ(builtIn.GetInputStride(), 64);
    // The sizes are the lower limit, one in between and the upper limit, all multiples of 16, so
    // none is rounded.
    for (int n : {16, 96, 256})
        ExpectSameAsProcessor(builtIn, n, 1e-5);

    // odd and even runs of equal layers, an input layer wider than the others
    // and more than one output
    NeuralNetworkOCL irregular(64, 16, 16, context.get(), nullptr);
    const int sizes[] = {10, 8, 8, 8, 5, 5, 17, 3};
    // A network made with Create gets an explicit Prepare before its device state is checked,
    // whereas the loaded one above is ready straight after loading.
    ASSERT_TRUE(irregular.Create(8, sizes, 7, 0.3, 0.1));
    irregular.Prepare();
    ASSERT_TRUE(irregular.IsOk()) << irregular.GetErrorText();
    EXPECT_EQ(irregular.GetInputStride(), 32);
    ExpectSameAsProcessor(irregular, 48, 1e-5);
}

TEST(NeuralNetworkOCL, BatchSizesFollowTheGranularity)
{
    ScopedFakeOpenCL fake;
    OpenCLContext context;
    ASSERT_TRUE(context.Init(0, 0));
    NeuralNetworkOCL net(512, 32, 16, &context, nullptr);
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &net), nullptr);
    ASSERT_TRUE(net.IsOk()) << net.GetErrorText();
    EXPECT_EQ(net.GetAllocatedParallelism(), 512);
    net.SetAllocatedParallelism(1000);
    EXPECT_EQ(net.GetAllocatedParallelism(), 512);
    net.SetAllocatedParallelism(20);
    EXPECT_EQ(net.GetAllocatedParallelism(), 32);
    // 100 is not a multiple of 16 and goes up to 7 * 16 = 112. It is not rounded to the nearest
    // multiple, which would be 96.
    net.SetAllocatedParallelism(100);
    EXPECT_EQ(net.GetAllocatedParallelism(), 112);
    // This brings the allocation back to 512, the value that the request for 5000 below is cut to.
    net.SetAllocatedParallelism(1000);
    net.SetParallelism(100);
    EXPECT_EQ(net.GetUsedParallelism(), 112);
    // Rounding alone would turn 3 into 16; the lower limit of 32 decides here.
    net.SetParallelism(3);
    EXPECT_EQ(net.GetUsedParallelism(), 32);
    net.SetParallelism(5000);
    EXPECT_EQ(net.GetUsedParallelism(), 512);

    // an allocation below the granularity
    NeuralNetworkOCL coarse(16, 16, 256, &context, nullptr);
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &coarse), nullptr);
    // Rounding 5 up to the step of 256 would exceed the 16 vectors allocated, so the upper limit
    // has the last word.
    coarse.SetParallelism(5);
    EXPECT_EQ(coarse.GetUsedParallelism(), 16);
}

TEST(NeuralNetworkOCL, WorkGroupsHoldWholeVectors)
{
    ScopedFakeOpenCL fake;
    OpenCLContext context;
    ASSERT_TRUE(context.Init(0, 0));
    NeuralNetworkOCL net(96, 16, 16, &context, nullptr);
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &net), nullptr);
    ASSERT_TRUE(net.IsOk());
    EXPECT_EQ(net.GetWorkGroupSize(), 128);
    // Launches recorded so far are dropped, so the list holds those of this batch alone.
    fake->launches.clear();
    ASSERT_TRUE(net.RunBatch()) << net.GetErrorText();
    // No batch size is set, so all 96 allocated vectors run. A padded row of 64 gives 6144 work
    // items in 48 groups of 128, and a row of 32 gives 3072 items in 24 groups. The group size has
    // to be a multiple of the row, or a vector would be split between groups. The last launch has
    // one item per vector.
    const std::vector<FakeOpenCL::Launch> expected = {
        {"CalcLayer", 64 * 96, 128},              // layer 1: two vectors per group
        {"CalcMultiLayerWithSize", 32 * 96, 128}, // layers 2 to 5 of 24, as 32: four vectors
        {"CalcLayer", 64 * 96, 128},              // layer 6
        {"CompactVectors", 96, 96},
    };
    // The count is asserted, not just expected, because the loop indexes the recorded launches by
    // the expected length.
    ASSERT_EQ(fake->launches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(fake->launches[i].kernel, expected[i].kernel) << i;
        EXPECT_EQ(fake->launches[i].global, expected[i].global) << i;
        EXPECT_EQ(fake->launches[i].local, expected[i].local) << i;
    }
}

TEST(NeuralNetworkOCL, DeviceSetUpFailuresAreReported)
{
    ScopedFakeOpenCL fake;
    const struct
    {
        const char* name;
        std::function<void(FakeOpenCL&)> setUp;
        const char* text;
    } cases[] = {
        {"work items", [](FakeOpenCL& f) { f.platforms[0].devices[0].maxWorkItem = 32; },
         "MaxLocalWorkGroupSize too small (32)"},
        {"local memory", [](FakeOpenCL& f) { f.platforms[0].devices[0].localMem = 200; },
         "LocalMemSize too small (200)"},
        {"global memory", [](FakeOpenCL& f) { f.platforms[0].devices[0].globalMem = 100000; },
         "GlobalMemSize too small (100000)"},
        {"kernel work group", [](FakeOpenCL& f) { f.platforms[0].devices[0].kernelWorkGroup = 48; },
         "MaxLocalWorkGroupSize too small for one of the kernels. (48)"},
        {"build",
         [](FakeOpenCL& f)
         {
             // The failing call and the build status are set separately, and the expected text
             // contains both.
             f.errors["clBuildProgram"] = CL_BUILD_PROGRAM_FAILURE;
             f.buildStatus = CL_BUILD_ERROR;
         },
         " buildstatus:CL_BUILD_ERROR Error compiling OpenCL program. CL_BUILD_PROGRAM_FAILURE"},
        {"buffers", [](FakeOpenCL& f) { f.errors["clCreateBuffer"] = CL_MEM_OBJECT_ALLOCATION_FAILURE; },
         " CL_MEM_OBJECT_ALLOCATION_FAILURE"},
        {"upload", [](FakeOpenCL& f) { f.errors["clEnqueueWriteBuffer"] = CL_OUT_OF_RESOURCES; },
         " CL_OUT_OF_RESOURCES"},
    };
    for (const auto& c : cases)
    {
        // Without the reset, the faults and device limits of the preceding case would still apply.
        FakeOpenCL::Get().Reset();
        c.setUp(FakeOpenCL::Get());
        OpenCLContext context;
        // The context itself comes up in all of these cases; the failure belongs to the network's
        // own set-up.
        ASSERT_TRUE(context.Init(0, 0));
        NeuralNetworkOCL net(256, 16, 16, &context, nullptr);
        // the processor network stands even when the device failed
        ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &net), nullptr)
            << c.name;
        EXPECT_FALSE(net.IsOk()) << c.name;
        EXPECT_TRUE(net.GetErrorText().Contains(c.text)) << c.name << ": " << net.GetErrorText();
        // One vector is also what the plain processor network reports, so callers see a network
        // without batch evaluation.
        EXPECT_EQ(net.GetAllocatedParallelism(), 1) << c.name;
        EXPECT_FALSE(net.RunBatch()) << c.name;
        EXPECT_NE(net.Forward(std::vector<double>(49, 0.5).data()), nullptr) << c.name;
    }

    // Assigning the whole map also removes the upload error left by the last case.
    FakeOpenCL::Get().errors = {{"clCreateContext", CL_OUT_OF_HOST_MEMORY}};
    OpenCLContext invalid;
    EXPECT_FALSE(invalid.Init(0, 0));
    // The network gets a context whose initialisation failed. It still loads, and its error text
    // is that of the context.
    NeuralNetworkOCL net(256, 16, 16, &invalid, nullptr);
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &net), nullptr);
    EXPECT_EQ(net.GetErrorText(), " clCreateContext failed:CL_OUT_OF_HOST_MEMORY");
}

TEST(NeuralNetworkOCL, AFailingBatchSaysSo)
{
    ScopedFakeOpenCL fake;
    OpenCLContext context;
    ASSERT_TRUE(context.Init(0, 0));
    NeuralNetworkOCL net(64, 16, 16, &context, nullptr);
    ASSERT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, &net), nullptr);
    // One good batch first shows that the later failure comes from the launch error and not from
    // the set-up.
    ASSERT_TRUE(net.RunBatch());
    fake->errors["clEnqueueNDRangeKernel"] = CL_OUT_OF_RESOURCES;
    EXPECT_FALSE(net.RunBatch());
    EXPECT_TRUE(net.GetErrorText().EndsWith(" CL_OUT_OF_RESOURCES"));
    // the device stays usable for the next batch
    fake->errors.clear();
    EXPECT_TRUE(net.RunBatch());
}
