// The back end on the machine's Vulkan devices: the networks run in compute
// shaders with blobs and weights stored as half floats and arithmetic in
// 32-bit floats. The Vulkan loader is opened at run time, so a machine
// without Vulkan only lacks this back end.
#pragma once

#include "inference/Backend.h"

#include <memory>
#include <string>

namespace inference
{

struct VulkanBackendOptions
{
    // Halves packed two to a 32-bit word even where the device stores
    // 16-bit values (the form devices without 16-bit storage get).
    bool packedHalves = false;
};

// Null with the reason when there is no loader, no driver or no device
// that can run the shaders ("no Vulkan device ..."). The devices come in the
// driver's order; the default one is the first discrete GPU, else the first
// integrated one, else the first other device.
std::unique_ptr<Backend> CreateVulkanBackend(const VulkanBackendOptions& options = {},
                                             std::string* error = nullptr);

} // namespace inference
