// Millisecond clock, sleeping, a clock-derived seed and a stopwatch. Every
// interval is measured on the monotonic clock, so changes of the wall clock
// (daylight saving, time synchronisation) never shorten or stretch a wait.
#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds on the monotonic clock since an arbitrary fixed origin; only
// differences are meaningful.
int64_t GetTickCountMs();

// Sleeps the calling thread for at least ms milliseconds (nothing for ms <= 0).
void SleepMs(int64_t ms);

// The processor-time clock mixed with a fixed constant: a seed for random
// generators that differs between runs.
uint32_t ClockSeed();

// Measures elapsed time from its start (construction or Start).
class StopWatch
{
public:
    StopWatch() { Start(0); }

    // Restarts as if started offsetMs milliseconds ago.
    void Start(int64_t offsetMs = 0);
    // Elapsed whole milliseconds.
    int64_t Time() const;

private:
    std::chrono::steady_clock::time_point m_start;
};
