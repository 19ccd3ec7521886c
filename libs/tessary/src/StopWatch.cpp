// Monotonic millisecond clock, sleeps, clock seed and stopwatch.
#include "tessary/StopWatch.h"

#include <ctime>
#include <thread>

int64_t GetTickCountMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t ClockSeed()
{
    // Any fixed constant will do; it keeps a zero clock from seeding with 0.
    constexpr uint32_t kSeedMask = 0x9E3779B9u;
    return static_cast<uint32_t>(std::clock()) ^ kSeedMask;
}

void StopWatch::Start(int64_t offsetMs)
{
    m_start = std::chrono::steady_clock::now() - std::chrono::milliseconds(offsetMs);
}

int64_t StopWatch::Time() const
{
    using namespace std::chrono;
    // Elapsed microseconds divided down, as the millisecond contract asks.
    return duration_cast<microseconds>(steady_clock::now() - m_start).count() / 1000;
}
