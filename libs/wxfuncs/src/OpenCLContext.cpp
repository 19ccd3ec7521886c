// A context and command queue for one OpenCL device, and its limits.
#include "wxfuncs/OpenCLManager.h"

IxaThreadLock& OpenCLContext::InitLock()
{
    static IxaThreadLock lock("OpenClContext::m_initLock");
    return lock;
}

OpenCLContext::~OpenCLContext()
{
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    if (!m_valid || !cl)
        return;
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    cl->ReleaseCommandQueue(m_queue);
    cl->ReleaseContext(m_context);
}

bool OpenCLContext::Init(int platform, int device)
{
    if (m_valid)
        return true;
    if (GetOpenCLPlatformCount() == 0)
    {
        SetStatus(CL_INVALID_PLATFORM, "OpenCL reports no platforms.");
        return false;
    }
    m_platform = platform;
    m_device = device;
    m_deviceId = GetOpenCLDeviceId(platform, device);
    if (!m_deviceId)
    {
        SetStatus(CL_INVALID_DEVICE, OpenCLErrorName(CL_INVALID_DEVICE));
        return false;
    }
    return CreateContextAndQueue();
}

bool OpenCLContext::CreateContextAndQueue()
{
    IXA_LOCK_GUARD(InitLock());
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    if (!cl)
        return false;
    const cl_context_properties properties[] = {
        CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(GetOpenCLPlatformId(m_platform)), 0};
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    cl_int error = CL_SUCCESS;
    m_context = cl->CreateContext(properties, 1, &m_deviceId, nullptr, nullptr, &error);
    if (error != CL_SUCCESS || !m_context)
    {
        SetStatus(error, "clCreateContext failed:" + OpenCLErrorName(error));
        m_context = nullptr;
        return false;
    }
    m_queue = cl->CreateCommandQueue(m_context, m_deviceId, 0, &error);
    if (error != CL_SUCCESS || !m_queue)
    {
        SetStatus(error, "clCreateQueue failed:" + OpenCLErrorName(error));
        cl->ReleaseContext(m_context);
        m_context = nullptr;
        m_queue = nullptr;
        return false;
    }
    m_valid = true;
    return true;
}

template <typename T> bool OpenCLContext::QueryDevice(cl_device_info what, T& value)
{
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    if (!cl || !m_deviceId)
        return false;
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    const cl_int error = cl->GetDeviceInfo(m_deviceId, what, sizeof(T), &value, nullptr);
    if (error != CL_SUCCESS)
    {
        SetStatus(error, OpenCLErrorName(error));
        return false;
    }
    return true;
}

uint64_t OpenCLContext::GetMaxWorkItemSize(int dimension)
{
    cl_uint dimensions = 0;
    if (!QueryDevice(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, dimensions))
        return 0;
    if (dimension < 0 || cl_uint(dimension) >= dimensions || dimensions > 64)
        return 0;
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    uint64_t sizes[64] = {};
    size_t bytes = 0;
    cl_int error = cl->GetDeviceInfo(m_deviceId, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(sizes), sizes, &bytes);
    if (error != CL_SUCCESS)
    {
        SetStatus(error, OpenCLErrorName(error));
        return 0;
    }
    // Drivers answer with size_t elements; some with 32-bit ones.
    if (bytes == size_t(dimensions) * 8)
        return sizes[dimension];
    if (bytes == size_t(dimensions) * 4)
        return reinterpret_cast<const uint32_t*>(sizes)[dimension];
    SetStatus(CL_INVALID_VALUE, OpenCLErrorName(CL_INVALID_VALUE));
    return 0;
}

uint64_t OpenCLContext::GetKernelWorkGroupSize(cl_kernel kernel)
{
    size_t device = 0;
    if (!QueryDevice(CL_DEVICE_MAX_WORK_GROUP_SIZE, device))
        return 0;
    const OpenCLFunctions* cl = GetOpenCLFunctions();
    IXA_LOCK_GUARD(ThreadSafeOpenCLHandleLock());
    size_t forKernel = 0;
    const cl_int error = cl->GetKernelWorkGroupInfo(kernel, m_deviceId, CL_KERNEL_WORK_GROUP_SIZE,
                                                    sizeof(forKernel), &forKernel, nullptr);
    if (error != CL_SUCCESS)
    {
        SetStatus(error, OpenCLErrorName(error));
        return 0;
    }
    return std::min(device, forKernel);
}

uint64_t OpenCLContext::GetGlobalMemSize()
{
    cl_ulong bytes = 0;
    return QueryDevice(CL_DEVICE_GLOBAL_MEM_SIZE, bytes) ? bytes : 0;
}

uint64_t OpenCLContext::GetLocalMemSize()
{
    cl_ulong bytes = 0;
    return QueryDevice(CL_DEVICE_LOCAL_MEM_SIZE, bytes) ? bytes : 0;
}

OpenCLContext* NewOpenCLContext(OpenCLManager*, const OpenCLDeviceInfo& device)
{
    auto* context = new OpenCLContext;
    context->Init(device.platformIndex, device.deviceIndex);
    return context;
}
