// The seam between the tile processing and whatever runs the networks: a back
// end lists its devices and prepares a loaded network on one of them; the
// prepared session turns an input tensor into the network's output.
#pragma once

#include "inference/ImageTiles.h"
#include "inference/Network.h"
#include "inference/Tensor.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace inference
{

enum class DeviceType
{
    Discrete,
    Integrated,
    Virtual,
    Cpu,
};

struct DeviceInfo
{
    int index = 0;
    std::string name;
    DeviceType type = DeviceType::Cpu;
    int heapBudgetMB = 0;  // memory a run may take on the device
    int computeQueues = 1; // sessions that make sense side by side
};

// Which 3x3 convolution the processor back end runs; Auto takes the fastest
// one this processor supports.
enum class ConvEngine
{
    Auto,
    Generic,
    Avx2,
    Avx512,
};

struct SessionOptions
{
    int threads = 0; // 0: one per processor
    ConvEngine convEngine = ConvEngine::Auto;
};

struct RunStats
{
    size_t peakBlobBytes = 0; // largest total of blobs alive at once
    size_t heldBytes = 0;     // blob memory the session keeps for its next run
};

// A network prepared on one device. Run may be called from several threads
// at once; each call has its own blobs.
class Session
{
public:
    virtual ~Session() = default;
    // Feeds input to the blob "data" and gives the blob "output". On failure
    // output is left empty and error says why.
    virtual bool Run(const Tensor& input, Tensor& output, std::string* error = nullptr,
                     RunStats* stats = nullptr) = 0;
    virtual const DeviceInfo& GetDevice() const = 0;
    // The tile processing of 8-bit images on this session's device for a
    // network enlarging by scale, where the back end has one; else null (the
    // caller converts tiles itself and uses Run).
    virtual std::unique_ptr<ImageTileRunner> CreateImageTileRunner(int /*scale*/) { return nullptr; }
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual std::vector<DeviceInfo> GetDevices() const = 0;
    virtual int GetDefaultDevice() const { return 0; }
    // Null with error when the network is incomplete or the device unknown.
    // The session copies what it needs: the network may go afterwards.
    virtual std::unique_ptr<Session> Prepare(const Network& network, int device,
                                             const SessionOptions& options, std::string* error = nullptr) = 0;
};

// The back end on this machine's processors.
std::unique_ptr<Backend> CreateCpuBackend();

} // namespace inference
