// The OpenCL neural service: many clients on small rings all get every job
// answered with the network's output, a batch the device fails is computed
// on the processor, and the service kind of the adaptive scaling on pocl
// gives the processor kind's image.
#include "interpolation/NeuralEnlargeService.h"
#include "interpolation/NeuralNetworkOCLService.h"

#include "FilterRun.h"
#include "OCLTestPool.h"
#include "TestManager.h"

#include "gfxlib/GfxScalerFilter.h"
#include "misc/BuiltInScalingNetwork.h"
#include "support/ConfigSandbox.h"
#include "support/FakeOpenCL.h"
#include "support/SystemOpenCL.h"
#include "tessary/IxaThread.h"
#include "tessary/RandomGen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{

// count jobs of random patches through one client; the worst difference
// from the processor forward pass.
class Client : public IxaThread
{
public:
    Client(NeuralNetworkOCLService& service, int count, int seed)
        : IxaThread("client"), m_service(service), m_count(count), m_seed(seed)
    {
    }
    double worst = -1;
    std::atomic<bool> answered{false};

protected:
    void Run() override
    {
        const int client = m_service.AcquireClient();
        if (client < 0)
            return;
        RandomGen random(m_seed);
        std::vector<float> inputs(size_t(m_count) * 49), results(size_t(m_count), -1.0f);
        for (float& v : inputs)
            v = float(random.NextDouble(0, 1));
        m_service.Evaluate(client, inputs.data(), m_count, results.data());
        m_service.ReleaseClient(client);
        NeuralNetwork* reference = LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize);
        worst = 0;
        for (int i = 0; i < m_count; ++i)
            worst = std::max(worst,
                             std::fabs(reference->Forward(&inputs[size_t(i) * 49])[0] - results[size_t(i)]));
        delete reference;
        answered = true;
    }

private:
    NeuralNetworkOCLService& m_service;
    int m_count, m_seed;
};

// Runs clients concurrently, each with its own count; every one must end.
void RunClients(NeuralNetworkOCLService& service, const std::vector<int>& counts, double tolerance)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < counts.size(); ++i)
        clients.push_back(std::make_unique<Client>(service, counts[i], int(i) + 1));
    for (auto& c : clients)
        ASSERT_EQ(c->Start(), IxaThread::kNoError);
    for (size_t i = 0; i < clients.size(); ++i)
    {
        ASSERT_TRUE(clients[i]->WaitForEnd(120000)) << "client " << i << " hangs";
        EXPECT_TRUE(clients[i]->answered.load()) << "client " << i;
        EXPECT_LE(clients[i]->worst, tolerance) << "client " << i;
    }
}

std::unique_ptr<NeuralNetworkOCL> LoadDeviceNetwork(OpenCLContext& context, int optimal, int minimal,
                                                    int granularity)
{
    auto network = std::make_unique<NeuralNetworkOCL>(optimal, minimal, granularity, &context, nullptr);
    EXPECT_NE(LoadNeuralNetwork(BuiltInScalingNetwork, BuiltInScalingNetworkSize, network.get()), nullptr);
    EXPECT_TRUE(network->IsOk()) << network->GetErrorText();
    return network;
}

} // namespace

// One network of a small batch and more clients than the batch has room
// for: rings sized only by the batch sizes would leave every client waiting
// for a batch that can never fill.
TEST(NeuralNetworkOCLService, ManyClientsOnSmallRingsAreAllAnswered)
{
    std::unique_ptr<OpenCLContext> context = amtest::OpenSystemDevice();
    if (!context)
        GTEST_SKIP() << "no OpenCL device";
    auto network = LoadDeviceNetwork(*context, 16, 16, OCLNetworkPool::kGranularity);
    NeuralNetworkOCLService service(15, {network.get()});
    service.SetParallelism(4 * 1000);
    EXPECT_EQ(service.GetRunningWorkers(), 1);
    std::vector<int> counts(15, 1000);
    counts[3] = 1;
    counts[7] = 257;
    RunClients(service, counts, 2e-5);
    EXPECT_EQ(service.GetProcessed(), 1000 * 13 + 1 + 257);
    EXPECT_EQ(service.GetRecomputed(), 0);
}

TEST(NeuralNetworkOCLService, AFailedBatchIsComputedOnTheProcessor)
{
    amtest::ScopedFakeOpenCL fake;
    OpenCLContext context;
    ASSERT_TRUE(context.Init(0, 0));
    auto first = LoadDeviceNetwork(context, 64, 16, 16);
    auto second = LoadDeviceNetwork(context, 32, 16, 16);
    fake->errors["clEnqueueNDRangeKernel"] = CL_OUT_OF_RESOURCES;
    NeuralNetworkOCLService service(4, {first.get(), second.get()});
    service.SetParallelism(64);
    EXPECT_EQ(service.GetRunningWorkers(), 2);
    // the processor's own results, exactly
    RunClients(service, {300, 17, 64, 1}, 1e-7);
    EXPECT_EQ(service.GetRecomputed(), 300 + 17 + 64 + 1);
}

// The service kind on pocl against the processor kind, on many threads.
TEST(NeuralEnlargeService, GivesTheProcessorImageOnPocl)
{
    amtest::ConfigSandbox sandbox;
    if (!amtest::OpenSystemDevice())
        GTEST_SKIP() << "no OpenCL device";
    OpenCLManager manager(true);
    ASSERT_FALSE(manager.GetDevices().empty());
    ocltest::Store(manager.GetDevices()[0]->deviceKey, {2, 16, 16, 2 * 65536, 0});
    CreateOCLNetworkPool(&manager, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
    ASSERT_EQ(GetOCLNetworkPool()->GetNetworkCount(), 1u);

    auto source = gfxtest::MakeImage(
        40, 31, PixelFormat(PF_RGB48),
        [](int x, int y, int k) { return int(30000 + 20000 * std::sin(0.4 * x + k) * std::cos(0.3 * y)); });
    const int dw = 160, dh = 62;
    auto run = [&](GfxFilterFactory factory, const char* descriptor, int threads)
    {
        IxaImageAccessor in(source.get(), 0);
        std::unique_ptr<IxaImage> out(IxaImage::New(dw, dh, PixelFormat(PF_RGB48)));
        IxaImageAccessor dest(out.get(), 1);
        gfxtest::TestManager manager(factory, descriptor, &in);
        SetScalerParams(manager.GetHost()->GetParams(), 0, 0, dw, dh, 0, 0, 40, 31);
        manager.SetThreadCount(threads);
        EXPECT_TRUE(manager.Run(&dest, IntRect(0, 0, dw, dh))) << manager.GetRunError().c_str();
        return out;
    };
    auto processor = run(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor, 1);
    auto service = run(&CreateNeuralEnlargeService, kNeuralEnlargeServiceDescriptor, 15);
    EXPECT_EQ(NeuralEnlargeService::GetSharedService(), nullptr); // the last part deleted it
    int worst = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(gfxtest::Sample(*processor, x, y, k) -
                                                 gfxtest::Sample(*service, x, y, k)));
    EXPECT_LE(worst, 2);
    DestroyOCLNetworkPool();
}
