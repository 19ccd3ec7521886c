// Shared pieces of the benchmarks that measure against peer libraries: the
// 16-Mpixel test photograph as 8-bit RGB loaded through libvips, and a
// console reporter that keeps each run's rate for a closing ratio table.
#pragma once

#include "support/TestPhotos.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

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

// The console output in plain text (so that a log file stays readable), plus
// the median real time and median items per second of every case run with
// repetitions, by the case's name.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
            {
                Median& m = m_medians[r.run_name.str()];
                m.realTime = r.GetAdjustedRealTime();
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    m.rate = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The case whose name begins with prefix (the first in name order); 0
    // when none ran.
    double Time(const std::string& prefix) const { return Find(prefix).realTime; }
    double Rate(const std::string& prefix) const { return Find(prefix).rate; }

private:
    struct Median
    {
        double realTime = 0;
        double rate = 0;
    };
    Median Find(const std::string& prefix) const
    {
        for (const auto& [name, median] : m_medians)
            if (name.rfind(prefix, 0) == 0)
                return median;
        return {};
    }
    std::map<std::string, Median> m_medians;
};

} // namespace bench
