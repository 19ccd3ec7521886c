// ConvertPixelRow throughput in Mpixel/s for common row conversions, each next
// to a memcpy of the same source bytes and a direct cmsDoTransform of the same
// rows; the ratios (ours / peer, above 1 is faster) close the run.
#include "tessary/ConvertPixelRow.h"

#include "support/IccProfiles.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Three contenders run for each case under the names memcpy/, convert/ and lcms/ plus the case
// name, and main finds their rates again by building the same strings after the run, so both loops
// must agree. All three read identical bytes, because one deterministic fill makes the source row.
// Each counts pixels as its items, which lets a copy and a conversion be divided by each other.
// The source profile is not an argument of the conversion, so the convert run sets it before its
// timed loop.
constexpr int kWidth = 4096;

struct Case
{
    const char* name;
    PixelFormat src, dst;
    bool profiled;
};

// Built on first use and kept until exit, so the pointers handed out from it stay valid in every
// run.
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
    // The value is cut to a byte: i = 7 gives 259, stored as 3. Since 37 is odd, the product alone
    // would repeat every 256 bytes; the shifted term makes byte 256 a 2 where byte 0 is 0.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    return row;
}

void SetProfile(const Case& c)
{
    // Both branches make the call, so a run does not depend on which case ran before it.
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
    // Sized by the source format: RGB8_to_RGBA16 copies 12288 bytes here, while its conversion
    // writes 32768.
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state)
    {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the copied bytes count as observed, so the compiler cannot drop the copy.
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
    // Without profiles there is no colour pipeline to build, and the null transform only repacks
    // the samples. The cache is off so that repeated pixels gain nothing.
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
    bench::RateReporter reporter;
    bench::RunAll(argc, argv, reporter);
    bench::PrintComparisonHead("Row conversion against a plain copy and Little CMS's own transform", "Mpixel/s");
    for (const Case& c : kCases)
    {
        const std::string n = c.name;
        const bench::Rate ours = reporter.Find("convert/" + n);
        bench::PrintComparison(c.name, ours, "memcpy of the row", reporter.Find("memcpy/" + n));
        bench::PrintComparison(c.name, ours, "cmsDoTransform", reporter.Find("lcms/" + n));
    }
    benchmark::Shutdown();
    return 0;
}
