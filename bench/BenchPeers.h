// Shared pieces of the benchmarks that measure against peer libraries: the
// 16-Mpixel test photograph as 8-bit RGB loaded through libvips, and a
// console reporter that keeps each run's rate for a closing ratio table.
#pragma once

#include "support/TestPhotos.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench
{

struct Photo
{
    int width = 0, height = 0;
    std::vector<uint8_t> data; // interleaved RGB, 8 bits per sample
};

// The large test photograph; false when it is not available or not 8-bit RGB.
inline bool LoadLargePhotoRGB8(Photo& photo)
{
    const std::string path = amtest::LargePhotoPath();
    if (path.empty())
        return false;
    VipsImage* file = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!file)
        return false;
    size_t size = 0;
    void* bytes = vips_image_write_to_memory(file, &size);
    photo.width = vips_image_get_width(file);
    photo.height = vips_image_get_height(file);
    const bool rgb8 =
        bytes && vips_image_get_bands(file) == 3 && vips_image_get_format(file) == VIPS_FORMAT_UCHAR;
    if (bytes)
        photo.data.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    g_free(bytes);
    g_object_unref(file);
    return rgb8;
}

// The middle side x side of the large test photograph; false when it is not
// available or smaller.
inline bool LoadLargePhotoMiddle(int side, Photo& middle)
{
    Photo photo;
    if (!LoadLargePhotoRGB8(photo) || photo.width < side || photo.height < side)
        return false;
    middle.width = middle.height = side;
    middle.data.resize(size_t(side) * side * 3);
    const int x0 = (photo.width - side) / 2, y0 = (photo.height - side) / 2;
    for (int y = 0; y < side; ++y)
        std::copy_n(&photo.data[(size_t(y0 + y) * photo.width + x0) * 3], size_t(side) * 3,
                    &middle.data[size_t(y) * side * 3]);
    return true;
}

// Times op(in, &out), a libvips operation, once per iteration, writing each
// output to fresh memory as a consumer of the pipeline would; a failure ends
// the case with libvips' message.
template <class Op> void VipsLoop(benchmark::State& state, VipsImage* in, Op op)
{
    for (auto _ : state)
    {
        VipsImage* out = nullptr;
        if (op(in, &out))
        {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        g_free(vips_image_write_to_memory(out, &size));
        g_object_unref(out);
    }
}

// The console output, plus items per second of every finished run by name.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
            {
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    m_rates[r.benchmark_name()] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Rates() const { return m_rates; }

private:
    std::map<std::string, double> m_rates;
};

// Plain-text console output (a log stays readable in a file), plus the median
// items per second of every case run with repetitions, by name.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
            {
                m_times[r.run_name.str()] = r.GetAdjustedRealTime();
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    m_rates[r.run_name.str()] = it->second.value;
                for (const auto& [counter, value] : r.counters)
                    m_counters[counter][r.run_name.str()] = value.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median rate of the case whose name begins with name and a '/'
    // (before the options the library appends); 0 when it did not run.
    double Rate(const std::string& name) const { return Find(m_rates, name); }
    // Its median wall time, in the case's time unit.
    double Time(const std::string& name) const { return Find(m_times, name); }
    // The median of one of its counters; 0 when it did not run.
    double Counter(const std::string& name, const std::string& counter) const
    {
        const auto it = m_counters.find(counter);
        return it == m_counters.end() ? 0.0 : Find(it->second, name);
    }

private:
    static double Find(const std::map<std::string, double>& medians, const std::string& name)
    {
        const std::string prefix = name + "/";
        for (const auto& [full, value] : medians)
            if (full.rfind(prefix, 0) == 0)
                return value;
        return 0.0;
    }

    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_times;
    std::map<std::string, std::map<std::string, double>> m_counters;
};

// Runs the registered cases into reporter, the repetitions of all of them in
// random interleaved order unless the command line says otherwise.
inline void RunInterleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

} // namespace bench
