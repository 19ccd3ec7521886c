// The OpenCL devices of the machine: found once per process (surviving a
// driver that faults in the first query), filtered by the use switches and
// the name blacklist of the settings, and contexts with a command queue for
// one device.
//
// OpenCL failures are no exceptions: every handle keeps its last error code
// and a status text that callers copy into settings or messages. Every
// OpenCL call of the system is made holding ThreadSafeOpenCLHandleLock, so
// the calls of all threads are serialised.
#pragma once

#include "wxfuncs/OpenCLFunctions.h"

#include "tessary/IxaThreadLock.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

// The name of an OpenCL error code ("CL_OUT_OF_RESOURCES");
// "unknown opencl error" for a code the standard does not name.
wxString OpenCLErrorName(int code);

// Held around every OpenCL call.
IxaThreadLock& ThreadSafeOpenCLHandleLock();

class ThreadSafeOpenCLHandle
{
public:
    virtual ~ThreadSafeOpenCLHandle() = default;

    int GetLastError() const { return m_lastError; }
    const wxString& GetStatusText() const { return m_status; }
    void SetStatus(int error, const wxString& text)
    {
        m_lastError = error;
        m_status = text;
    }

private:
    int m_lastError = 0;
    wxString m_status;
};

// Finds the platforms and devices into the process-wide tables, unless a
// platform is recorded already, and copies the outcome (error code and
// status text) into handle when one is given. The first platform query runs
// under a guard that turns a fault of the driver into the status
// "OpenCL crashed on clGetPlatformIDs". Returns the device count over all
// platforms.
int EnumerateOpenCL(ThreadSafeOpenCLHandle* handle = nullptr);
// Empties the tables: the next request enumerates again.
void DiscardOpenCLEnumeration();

// The tables (each enumerating first). Device d of platform p.
int GetOpenCLPlatformCount();
int GetOpenCLDeviceCount(); // over all platforms
int GetOpenCLPlatformDeviceCount(int platform);
wxString GetOpenCLPlatformName(int platform);
wxString GetOpenCLDeviceName(int platform, int device);
uint64_t GetOpenCLDeviceType(int platform, int device);
cl_platform_id GetOpenCLPlatformId(int platform);
cl_device_id GetOpenCLDeviceId(int platform, int device);

// A device context and its command queue.
class OpenCLContext : public ThreadSafeOpenCLHandle
{
public:
    OpenCLContext() = default;
    // Releases queue and context.
    ~OpenCLContext() override;
    OpenCLContext(const OpenCLContext&) = delete;
    OpenCLContext& operator=(const OpenCLContext&) = delete;

    // Creates the context and queue of device d of platform p; false (with
    // the reason as status text) when there is no such device or OpenCL
    // refuses. Returns IsValid().
    bool Init(int platform, int device);
    bool IsValid() const { return m_valid; }
    int GetPlatformIndex() const { return m_platform; }
    int GetDeviceIndex() const { return m_device; }
    cl_context GetContext() const { return m_context; }
    cl_command_queue GetQueue() const { return m_queue; }
    cl_device_id GetDevice() const { return m_deviceId; }

    // Device limits; 0 (and the error name as status text) on an OpenCL error.
    // The largest work-item count along dimension (0 beyond the device's dimensions).
    uint64_t GetMaxWorkItemSize(int dimension);
    // The smaller of the device's and the kernel's largest work group.
    uint64_t GetKernelWorkGroupSize(cl_kernel kernel);
    uint64_t GetGlobalMemSize();
    uint64_t GetLocalMemSize();

    // Held while contexts are made and while the tables are filled.
    static IxaThreadLock& InitLock();

private:
    bool CreateContextAndQueue();
    template <typename T> bool QueryDevice(cl_device_info what, T& value);

    cl_context m_context = nullptr;
    cl_command_queue m_queue = nullptr;
    cl_device_id m_deviceId = nullptr;
    bool m_valid = false;
    int m_platform = -1;
    int m_device = -1;
};

class OpenCLManager;

struct OpenCLDeviceInfo
{
    int deviceIndex = -1;
    int platformIndex = -1;
    // platform name-device name-platform index-device index
    wxString deviceKey;
    ThreadSafeOpenCLHandle* handle = nullptr; // the manager's enumeration handle
};

class OpenCLManager
{
public:
    // Reads the switch "OpenCL/use" and the blacklist, and enumerates when
    // OpenCL is switched on. CPU-type devices are left out unless allowed.
    explicit OpenCLManager(bool allowCpuDevices);
    ~OpenCLManager();
    OpenCLManager(const OpenCLManager&) = delete;
    OpenCLManager& operator=(const OpenCLManager&) = delete;

    // Enumerates, writes "OpenCL/Status" and builds the device list; nothing
    // while a handle exists.
    void Init();
    // Switches OpenCL on (Init) or off (no handle, no devices) and stores it.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    bool IsAvailable() const { return m_available; }
    // Null while OpenCL is off or unavailable.
    ThreadSafeOpenCLHandle* GetHandle() const { return m_handle.get(); }

    wxString GetDeviceName(int platform, int device) const;
    // "OpenCL/use_<device key>", default on.
    bool IsDeviceEnabled(const OpenCLDeviceInfo& device) const;
    void SetDeviceEnabled(const OpenCLDeviceInfo& device, bool enabled);
    const std::vector<std::unique_ptr<OpenCLDeviceInfo>>& GetDevices() const { return m_devices; }
    const wxString& GetBlacklist() const { return m_blacklist; }

    // Refills the device list from the tables; returns its count.
    int BuildDeviceList();

private:
    wxString m_blacklist;
    IxaThreadLock m_managerLock{"OpenCLManager::m_managerLock"};
    std::unique_ptr<ThreadSafeOpenCLHandle> m_handle;
    bool m_enabled = false;
    bool m_allowCpuDevices;
    bool m_available = false;
    std::vector<std::unique_ptr<OpenCLDeviceInfo>> m_devices;
};

// True when the platform or the device name contains a piece of the
// comma-separated blacklist, ignoring case and the spaces around pieces. An
// empty blacklist excludes nothing; an empty piece (",,") excludes every device.
bool IsOpenCLDeviceBlacklisted(const wxString& blacklist, const wxString& platformName,
                               const wxString& deviceName);

// The blacklist in force when the settings hold none: "HD Graphics" on
// macOS 10.13 and later, whose drivers fail on it, empty elsewhere.
wxString DefaultOpenCLBlacklist();

// A new context for the device (the caller owns it); check IsValid().
OpenCLContext* NewOpenCLContext(OpenCLManager* manager, const OpenCLDeviceInfo& device);

// The manager the image application created at start-up; null until then and
// in programs without one.
OpenCLManager* GetAppOpenCLManager();
void SetAppOpenCLManager(OpenCLManager* manager);
