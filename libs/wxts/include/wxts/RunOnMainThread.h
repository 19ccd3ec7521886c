// Running a function on the main thread from a worker, for the services
// (settings, windows) that only the main thread may touch.
#pragma once

#include <functional>

// Wait for the function and return its result.
inline constexpr int kRunOnMainThreadWait = 1;

// Runs function at once when called on the main thread, or when no
// application object exists to post it to; otherwise posts it to the
// application, which runs it when its event loop (or a yield) next handles
// events. With kRunOnMainThreadWait the caller blocks until it has run and
// gets its result; without, the result is true. The main thread must keep
// handling events while a worker waits.
bool RunOnMainThread(std::function<bool()> function, int flags);
