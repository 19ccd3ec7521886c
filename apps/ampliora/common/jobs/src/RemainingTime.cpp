// The remaining-time estimate.
#include "jobs/RemainingTime.h"

#include <cmath>

// Each call projects a total duration from the time and progress gained since the previous call,
// averages recent totals and returns the share still to come. Zero means no estimate yet, as on
// the first call after a reset, which just clears the state.
int64_t RemainingTime::Estimate(int64_t elapsedMs, double fraction)
{
    if (m_index < 0)
    {
        m_samples.fill(Sample());
        m_totals.fill(0);
        m_average = 0;
        m_index = 0;
        m_totalIndex = 0;
        return 0;
    }
    const Sample previous = m_samples[size_t(m_index)];
    m_index = (m_index + 1) % int(m_samples.size());
    m_samples[size_t(m_index)] = {elapsedMs, fraction};
    // Written as negations so that a NaN fraction is turned away too. The sample is already
    // stored, so the next call measures from it.
    if (!(elapsedMs > previous.ms) || !(fraction - previous.fraction > 1e-5))
        return 0;
    // Rounded, not truncated: a fraction such as 0.2 is not exact in binary,
    // and 10 s over 0.2 must be 50 s, not a millisecond less.
    const double rate = std::round(double(elapsedMs - previous.ms) / (fraction - previous.fraction));
    const int64_t total = rate < 9.0e18 ? int64_t(rate) : INT64_MAX;
    if (total <= 0)
        return 0;
    m_totalIndex = (m_totalIndex + 1) % int(m_totals.size());
    m_totals[size_t(m_totalIndex)] = total;
    if (m_totalIndex % 2 == 0)
    {
        double sum = 0;
        int count = 0;
        for (const int64_t t : m_totals)
            if (t != 0)
            {
                sum += double(t);
                ++count;
            }
        m_average = count ? int64_t(sum / count) : 0;
    }
    // At fraction 0.2 with an average of 50000 ms, 40000 ms are left and 41000 is returned.
    const double left = std::round((1.0 - fraction) * double(m_average));
    const int64_t remaining = left > 0 ? (left < 9.0e18 ? int64_t(left) : INT64_MAX - 1000) : 0;
    return remaining > 0 ? remaining + 1000 : 0;
}
