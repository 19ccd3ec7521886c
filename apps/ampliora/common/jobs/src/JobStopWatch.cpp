// The pausable job stopwatch.
#include "jobs/JobStopWatch.h"

#include <chrono>

namespace
{

// Elapsed time is the clock's distance from a start mark, and Resume pushes that mark forward by
// the length of each finished pause, so reading it needs no separate sum of pauses.
int64_t SteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

JobStopWatch::JobStopWatch() : m_clock(SteadyMicroseconds)
{
    Start();
}

void JobStopWatch::Start()
{
    m_start = m_clock();
    m_pauseCount = 0;
}

void JobStopWatch::Pause()
{
    // Pauses nest: the outermost one alone takes the time, and its matching Resume ends it.
    if (m_pauseCount++ == 0)
        m_pausedAt = m_clock();
}

void JobStopWatch::Resume()
{
    if (m_pauseCount == 0)
        return;
    // The time spent paused is moved out of the measured span.
    if (--m_pauseCount == 0)
        m_start += m_clock() - m_pausedAt;
}

int64_t JobStopWatch::GetMicroseconds() const
{
    return (m_pauseCount > 0 ? m_pausedAt : m_clock()) - m_start;
}

void JobStopWatch::SetClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(SteadyMicroseconds);
    // Marks taken from the old clock mean nothing on the new one.
    Start();
}
