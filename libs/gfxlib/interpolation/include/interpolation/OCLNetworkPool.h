// The process-wide pool of neural networks on the usable OpenCL devices.
#pragma once

#include "tessary/PtrList.h"

#include <cstdint>

struct OCLNetworkPool
{
    // One network per usable device; empty when no OpenCL network is usable.
    PtrList networks;

    uint64_t GetNetworkCount() const { return networks.Count(); }
};

// The pool. It holds no network until the OpenCL network service is built.
OCLNetworkPool& GetOCLNetworkPool();
