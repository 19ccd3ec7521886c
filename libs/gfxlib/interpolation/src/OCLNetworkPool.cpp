// The process-wide OpenCL network pool.
#include "interpolation/OCLNetworkPool.h"

OCLNetworkPool& GetOCLNetworkPool()
{
    static OCLNetworkPool pool;
    return pool;
}
