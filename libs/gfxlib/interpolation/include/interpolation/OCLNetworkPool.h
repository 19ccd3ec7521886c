// The process-wide pool of scaling networks on OpenCL devices: one network
// per device the user left switched on whose stored benchmark result says
// it is faster than the processor, and the stored benchmark result of every
// device of the OpenCL manager.
//
// Results live in the maker's shared settings under
// "OpenCL/Benchmarks64/<key>/8/<value>". Values read back are accepted only
// in the range the benchmark produces; anything else counts as undecided,
// so the device is benchmarked again.
//
// The pool has no lock: it is made, changed and deleted on the main thread
// (or on the benchmark thread while the main thread waits), and networks
// are replaced only while no neural service uses them.
#pragma once

#include "misc/NeuralNetworkOCL.h"
#include "wxfuncs/OpenCLManager.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BenchmarkLog;

class OCLBenchmarkConfig
{
public:
    enum Support : int
    {
        kUndecided = -1,
        kFailed = 0,
        kNotFaster = 1,
        kUsable = 2,
    };
    // The batch sizes the benchmark tries, and where its minimal can end.
    static constexpr int kSmallestBatch = 16;
    static constexpr int kLargestBatch = 32768;
    static constexpr int kLargestMinimal = 2 * kLargestBatch;

    // Loads the stored result of the device with this key.
    explicit OCLBenchmarkConfig(const wxString& deviceKey);

    void Load();
    // Writes the seven values when the result is marked changed; false when
    // they could not be stored.
    bool Save();
    // Undecided, nothing measured, flags cleared; not marked changed.
    void Reset();
    bool IsDecided() const;

    void SetSupport(int code);
    void SetOptimalParallelism(int n);
    void SetMinimalParallelism(int n);
    void SetSpeedRatio(float ratio);
    void SetStatus(const wxString& status);
    void SetDriverError(bool error);
    void SetRefusedByUser(bool refused);

    const wxString& GetKey() const { return m_key; }
    const wxString& GetStatus() const { return m_status; }
    float GetSpeedRatio() const { return m_speedRatio; }
    int GetSupport() const { return m_support; }
    int GetOptimalParallelism() const { return m_optimal; }
    int GetMinimalParallelism() const { return m_minimal; }
    bool HasDriverError() const { return m_driverError; }
    bool IsRefusedByUser() const { return m_refused; }
    bool IsChanged() const { return m_changed; }
    // The settings path of one stored value.
    wxString SettingPath(const char* name) const;

private:
    wxString m_key;
    wxString m_status;
    float m_speedRatio = 0;
    int m_support = kUndecided;
    int m_optimal = 0;
    int m_minimal = 0;
    bool m_driverError = false;
    bool m_refused = false;
    bool m_changed = false;
};

// The settings key of a device key: every character other than an ASCII
// letter or digit becomes "_".
wxString OCLBenchmarkKey(const wxString& deviceKey);

struct SupportedDeviceInfo
{
    OCLBenchmarkConfig* result = nullptr;
    OpenCLDeviceInfo* device = nullptr;
    // Why the device's network could not be set up (then it has none).
    wxString error;
};

// Microseconds per input vector of a network; the benchmark's measurement.
using NetworkTimer = std::function<double(NeuralNetwork& network)>;

class OCLNetworkPool
{
public:
    // The batch step of the pool's networks.
    static constexpr int kGranularity = 256;

    // Loads the results and, when every one is decided, makes the networks.
    // blob is the serialised network all networks are loaded from.
    OCLNetworkPool(OpenCLManager* manager, const void* blob, uint64_t blobSize);
    ~OCLNetworkPool();
    OCLNetworkPool(const OCLNetworkPool&) = delete;
    OCLNetworkPool& operator=(const OCLNetworkPool&) = delete;

    // One result per device of the manager, and the usable ones.
    void LoadBenchmarkConfigs();
    bool NeedsBenchmark() const;
    // Makes one network per switched-on usable device, unless the networks
    // there are already those. A network whose device set-up fails is left
    // out, its error kept in the device's supported entry.
    void CreateNetworks();
    void SetOpenCLEnabled(bool enabled);
    // Every device needs a benchmark again (the stored results stay until
    // a benchmark stores new ones).
    void ResetBenchmarks();
    // The user said no: every result counts as decided for this run of the
    // program. Returns the result count.
    int MarkAllRefused();
    // Benchmarks every device that needs it on the calling thread and
    // rebuilds the networks. timer measures a network (TimeNetwork with the
    // benchmark's budget when empty).
    void RunBenchmarks(BenchmarkLog& log, const NetworkTimer& timer = {});

    const std::vector<NeuralNetworkOCL*>& GetNetworks() const { return m_networkList; }
    uint64_t GetNetworkCount() const { return m_networkList.size(); }
    OpenCLManager* GetManager() const { return m_manager; }
    const std::vector<SupportedDeviceInfo>& GetSupportedDevices() const { return m_supported; }
    const std::vector<std::unique_ptr<OCLBenchmarkConfig>>& GetBenchmarkResults() const { return m_results; }
    const void* GetNetworkBlob() const { return m_blob; }
    uint64_t GetNetworkBlobSize() const { return m_blobSize; }
    const wxString& GetStatusText() const { return m_status; }

private:
    struct DeviceNetwork
    {
        std::unique_ptr<OpenCLContext> context;
        std::unique_ptr<NeuralNetworkOCL> network;
    };

    void DeleteNetworks();
    // The supported entries whose device is switched on.
    std::vector<SupportedDeviceInfo*> EnabledSupported();

    // networks before contexts: a network is released before its context
    std::vector<DeviceNetwork> m_networks;
    std::vector<NeuralNetworkOCL*> m_networkList;
    // the devices the networks were made for, those that failed included
    std::vector<const OpenCLDeviceInfo*> m_builtFor;
    std::vector<std::unique_ptr<OCLBenchmarkConfig>> m_results;
    const void* m_blob;
    uint64_t m_blobSize;
    OpenCLManager* m_manager;
    std::vector<SupportedDeviceInfo> m_supported;
    wxString m_status;
};

// Replaces the pool by a new one over manager and blob.
void CreateOCLNetworkPool(OpenCLManager* manager, const void* blob, uint64_t blobSize);
// The pool of the application's manager and the built-in network.
void InitOCLNetworkPool();
// The pool; null before the first CreateOCLNetworkPool and after DestroyOCLNetworkPool.
OCLNetworkPool* GetOCLNetworkPool();
void DestroyOCLNetworkPool();
