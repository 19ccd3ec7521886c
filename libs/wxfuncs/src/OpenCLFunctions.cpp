// Opens the system's OpenCL library at run time and takes its entry points.
#include "wxfuncs/OpenCLFunctions.h"

#include <dlfcn.h>

#include <atomic>

namespace
{

std::atomic<const OpenCLFunctions*> g_installed{nullptr};

template <typename F> bool Take(void* library, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(dlsym(library, name));
    return entry != nullptr;
}

const OpenCLFunctions* LoadSystemLibrary()
{
    static OpenCLFunctions table;
    void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    OpenCLFunctions& t = table;
    const bool complete = Take(library, "clGetPlatformIDs", t.GetPlatformIDs) &&
                          Take(library, "clGetPlatformInfo", t.GetPlatformInfo) &&
                          Take(library, "clGetDeviceIDs", t.GetDeviceIDs) &&
                          Take(library, "clGetDeviceInfo", t.GetDeviceInfo) &&
                          Take(library, "clCreateContext", t.CreateContext) &&
                          Take(library, "clCreateCommandQueue", t.CreateCommandQueue) &&
                          Take(library, "clReleaseCommandQueue", t.ReleaseCommandQueue) &&
                          Take(library, "clReleaseContext", t.ReleaseContext) &&
                          Take(library, "clCreateProgramWithSource", t.CreateProgramWithSource) &&
                          Take(library, "clBuildProgram", t.BuildProgram) &&
                          Take(library, "clGetProgramBuildInfo", t.GetProgramBuildInfo) &&
                          Take(library, "clCreateKernel", t.CreateKernel) &&
                          Take(library, "clGetKernelWorkGroupInfo", t.GetKernelWorkGroupInfo) &&
                          Take(library, "clCreateBuffer", t.CreateBuffer) &&
                          Take(library, "clEnqueueWriteBuffer", t.EnqueueWriteBuffer) &&
                          Take(library, "clSetKernelArg", t.SetKernelArg) &&
                          Take(library, "clEnqueueNDRangeKernel", t.EnqueueNDRangeKernel) &&
                          Take(library, "clFinish", t.Finish) &&
                          Take(library, "clEnqueueReadBuffer", t.EnqueueReadBuffer) &&
                          Take(library, "clReleaseMemObject", t.ReleaseMemObject) &&
                          Take(library, "clReleaseKernel", t.ReleaseKernel) &&
                          Take(library, "clReleaseProgram", t.ReleaseProgram);
    // The library stays open for the life of the process: drivers keep
    // threads and handlers of their own.
    return complete ? &table : nullptr;
}

} // namespace

const OpenCLFunctions* GetOpenCLFunctions()
{
    if (const OpenCLFunctions* installed = g_installed.load())
        return installed;
    static const OpenCLFunctions* system = LoadSystemLibrary();
    return system;
}

void SetOpenCLFunctions(const OpenCLFunctions* table)
{
    g_installed.store(table);
}
