// Which device runs the Real-ESRGAN networks, and with which tile size.
//
// The probe looks at the devices of the inference layer's Vulkan back end
// (the system's loader opened at run time: a machine without it simply has
// none) and at the processor back end. A real GPU is preferred; a Vulkan
// device that is itself a processor (Mesa's lavapipe) loses to the processor
// back end, which is faster. The tile size follows the chosen device's
// memory budget.
//
// A Vulkan device that fails (it cannot be opened, runs out of memory, is
// lost) leaves every later run of the process to the processor back end.
//
// The environment forces a choice, for tests and for users whose driver
// misbehaves: AMPLIORA_AI_DEVICE = "auto" (default), "none" (no device: the AI
// method is unavailable), "cpu" or "vulkan"; AMPLIORA_AI_TILE_SIZE = a tile size
// of at least 32 used instead of the budget's (with a device).
#pragma once

#include "inference/Backend.h"

#include <memory>
#include <string>
#include <vector>

enum class EsrganBackendKind
{
    None,
    Cpu,
    Vulkan,
};

struct EsrganDeviceSettings
{
    enum class Force
    {
        Auto,
        None,
        Cpu,
        Vulkan,
    };
    Force force = Force::Auto;
    int tileSize = 0; // 0: from the memory budget
    // Why a setting was not understood (it then counts as not given).
    std::string problem;
};

struct EsrganDeviceChoice
{
    EsrganBackendKind backend = EsrganBackendKind::None;
    inference::DeviceInfo device; // the chosen device, of that back end
    int tileSize = 0;             // 0 with no device
    std::string note;             // why this device, or why none
};

// The settings from the two environment variables.
EsrganDeviceSettings ReadEsrganDeviceSettings();

// The tile size for a memory budget: above 1900 MB 200, above 550 MB 100,
// above 190 MB 64, otherwise 32.
int EsrganTileSizeForBudget(int heapBudgetMB);

// The Vulkan devices that can run the networks, in the loader's order, with
// the memory budget of their first device-local heap; empty (and a reason in
// problem, when given) without a loader, a driver or such a device.
std::vector<inference::DeviceInfo> ListVulkanDevices(std::string* problem = nullptr);

// The choice among the listed devices under the settings; no probing.
EsrganDeviceChoice ChooseEsrganDevice(const EsrganDeviceSettings& settings,
                                      const std::vector<inference::DeviceInfo>& vulkanDevices,
                                      const inference::DeviceInfo& processor);

// Lists the devices of this machine and chooses.
EsrganDeviceChoice ProbeEsrganDevice(const EsrganDeviceSettings& settings);

// The choice for the environment's settings, probed on the first call and
// kept for the life of the process.
const EsrganDeviceChoice& GetEsrganDevice();

// The tile size of that choice: 0 when no usable device exists, else the
// budget's tile size (32, 64, 100 or 200) or the forced one.
int GetEsrganGpuTileSize();

// The back end that runs a choice's networks; null for no device. A Vulkan
// choice gets the processor back end once a Vulkan device failed in this
// process (or when the Vulkan back end cannot be made now); made, when given,
// says which one it is.
std::unique_ptr<inference::Backend> CreateEsrganBackend(const EsrganDeviceChoice& choice,
                                                        EsrganBackendKind* made = nullptr);

// Leaves the runs after this one to the processor back end: the Vulkan device
// failed for the reason given.
void ReportEsrganVulkanFailure(const std::string& reason);
// The reason of the first such report; empty while the Vulkan device serves.
std::string GetEsrganVulkanFailure();
