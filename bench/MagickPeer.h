// MagickCore's Lanczos resize as a peer of the resampling benchmarks: a
// policy that lifts Debian's image-size caps for this process, the start and
// end of both peer libraries, and the timed loop over one interleaved RGB
// source.
#pragma once

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench
{

// Debian's ImageMagick policy caps images far below the benchmarks' sizes; a
// policy of our own in folder lifts the caps for every MagickCore that is
// pointed at it with MAGICK_CONFIGURE_PATH. Returns folder.
inline std::filesystem::path WriteLargeImagePolicy(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "policy.xml") << "<policymap>\n"
                                            "<policy domain=\"resource\" name=\"memory\" value=\"16GiB\"/>\n"
                                            "<policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
                                            "<policy domain=\"resource\" name=\"area\" value=\"4GB\"/>\n"
                                            "<policy domain=\"resource\" name=\"width\" value=\"1MP\"/>\n"
                                            "<policy domain=\"resource\" name=\"height\" value=\"1MP\"/>\n"
                                            "</policymap>\n";
    return folder;
}

// The policy above for this process only. Call before MagickCoreGenesis.
inline void AllowLargeMagickImages()
{
    const auto dir = WriteLargeImagePolicy(std::filesystem::temp_directory_path() / "ampliora-bench-magick");
    setenv("MAGICK_CONFIGURE_PATH", dir.c_str(), 1);
}

// ResizeImage with the Lanczos filter of width x height RGB pixels (8 or 16
// bits per sample) to destWidth x destHeight, once per iteration, a fresh
// output each time, exported to samples of the input's size as the other
// contenders deliver them.
inline void MagickLanczos(benchmark::State& state, const void* rgb, int width, int height, bool sixteen,
                          int destWidth, int destHeight, int threads)
{
    SetMagickResourceLimit(ThreadResource, threads);
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* in = ConstituteImage(width, height, "RGB", sixteen ? ShortPixel : CharPixel, rgb, exception);
    if (!in)
    {
        state.SkipWithError("ConstituteImage failed");
        DestroyExceptionInfo(exception);
        return;
    }
    for (auto _ : state)
    {
        Image* out = ResizeImage(in, destWidth, destHeight, LanczosFilter, 1.0, exception);
        if (!out)
        {
            state.SkipWithError("ResizeImage failed");
            break;
        }
        std::vector<uint8_t> pixels(size_t(destWidth) * destHeight * 3 * (sixteen ? 2 : 1));
        ExportImagePixels(out, 0, 0, destWidth, destHeight, "RGB", sixteen ? ShortPixel : CharPixel, pixels.data(),
                          exception);
        benchmark::DoNotOptimize(pixels.data());
        DestroyImage(out);
    }
    DestroyImage(in);
    DestroyExceptionInfo(exception);
    state.SetItemsProcessed(state.iterations() * int64_t(destWidth) * destHeight);
}

// Starts both peer libraries of the resampling benchmarks: MagickCore with
// the size caps lifted, libvips without its operation cache; false when
// libvips cannot start. StopPeers at the end.
inline bool StartPeers(const char* argv0)
{
    AllowLargeMagickImages();
    MagickCoreGenesis(argv0, MagickFalse);
    if (VIPS_INIT(argv0))
        return false;
    vips_cache_set_max(0);
    return true;
}

inline void StopPeers()
{
    vips_shutdown();
    MagickCoreTerminus();
}

} // namespace bench
