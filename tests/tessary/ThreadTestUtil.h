// Test helpers for the threading layer: a thread running a function, and a
// bounded wait for a condition.
#pragma once

#include "tessary/IxaThread.h"
#include "tessary/StopWatch.h"

#include <functional>
#include <utility>

namespace amtest {

class FunctionThread : public IxaThread
{
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> body, const char* name = "test")
        : IxaThread(name), m_body(std::move(body))
    {
    }
    // Join while the body's state still exists.
    ~FunctionThread() override { RequestStop(true); }

protected:
    void Run() override { m_body(*this); }

private:
    std::function<void(FunctionThread&)> m_body;
};

// Polls until done() is true or timeoutMs passed; returns done()'s last value.
inline bool WaitUntil(const std::function<bool()>& done, int64_t timeoutMs = 5000)
{
    const int64_t end = GetTickCountMs() + timeoutMs;
    while (!done())
    {
        if (GetTickCountMs() > end)
            return done();
        SleepMs(1);
    }
    return true;
}

} // namespace amtest
