// The process-wide tables of OpenCL platforms and devices, and the guard
// that survives a driver faulting in the first platform query.
#include "wxfuncs/OpenCLManager.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <vector>

namespace
{

constexpr size_t kNameBytes = 1024;

struct Tables
{
    std::vector<cl_platform_id> platforms;
    std::vector<wxString> platformNames;
    std::vector<uint32_t> deviceCounts;
    // device d of platform p at d * P + p
    std::vector<cl_device_id> devices;
    std::vector<wxString> deviceNames;
    std::vector<uint64_t> deviceTypes;
    int error = 0;
    wxString status;

    void Clear()
    {
        platforms.clear();
        platformNames.clear();
        deviceCounts.clear();
        devices.clear();
        deviceNames.clear();
        deviceTypes.clear();
    }
    size_t Index(int platform, int device) const
    {
        return size_t(device) * platforms.size() + size_t(platform);
    }
    bool Has(int platform, int device) const
    {
        return platform >= 0 && size_t(platform) < platforms.size() && device >= 0 &&
               uint32_t(device) < deviceCounts[size_t(platform)];
    }
};

Tables& State()
{
    static Tables tables;
    return tables;
}

// The crash guard: the thread it protects and where a fault of that thread
// jumps back to.
sigjmp_buf g_crashJump;
std::atomic<bool> g_crashed{false};
pthread_t g_guardedThread;
struct sigaction g_previousAction;

void OnCrash(int signal, siginfo_t* info, void* context)
{
    if (!pthread_equal(pthread_self(), g_guardedThread))
    {
        // another thread's fault is not ours to survive: hand it on
        sigaction(SIGSEGV, &g_previousAction, nullptr);
        if (g_previousAction.sa_flags & SA_SIGINFO)
        {
            if (g_previousAction.sa_sigaction)
                g_previousAction.sa_sigaction(signal, info, context);
        }
        else if (g_previousAction.sa_handler != SIG_DFL && g_previousAction.sa_handler != SIG_IGN)
            g_previousAction.sa_handler(signal);
        return;
    }
    g_crashed.store(true);
    siglongjmp(g_crashJump, 1);
}

// The platform count from the first query, made under the guard. False when
// the driver faulted.
bool GuardedPlatformCount(const OpenCLFunctions& cl, cl_int& error, cl_uint& count)
{
    struct sigaction action = {};
    action.sa_sigaction = &OnCrash;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    g_crashed.store(false);
    g_guardedThread = pthread_self();
    sigaction(SIGSEGV, &action, &g_previousAction);
    // Nothing of this frame is changed between the jump point and the call,
    // so the values are sound after a jump back.
    if (sigsetjmp(g_crashJump, 1) == 0)
        error = cl.GetPlatformIDs(0, nullptr, &count);
    sigaction(SIGSEGV, &g_previousAction, nullptr);
    return !g_crashed.load();
}

// A text property read with its returned size; empty on an error.
template <typename Query, typename Handle>
bool ReadName(Query query, Handle handle, cl_uint what, wxString& name)
{
    char bytes[kNameBytes];
    size_t size = 0;
    if (query(handle, what, sizeof(bytes) - 1, bytes, &size) != CL_SUCCESS)
        return false;
    if (size > sizeof(bytes) - 1)
        size = sizeof(bytes) - 1;
    // the returned size counts the terminating zero, when the driver wrote one
    while (size > 0 && bytes[size - 1] == '\0')
        --size;
    name = wxString::FromUTF8(bytes, size);
    if (name.empty() && size > 0)
        name = wxString::From8BitData(bytes, size);
    return true;
}

void Fail(Tables& t, int error, const wxString& status)
{
    t.error = error;
    t.status = status;
}

void Enumerate(Tables& t)
{
    t.Clear();
    t.error = 0;
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    if (!cl)
    {
        Fail(t, CL_PLATFORM_NOT_FOUND_KHR, "OpenCL is not installed (libOpenCL.so.1 could not be loaded).");
        return;
    }
    cl_uint count = 0;
    cl_int error = CL_SUCCESS;
    {
        IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
        if (!GuardedPlatformCount(*cl, error, count))
        {
            Fail(t, CL_PLATFORM_NOT_FOUND_KHR, "OpenCL crashed on clGetPlatformIDs");
            return;
        }
    }
    const wxString noPlatforms = "OpenCL is available, but reports no platforms.";
    if (error != CL_SUCCESS)
        return Fail(t, error, OpenCLErrorName(error));
    if (count == 0)
        return Fail(t, CL_PLATFORM_NOT_FOUND_KHR, noPlatforms);
    std::vector<cl_platform_id> ids(count);
    cl_uint got = 0;
    {
        IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
        error = cl->GetPlatformIDs(count, ids.data(), &got);
    }
    if (error != CL_SUCCESS)
        return Fail(t, error, OpenCLErrorName(error));
    if (got == 0)
        return Fail(t, CL_PLATFORM_NOT_FOUND_KHR, noPlatforms);
    if (got < count)
        ids.resize(got);
    const size_t platforms = ids.size();
    t.platforms = ids;
    t.platformNames.assign(platforms, wxString());
    t.deviceCounts.assign(platforms, 0);
    for (size_t p = 0; p < platforms; ++p)
    {
        IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
        ReadName(cl->GetPlatformInfo, ids[p], CL_PLATFORM_NAME, t.platformNames[p]);
    }
    std::vector<std::vector<cl_device_id>> perPlatform(platforms);
    for (size_t p = 0; p < platforms; ++p)
    {
        IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
        cl_uint devices = 0;
        error = cl->GetDeviceIDs(ids[p], CL_DEVICE_TYPE_ALL, 0, nullptr, &devices);
        if (error != CL_SUCCESS)
        {
            Fail(t, error, OpenCLErrorName(error));
            continue;
        }
        if (devices == 0)
            continue;
        perPlatform[p].resize(devices);
        cl_uint listed = 0;
        error = cl->GetDeviceIDs(ids[p], CL_DEVICE_TYPE_ALL, devices, perPlatform[p].data(), &listed);
        if (error != CL_SUCCESS)
        {
            // the whole enumeration is discarded; the next request tries again
            t.Clear();
            return Fail(t, error, OpenCLErrorName(error));
        }
        perPlatform[p].resize(std::min(devices, listed));
        t.deviceCounts[p] = uint32_t(perPlatform[p].size());
    }
    size_t widest = 0;
    for (const auto& list : perPlatform)
        widest = std::max(widest, list.size());
    t.devices.assign(widest * platforms, nullptr);
    t.deviceNames.assign(widest * platforms, wxString());
    t.deviceTypes.assign(widest * platforms, 0);
    bool anyDevice = false;
    for (size_t p = 0; p < platforms; ++p)
        for (size_t d = 0; d < perPlatform[p].size(); ++d)
        {
            IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
            const size_t i = t.Index(int(p), int(d));
            const cl_device_id device = perPlatform[p][d];
            t.devices[i] = device;
            if (!ReadName(cl->GetDeviceInfo, device, CL_DEVICE_NAME, t.deviceNames[i]))
                t.deviceNames[i] = wxString::Format("UnknownDevice_%2d_%2d", int(p), int(d));
            cl_device_type type = 0;
            if (cl->GetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) == CL_SUCCESS)
                t.deviceTypes[i] = type;
            anyDevice = true;
        }
    if (!anyDevice)
        Fail(t, CL_DEVICE_NOT_FOUND,
             wxString::Format("OpenCL reports %u platforms, but no available devices.", unsigned(platforms)));
}

} // namespace

IxaThreadLock& ThreadSafeOpenCLHandleLock()
{
    static IxaThreadLock lock("ThreadSafeOpenCLHandleLock");
    return lock;
}

int EnumerateOpenCL(ThreadSafeOpenCLHandle* handle)
{
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    Tables& t = State();
    if (t.platforms.empty())
        Enumerate(t);
    if (handle)
        handle->SetStatus(t.error, t.status);
    int total = 0;
    for (uint32_t n : t.deviceCounts)
        total += int(n);
    return total;
}

void DiscardOpenCLEnumeration()
{
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    State().Clear();
    State().error = 0;
    State().status.clear();
}

int GetOpenCLPlatformCount()
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    return int(State().platforms.size());
}

int GetOpenCLDeviceCount()
{
    return EnumerateOpenCL();
}

int GetOpenCLPlatformDeviceCount(int platform)
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    const Tables& t = State();
    return platform >= 0 && size_t(platform) < t.platforms.size() ? int(t.deviceCounts[size_t(platform)]) : 0;
}

wxString GetOpenCLPlatformName(int platform)
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    const Tables& t = State();
    return platform >= 0 && size_t(platform) < t.platforms.size() ? t.platformNames[size_t(platform)]
                                                                  : wxString();
}

wxString GetOpenCLDeviceName(int platform, int device)
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    const Tables& t = State();
    return t.Has(platform, device) ? t.deviceNames[t.Index(platform, device)] : wxString();
}

uint64_t GetOpenCLDeviceType(int platform, int device)
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    const Tables& t = State();
    return t.Has(platform, device) ? t.deviceTypes[t.Index(platform, device)] : 0;
}

cl_platform_id GetOpenCLPlatformId(int platform)
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    const Tables& t = State();
    return platform >= 0 && size_t(platform) < t.platforms.size() ? t.platforms[size_t(platform)] : nullptr;
}

cl_device_id GetOpenCLDeviceId(int platform, int device)
{
    EnumerateOpenCL();
    IXA_LOCK_GUARD(OpenCLContext::InitLock());
    const Tables& t = State();
    return t.Has(platform, device) ? t.devices[t.Index(platform, device)] : nullptr;
}
