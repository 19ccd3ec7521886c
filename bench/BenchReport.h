// Shared reporting of the benchmarks: every case runs at least five times,
// the repetitions of all cases interleaved in random order (so that the load
// of a shared machine falls on every side alike), and is summed up by its
// median with the minimum and maximum. The console shows the summaries, in
// colour only on a terminal; the closing tables compare medians and say
// which way is faster.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench
{

// The command line with the defaults of these benchmarks added where it does
// not set them: five repetitions in random interleaved order. The strings
// live as long as the process.
inline std::vector<char*> DefaultArguments(int argc, char** argv)
{
    static const char* const kDefaults[][2] = {
        {"--benchmark_repetitions", "--benchmark_repetitions=5"},
        {"--benchmark_enable_random_interleaving", "--benchmark_enable_random_interleaving=true"},
    };
    std::vector<char*> args(argv, argv + argc);
    for (const auto& d : kDefaults)
    {
        const bool given =
            std::any_of(args.begin() + 1, args.end(),
                        [&](const char* a) { return std::strncmp(a, d[0], std::strlen(d[0])) == 0; });
        if (!given)
            args.push_back(const_cast<char*>(d[1]));
    }
    return args;
}

// The rate of a case (items per second, or runs per second of real time
// where it counts no items): median, minimum and maximum over its
// repetitions.
struct Rate
{
    double median = 0, min = 0, max = 0;
};

// The console output, coloured only on a terminal and with the summaries of
// repeated cases only, and the rates of every repetition of every case.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    RateReporter() : benchmark::ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs)
        {
            if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1)
                shown.push_back(r);
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const auto it = r.counters.find("items_per_second");
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            m_samples[r.run_name.str()].push_back(it != r.counters.end() ? it->second.value
                                                  : seconds > 0          ? 1 / seconds
                                                                         : 0);
            m_times[r.run_name.str()].push_back(r.GetAdjustedRealTime());
            for (const auto& [counter, value] : r.counters)
                m_counters[counter][r.run_name.str()].push_back(value.value);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // The rate of a case by its name; zeros when it did not run.
    Rate Find(const std::string& name) const
    {
        const auto it = m_samples.find(name);
        if (it == m_samples.end() || it->second.empty())
            return Rate();
        const std::vector<double>& v = it->second;
        return {Median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
    }
    // The median real time per iteration of a case, in its time unit; 0 when
    // it did not run.
    double MedianTime(const std::string& name) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty())
            return 0;
        return Median(it->second);
    }
    // The median of one of a case's counters; 0 when it did not run.
    double MedianCounter(const std::string& name, const std::string& counter) const
    {
        const auto c = m_counters.find(counter);
        if (c == m_counters.end())
            return 0;
        const auto it = c->second.find(name);
        return it == c->second.end() || it->second.empty() ? 0 : Median(it->second);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& [name, samples] : m_samples)
            names.push_back(name);
        return names;
    }

private:
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> m_samples;
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, std::map<std::string, std::vector<double>>> m_counters;
};

// Runs the registered cases with the defaults above through reporter.
inline void RunAll(int argc, char** argv, RateReporter& reporter)
{
    std::vector<char*> args = DefaultArguments(argc, argv);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

// "median (min-max)" of a rate in millions per second.
inline std::string Millions(const Rate& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", r.median * 1e-6, r.min * 1e-6, r.max * 1e-6);
    return text;
}

// One row of a comparison table: our case against the named peer, their
// median rates and spreads, and the ratio of the medians.
inline void PrintComparison(const char* what, const Rate& ours, const char* peer, const Rate& theirs)
{
    std::printf("%-40s %-24s %-22s %-24s %6.2f\n", what, Millions(ours).c_str(), peer,
                Millions(theirs).c_str(), theirs.median > 0 ? ours.median / theirs.median : 0.0);
}

// The head of such a table; unit names the rate (e.g. "Mpixel/s").
inline void PrintComparisonHead(const char* title, const char* unit)
{
    std::printf("\n%s\n%s as median (min-max) of the repetitions; ratio = ours / peer, above 1 is faster.\n",
                title, unit);
    std::printf("%-40s %-24s %-22s %-24s %6s\n", "case", "ours", "peer", "peer's", "ratio");
}

// The main of a benchmark without tables of its own: the cases with the
// defaults above, then each case's median and spread.
inline int Main(int argc, char** argv)
{
    RateReporter reporter;
    RunAll(argc, argv, reporter);
    std::printf(
        "\nRuns per second (or items per second where counted) as median (min-max) of the repetitions:\n");
    for (const std::string& name : reporter.Names())
    {
        const Rate r = reporter.Find(name);
        std::printf("%-56s %.4g (%.4g-%.4g)\n", name.c_str(), r.median, r.min, r.max);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

#define AMPLIORA_BENCHMARK_MAIN()                                                                            \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        return bench::Main(argc, argv);                                                                      \
    }
