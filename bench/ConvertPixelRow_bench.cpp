// ConvertPixelRow throughput in Mpixel/s for common row conversions, each next
// to a memcpy of the same source bytes and a direct cmsDoTransform of the same
// rows; the ratios are printed at the end of the run.
#include "tessary/ConvertPixelRow.h"

#include "support/IccProfiles.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int kWidth = 4096;

struct Case
{
    const char* name;
    PixelFormat src, dst;
    bool profiled;
};

const std::vector<uint8_t>& Profile()
{
    static const std::vector<uint8_t> blob = amtest::AdobeCompatibleIccProfile();
    return blob;
}

const Case kCases[] = {
    {"RGB8_to_RGBA16", PixelFormat::FromLcmsType(TYPE_RGB_8), PixelFormat::FromLcmsType(TYPE_RGBA_16), false},
    {"RGBA16_to_RGB8", PixelFormat::FromLcmsType(TYPE_RGBA_16), PixelFormat::FromLcmsType(TYPE_RGB_8), false},
    {"Gray8_to_RGB8", PixelFormat(PF_Gray8), PixelFormat(PF_RGB24), false},
    {"ICC_RGB8_to_RGB8", PixelFormat(PF_RGB24), PixelFormat(PF_BGR24), true},
};

std::vector<uint8_t> SourceRow(const Case& c)
{
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * c.src.GetBytesPerPixel());
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    return row;
}

void SetProfile(const Case& c)
{
    if (c.profiled)
        SetSourceIccProfile(Profile().data(), Profile().size());
    else
        SetSourceIccProfile(nullptr, 0);
}

void BM_Convert(benchmark::State& state, const Case& c)
{
    SetProfile(c);
    const std::vector<uint8_t> src = SourceRow(c);
    std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * c.dst.GetBytesPerPixel());
    for (auto _ : state)
    {
        ConvertPixelRow(c.src, src.data(), dst.data(), c.dst, false, kWidth, true, c.profiled);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_Memcpy(benchmark::State& state, const Case& c)
{
    const std::vector<uint8_t> src = SourceRow(c);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state)
    {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

// The transform a caller would build for the same rows, used directly.
void BM_Lcms(benchmark::State& state, const Case& c)
{
    cmsHPROFILE in =
        c.profiled ? cmsOpenProfileFromMem(Profile().data(), static_cast<cmsUInt32Number>(Profile().size()))
                   : nullptr;
    cmsHPROFILE out = c.profiled ? cmsCreate_sRGBProfile() : nullptr;
    const cmsUInt32Number flags =
        cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC | (c.profiled ? 0 : cmsFLAGS_NULLTRANSFORM);
    cmsHTRANSFORM t =
        cmsCreateTransform(in, c.src.GetLcmsType(), out, c.dst.GetLcmsType(), INTENT_PERCEPTUAL, flags);
    const std::vector<uint8_t> src = SourceRow(c);
    std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * c.dst.GetBytesPerPixel());
    for (auto _ : state)
    {
        cmsDoTransform(t, src.data(), dst.data(), kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
    cmsDeleteTransform(t);
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
}

// Console output plus a closing table of time ratios from the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-20s %16s %16s\n", "case", "convert/memcpy", "convert/lcms2");
        for (const Case& c : kCases)
        {
            const std::string n = c.name;
            const double conv = m_times["convert/" + n], copy = m_times["memcpy/" + n],
                         lcms = m_times["lcms/" + n];
            if (conv > 0 && copy > 0 && lcms > 0)
                std::printf("%-20s %15.2fx %15.2fx\n", c.name, conv / copy, conv / lcms);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    InitColorManagement();
    for (const Case& c : kCases)
    {
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), BM_Memcpy, c);
        benchmark::RegisterBenchmark((std::string("convert/") + c.name).c_str(), BM_Convert, c);
        benchmark::RegisterBenchmark((std::string("lcms/") + c.name).c_str(), BM_Lcms, c);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
