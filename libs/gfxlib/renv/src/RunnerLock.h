// Runs share the process-wide queues and progress report, so they are made
// one at a time under one lock.
#pragma once

#include "renv/RealEsrganRunner.h"

#include <mutex>

namespace renv
{

std::mutex& RunnerLock();

// RunRealEsrganMain with RunnerLock held by the caller.
int RunRealEsrganMainLocked(int count, const char* const* arguments, RealEsrganRunContext& context);

} // namespace renv
