// The remaining-time estimate of a resize job: the rate between two
// successive progress samples gives the time the whole job would take; the
// mean of the recent such totals, refreshed every second sample, times the
// fraction still to do is the estimate, with a second added so that the
// display never reaches zero before the end.
#pragma once

#include <array>
#include <cstdint>

class RemainingTime
{
public:
    RemainingTime() = default;

    // The next Estimate starts anew.
    void Reset() { m_index = -1; }
    // The estimate in milliseconds (0 when unknown) after elapsedMs of the
    // job with fraction (0..1) done.
    int64_t Estimate(int64_t elapsedMs, double fraction);

private:
    struct Sample
    {
        int64_t ms = 0;
        double fraction = 0;
    };

    std::array<Sample, 10> m_samples{};
    std::array<int64_t, 19> m_totals{};
    int64_t m_average = 0;
    int m_index = -1; // -1: start anew
    int m_totalIndex = 0;
};
