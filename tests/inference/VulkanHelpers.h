// The Vulkan back end for the inference tests: one per storage form of half
// floats, made once per test program; tests skip where no device exists.
// Results are held to the processor back end within the error half-float
// storage allows: every stored value (input, weights, each blob) is rounded
// to 11 significant bits, a relative error of at most 2^-11.
#pragma once

#include "inference/Backend.h"
#include "inference/Tensor.h"

#include <memory>
#include <string>

namespace inftest
{

class NetworkFiles;

constexpr double kHalfEpsilon = 1.0 / 2048;

enum class Storage
{
    Fp16, // 16-bit values in buffers where the device has them
    Packed,
};

// Null (and why in reason) when the machine has no Vulkan device.
inference::Backend* VulkanBackend(Storage storage, std::string* reason = nullptr);

// Prepares on the default Vulkan device; null (the test failed) on an error.
std::unique_ptr<inference::Session> PrepareOn(inference::Backend& backend, const inference::Network& network);
std::unique_ptr<inference::Session> PrepareOn(inference::Backend& backend, const NetworkFiles& files);

// Largest of |a - b| / (floor + |b|) over all values; infinity for shapes
// that differ.
double MaxRelative(const inference::Tensor& a, const inference::Tensor& b, double floor);

} // namespace inftest

// Skips the calling test where the machine has no Vulkan device.
#define INFTEST_VULKAN_OR_SKIP(storage, backend)                                                             \
    std::string vulkanReason_;                                                                               \
    inference::Backend* backend = inftest::VulkanBackend(storage, &vulkanReason_);                           \
    if (!backend)                                                                                            \
    GTEST_SKIP() << vulkanReason_
