/*
 * Gives the Vulkan tests shared backends, sessions prepared on the default device and a relative
 * comparison of results. A backend is created at most once per storage kind and reused by later
 * callers.
 */
#include "VulkanHelpers.h"

#include "NetworkFiles.h"

#include "inference/VulkanBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace inftest
{

// The static array keeps ownership, so callers must not delete the result. A failed creation is
// remembered too: later calls return null with the same reason and do not try again.
inference::Backend* VulkanBackend(Storage storage, std::string* reason)
{
    static std::mutex lock;
    static std::unique_ptr<inference::Backend> backends[2];
    static std::string reasons[2];
    static bool made[2] = {false, false};
    const size_t i = storage == Storage::Fp16 ? 0 : 1;
    std::lock_guard<std::mutex> guard(lock);
    if (!made[i])
    {
        inference::VulkanBackendOptions options;
        options.packedHalves = storage == Storage::Packed;
        backends[i] = inference::CreateVulkanBackend(options, &reasons[i]);
        made[i] = true;
    }
    if (!backends[i] && reason)
        *reason = reasons[i];
    return backends[i].get();
}

std::unique_ptr<inference::Session> PrepareOn(inference::Backend& backend, const inference::Network& network)
{
    std::string error;
    auto session = backend.Prepare(network, backend.GetDefaultDevice(), {}, &error);
    if (!session)
        ADD_FAILURE() << "not prepared: " << error;
    return session;
}

// The network is local and gone when the session is returned, so the session must not depend on it
// afterwards.
std::unique_ptr<inference::Session> PrepareOn(inference::Backend& backend, const NetworkFiles& files)
{
    inference::Network network;
    return Load(network, files.Param(), files.Bin()) ? PrepareOn(backend, network) : nullptr;
}

// b is the reference, and floor keeps values near zero from dominating: 11 against 10 with floor 1
// gives 1 / 11. Differing sizes give infinity, which exceeds any finite limit.
double MaxRelative(const inference::Tensor& a, const inference::Tensor& b, double floor)
{
    if (a.w != b.w || a.h != b.h || a.c != b.c)
        return std::numeric_limits<double>::infinity();
    double worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::fabs(double(a.data[i]) - double(b.data[i])) /
                                    (floor + std::fabs(double(b.data[i]))));
    return worst;
}

} // namespace inftest
