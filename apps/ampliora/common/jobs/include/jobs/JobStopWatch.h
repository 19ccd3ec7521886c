// The stopwatch of a resize job: microsecond resolution, and nested pauses
// during which it stands still. Not thread-safe: the interface thread starts,
// pauses and reads it.
#pragma once

#include <cstdint>
#include <functional>

class JobStopWatch
{
public:
    // Microseconds on a monotonic clock.
    using Clock = std::function<int64_t()>;

    // Started, on the steady clock.
    JobStopWatch();

    // Restarts at 0, not paused.
    void Start();
    // The first of nested pauses stops the watch; the matching last Resume
    // lets it run on from where it stood.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_pauseCount > 0; }
    int64_t GetMicroseconds() const;
    int64_t GetMilliseconds() const { return GetMicroseconds() / 1000; }

    // Replaces the clock (tests use a fake one); restarts the watch.
    void SetClock(Clock clock);

private:
    Clock m_clock;
    int64_t m_start = 0;
    int64_t m_pausedAt = 0;
    int m_pauseCount = 0;
};
