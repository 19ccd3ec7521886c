// Test helper (header only; include it where wxfuncs is linked): a stand-in
// OpenCL driver behind the loader's function table. Its platforms and
// devices, their limits and the errors of single calls are set by the test;
// buffers hold real memory, kernels run nothing and their launches are
// recorded.
#pragma once

#include "wxfuncs/OpenCLFunctions.h"
#include "wxfuncs/OpenCLManager.h"

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace amtest
{

// The function table holds plain function pointers with no room for an object, so its functions
// are static and reach the one shared instance through Get(). Platform ids are encoded indices;
// the other handles are pointers to Object. Device objects belong to the fake, while contexts,
// queues, programs, kernels and buffers belong to the caller until the matching release call.
class FakeOpenCL
{
public:
    struct Device
    {
        std::string name = "Fake GPU";
        cl_device_type type = CL_DEVICE_TYPE_GPU;
        cl_uint dimensions = 3;
        size_t maxWorkItem = 1024; // along every dimension
        bool sizesAs32Bit = false; // answer the work-item sizes with 4-byte elements
        size_t maxWorkGroup = 1024;
        // Answered by KernelGroupInfo, apart from the device's own maxWorkGroup, so a test can
        // give a kernel a tighter limit than its device.
        size_t kernelWorkGroup = 1024;
        cl_ulong localMem = 65536;
        cl_ulong globalMem = cl_ulong(1) << 30;
    };
    struct Platform
    {
        std::string name = "Fake Platform";
        std::vector<Device> devices;
    };
    // Holds the first dimension only; local is 0 when the caller passed no local size.
    struct Launch
    {
        std::string kernel;
        size_t global, local;
    };

    std::vector<Platform> platforms;
    // The first platform query faults (SIGSEGV) when set.
    bool crashOnPlatformQuery = false;
    // Calls by name ("clBuildProgram") that answer the given error.
    std::map<std::string, cl_int> errors;
    // Answers of clGetProgramBuildInfo (CL_PROGRAM_BUILD_STATUS).
    cl_build_status buildStatus = CL_BUILD_SUCCESS;
    std::vector<Launch> launches;
    int platformQueries = 0;

    static FakeOpenCL& Get()
    {
        static FakeOpenCL fake;
        return fake;
    }

    // One GPU on one platform, no errors, nothing recorded; the enumeration
    // starts afresh.
    void Reset()
    {
        *this = FakeOpenCL();
        // The assignment above left no platforms and destroyed the device objects, so device ids
        // handed out earlier must not be used any more.
        platforms = {Platform{"Fake Platform", {Device{}}}};
        DiscardOpenCLEnumeration();
    }

    // The entries are matched to the members of OpenCLFunctions by position. ReleaseQueue and
    // Finish have the same signature, so the compiler would not notice if those two were swapped.
    static const OpenCLFunctions* Table()
    {
        static const OpenCLFunctions table = {
            &GetPlatformIDs, &GetPlatformInfo, &GetDeviceIDs,    &GetDeviceInfo, &CreateContext,
            &CreateQueue,    &ReleaseQueue,    &ReleaseContext,  &CreateProgram, &BuildProgram,
            &BuildInfo,      &CreateKernel,    &KernelGroupInfo, &CreateBuffer,  &WriteBuffer,
            &SetKernelArg,   &EnqueueKernel,   &Finish,          &ReadBuffer,    &ReleaseMem,
            &ReleaseKernel,  &ReleaseProgram,
        };
        return &table;
    }

private:
    // One type stands behind every handle but the platform ids; which fields matter depends on the
    // kind of handle.
    struct Object
    {
        std::string name;                 // kernels
        std::vector<unsigned char> bytes; // buffers
        int platform = 0, device = 0;     // device ids
    };

    // Grows with every listing: the same device gets a new id each time, and older ids stay valid
    // until Reset.
    std::vector<std::unique_ptr<Object>> m_devices;

    // Looks the call up without adding an entry. Keys are the names passed by the functions below,
    // and two of them carry a suffix to fail one case alone: "clGetDeviceIDs(list)" and
    // "clGetDeviceInfo(name)".
    static cl_int Error(const char* call)
    {
        auto& e = Get().errors;
        auto it = e.find(call);
        return it == e.end() ? CL_SUCCESS : it->second;
    }
    // Serves both steps of an OpenCL query: with a null out it gives only the size, otherwise it
    // copies what fits and still reports the full size. "Fake GPU" with its final zero is 9 bytes;
    // with room for 4, 4 are copied and 9 is reported.
    static void Answer(const void* value, size_t size, size_t room, void* out, size_t* returned)
    {
        if (out)
            std::memcpy(out, value, std::min(size, room));
        if (returned)
            *returned = size;
    }
    // Offset by one so that platform 0 does not become a null handle: index 0 gives id 1, and
    // PlatformIndex turns it back into 0.
    static cl_platform_id PlatformId(size_t p) { return reinterpret_cast<cl_platform_id>(p + 1); }
    static size_t PlatformIndex(cl_platform_id id) { return reinterpret_cast<size_t>(id) - 1; }
    // Compares addresses only, so an unknown id gives null without being dereferenced. The stored
    // indices are looked up in the current platforms, so limits a test changes after the
    // enumeration take effect at once; the entry itself must still be there.
    static const Device* DeviceOf(cl_device_id id)
    {
        for (const auto& d : Get().m_devices)
            if (reinterpret_cast<cl_device_id>(d.get()) == id)
                return &Get().platforms[size_t(d->platform)].devices[size_t(d->device)];
        return nullptr;
    }
    // The caller owns the object and frees it through Delete. Device ids are not made here, as
    // m_devices owns those.
    template <typename Handle> static Handle NewObject(const std::string& name = {})
    {
        auto* o = new Object;
        o->name = name;
        return reinterpret_cast<Handle>(o);
    }
    // There is no reference count: the first release frees the object, so a handle may be released
    // only once.
    template <typename Handle> static cl_int Delete(Handle h)
    {
        delete reinterpret_cast<Object*>(h);
        return CL_SUCCESS;
    }

    static cl_int GetPlatformIDs(cl_uint room, cl_platform_id* ids, cl_uint* count)
    {
        FakeOpenCL& f = Get();
        // Counted before the fault and the error, so failed queries count too; asking for the
        // count and then for the list adds 2.
        ++f.platformQueries;
        if (f.crashOnPlatformQuery)
            std::raise(SIGSEGV);
        if (cl_int e = Error("clGetPlatformIDs"))
            return e;
        if (count)
            *count = cl_uint(f.platforms.size());
        // A null ids skips the loop, and a small room cuts the list short while count above still
        // gives the full number.
        for (size_t p = 0; ids && p < room && p < f.platforms.size(); ++p)
            ids[p] = PlatformId(p);
        return CL_SUCCESS;
    }
    static cl_int GetPlatformInfo(cl_platform_id id, cl_platform_info, size_t room, void* out, size_t* size)
    {
        const std::string& name = Get().platforms[PlatformIndex(id)].name;
        Answer(name.c_str(), name.size() + 1, room, out, size);
        return CL_SUCCESS;
    }
    // The requested device type is ignored: a platform lists all its devices, whatever their type.
    static cl_int GetDeviceIDs(cl_platform_id id, cl_device_type, cl_uint room, cl_device_id* ids,
                               cl_uint* count)
    {
        FakeOpenCL& f = Get();
        const size_t p = PlatformIndex(id);
        // Separate keys let the count query succeed and the list query after it fail.
        if (ids)
        {
            if (cl_int e = Error("clGetDeviceIDs(list)"))
                return e;
        }
        else if (cl_int e = Error("clGetDeviceIDs"))
            return e;
        const auto& devices = f.platforms[p].devices;
        if (count)
            *count = cl_uint(devices.size());
        for (size_t d = 0; ids && d < room && d < devices.size(); ++d)
        {
            auto o = std::make_unique<Object>();
            o->platform = int(p);
            o->device = int(d);
            ids[d] = reinterpret_cast<cl_device_id>(o.get());
            f.m_devices.push_back(std::move(o));
        }
        return CL_SUCCESS;
    }
    static cl_int GetDeviceInfo(cl_device_id id, cl_device_info what, size_t room, void* out, size_t* size)
    {
        const Device* d = DeviceOf(id);
        if (!d)
            return CL_INVALID_DEVICE;
        // This error hits every query of a known device; the one with the "(name)" suffix below
        // hits the name alone.
        if (cl_int e = Error("clGetDeviceInfo"))
            return e;
        switch (what)
        {
        case CL_DEVICE_NAME:
            if (cl_int e = Error("clGetDeviceInfo(name)"))
                return e;
            Answer(d->name.c_str(), d->name.size() + 1, room, out, size);
            return CL_SUCCESS;
        case CL_DEVICE_TYPE:
            Answer(&d->type, sizeof(d->type), room, out, size);
            return CL_SUCCESS;
        case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS:
            Answer(&d->dimensions, sizeof(d->dimensions), room, out, size);
            return CL_SUCCESS;
        case CL_DEVICE_MAX_WORK_ITEM_SIZES:
            // The reported byte size tells the two layouts apart: three dimensions take 12 bytes
            // here, and 24 with an 8-byte size_t.
            if (d->sizesAs32Bit)
            {
                std::vector<uint32_t> sizes(d->dimensions, uint32_t(d->maxWorkItem));
                Answer(sizes.data(), sizes.size() * 4, room, out, size);
            }
            else
            {
                std::vector<size_t> sizes(d->dimensions, d->maxWorkItem);
                Answer(sizes.data(), sizes.size() * sizeof(size_t), room, out, size);
            }
            return CL_SUCCESS;
        case CL_DEVICE_MAX_WORK_GROUP_SIZE:
            Answer(&d->maxWorkGroup, sizeof(size_t), room, out, size);
            return CL_SUCCESS;
        case CL_DEVICE_GLOBAL_MEM_SIZE:
            Answer(&d->globalMem, sizeof(cl_ulong), room, out, size);
            return CL_SUCCESS;
        case CL_DEVICE_LOCAL_MEM_SIZE:
            Answer(&d->localMem, sizeof(cl_ulong), room, out, size);
            return CL_SUCCESS;
        }
        return CL_INVALID_VALUE;
    }
    // As in the other create functions, error is written unchecked and must not be null. A
    // configured error gives a null handle and allocates nothing.
    static cl_context CreateContext(const cl_context_properties*, cl_uint, const cl_device_id*,
                                    void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*,
                                    cl_int* error)
    {
        *error = Error("clCreateContext");
        return *error ? nullptr : NewObject<cl_context>();
    }
    static cl_command_queue CreateQueue(cl_context, cl_device_id, cl_command_queue_properties, cl_int* error)
    {
        *error = Error("clCreateCommandQueue");
        return *error ? nullptr : NewObject<cl_command_queue>();
    }
    static cl_int ReleaseQueue(cl_command_queue q) { return Delete(q); }
    static cl_int ReleaseContext(cl_context c) { return Delete(c); }
    static cl_program CreateProgram(cl_context, cl_uint, const char**, const size_t*, cl_int* error)
    {
        *error = Error("clCreateProgramWithSource");
        return *error ? nullptr : NewObject<cl_program>();
    }
    // Finishes at once and does not call the completion callback. The result is independent of
    // buildStatus, so a test can let this call succeed and still report a failed build through
    // BuildInfo.
    static cl_int BuildProgram(cl_program, cl_uint, const cl_device_id*, const char*,
                               void(CL_CALLBACK*)(cl_program, void*), void*)
    {
        return Error("clBuildProgram");
    }
    static cl_int BuildInfo(cl_program, cl_device_id, cl_program_build_info, size_t room, void* out,
                            size_t* size)
    {
        Answer(&Get().buildStatus, sizeof(cl_build_status), room, out, size);
        return CL_SUCCESS;
    }
    // The name is kept so that EnqueueKernel can record which kernel was launched.
    static cl_kernel CreateKernel(cl_program, const char* name, cl_int* error)
    {
        *error = Error("clCreateKernel");
        return *error ? nullptr : NewObject<cl_kernel>(name);
    }
    static cl_int KernelGroupInfo(cl_kernel, cl_device_id id, cl_kernel_work_group_info, size_t room,
                                  void* out, size_t* size)
    {
        const Device* d = DeviceOf(id);
        Answer(&d->kernelWorkGroup, sizeof(size_t), room, out, size);
        return CL_SUCCESS;
    }
    // The flags and the host pointer are ignored, so a buffer starts as zeros. As kernels run
    // nothing, ReadBuffer gives back just what WriteBuffer stored, or zeros.
    static cl_mem CreateBuffer(cl_context, cl_mem_flags, size_t bytes, void*, cl_int* error)
    {
        *error = Error("clCreateBuffer");
        if (*error)
            return nullptr;
        auto* o = new Object;
        o->bytes.assign(bytes, 0);
        return reinterpret_cast<cl_mem>(o);
    }
    static cl_int WriteBuffer(cl_command_queue, cl_mem m, cl_bool, size_t offset, size_t bytes,
                              const void* data, cl_uint, const cl_event*, cl_event*)
    {
        if (cl_int e = Error("clEnqueueWriteBuffer"))
            return e;
        auto* o = reinterpret_cast<Object*>(m);
        // A range may end exactly at the end of the buffer: with 16 bytes, 8 at offset 8 pass and
        // 9 give CL_INVALID_VALUE.
        if (offset + bytes > o->bytes.size())
            return CL_INVALID_VALUE;
        std::memcpy(o->bytes.data() + offset, data, bytes);
        return CL_SUCCESS;
    }
    static cl_int SetKernelArg(cl_kernel, cl_uint, size_t, const void*) { return Error("clSetKernelArg"); }
    static cl_int EnqueueKernel(cl_command_queue, cl_kernel k, cl_uint, const size_t*, const size_t* global,
                                const size_t* local, cl_uint, const cl_event*, cl_event*)
    {
        // A launch that fails this way is not recorded.
        if (cl_int e = Error("clEnqueueNDRangeKernel"))
            return e;
        Get().launches.push_back({reinterpret_cast<Object*>(k)->name, global[0], local ? local[0] : 0});
        return CL_SUCCESS;
    }
    static cl_int Finish(cl_command_queue) { return Error("clFinish"); }
    static cl_int ReadBuffer(cl_command_queue, cl_mem m, cl_bool, size_t offset, size_t bytes, void* data,
                             cl_uint, const cl_event*, cl_event*)
    {
        if (cl_int e = Error("clEnqueueReadBuffer"))
            return e;
        auto* o = reinterpret_cast<Object*>(m);
        if (offset + bytes > o->bytes.size())
            return CL_INVALID_VALUE;
        std::memcpy(data, o->bytes.data() + offset, bytes);
        return CL_SUCCESS;
    }
    static cl_int ReleaseMem(cl_mem m) { return Delete(m); }
    static cl_int ReleaseKernel(cl_kernel k) { return Delete(k); }
    static cl_int ReleaseProgram(cl_program p) { return Delete(p); }
};

// The stand-in driver for the scope of a test: one GPU on one platform
// unless the test changes FakeOpenCL::Get(); the enumeration starts afresh.
class ScopedFakeOpenCL
{
public:
    ScopedFakeOpenCL()
    {
        FakeOpenCL::Get().Reset();
        SetOpenCLFunctions(FakeOpenCL::Table());
    }
    // Drops what was enumerated through the fake before its table goes, so that no fake ids remain
    // for later users. The settings and recorded launches stay in the shared instance until the
    // next Reset.
    ~ScopedFakeOpenCL()
    {
        DiscardOpenCLEnumeration();
        SetOpenCLFunctions(nullptr);
    }
    // A copy's destructor would take the table away while the first object is still in scope.
    ScopedFakeOpenCL(const ScopedFakeOpenCL&) = delete;
    ScopedFakeOpenCL& operator=(const ScopedFakeOpenCL&) = delete;

    FakeOpenCL& operator*() const { return FakeOpenCL::Get(); }
    FakeOpenCL* operator->() const { return &FakeOpenCL::Get(); }
};

} // namespace amtest
