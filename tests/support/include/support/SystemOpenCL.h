// Test helper (header only; include it where wxfuncs is linked): a context
// on the system's first OpenCL device, pocl's processor device on this
// machine. pocl compiles kernels slowly, so tests keep its kernel cache in
// the build folder, where it outlives one test run.
#pragma once

#include "wxfuncs/OpenCLManager.h"

#include <cstdlib>
#include <memory>

namespace amtest
{

inline std::unique_ptr<OpenCLContext> OpenSystemDevice()
{
    setenv("POCL_CACHE_DIR", AMPLIORA_KERNEL_CACHE_DIR, 0);
    if (!GetOpenCLFunctions())
        return nullptr;
    for (int p = 0; p < GetOpenCLPlatformCount(); ++p)
        if (GetOpenCLPlatformDeviceCount(p) > 0)
        {
            auto context = std::make_unique<OpenCLContext>();
            if (context->Init(p, 0))
                return context;
        }
    return nullptr;
}

} // namespace amtest
