// Shared pieces of the benchmarks that measure against peer libraries: the
// 16-Mpixel test photograph as 8-bit RGB loaded through libvips, the timed
// loop of a libvips operation, and the reporting of BenchReport.h under the
// names these benchmarks use.
#pragma once

#include "BenchReport.h"

#include "support/TestPhotos.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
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

// The median items per second of a case by the start of its name (before
// the options the library appends); 0 when it did not run.
class MedianReporter : public RateReporter
{
public:
    double Rate(const std::string& name) const { return Find(FullName(name)).median; }
    // Its median wall time per iteration, in the case's time unit.
    double Time(const std::string& name) const { return MedianTime(FullName(name)); }
    // The median of one of its counters.
    double Counter(const std::string& name, const std::string& counter) const
    {
        return MedianCounter(FullName(name), counter);
    }

private:
    std::string FullName(const std::string& name) const
    {
        const std::string prefix = name + "/";
        for (const std::string& full : Names())
            if (full.rfind(prefix, 0) == 0)
                return full;
        return std::string();
    }
};

// Runs the registered cases into reporter with the defaults of BenchReport.h
// (repetitions in random interleaved order).
inline void RunInterleaved(int argc, char** argv, RateReporter& reporter)
{
    RunAll(argc, argv, reporter);
}

} // namespace bench
