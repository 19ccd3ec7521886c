// The whole road: the 16-Mpixel photograph opened as a document, enlarged 2x
// and saved as JPEG at quality 90 with 4:2:0 chroma, by every built method
// through the save job; beside it the vips command (resize 2, which enlarges
// bicubic whatever kernel is asked, then jpegsave) and ImageMagick's convert
// (Lanczos, 200%), on the same file in the same run. Every run is a fresh
// process: its wall time and its peak resident memory (all threads) are
// measured from outside. The closing table gives the medians and the ratios.
// A key may name a preset of the method: "lanczos/without unsharp masking".
#include "BenchPeers.h"
#include "BuiltMethods.h"
#include "MagickPeer.h"

#include "common/MethodPresets.h"
#include "documents/FilterDoc.h"
#include "formats/IxaImageCodec.h"
#include "formats/RegisterImageCodecs.h"
#include "formats/SaveFormatSettings.h"
#include "jobs/ResizeSaveBase.h"
#include "support/TempDir.h"
#include "support/TestPhotos.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{

constexpr int kRepetitions = 3;
constexpr int kQuality = 90;
constexpr char kRoadFlag[] = "--road";

// The save job as the interface runs it, on this thread, reporting nothing.
class RoadJob : public ResizeSaveBase
{
public:
    RoadJob() : ResizeSaveBase(false) {}
    bool UsesPreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(double, double) override { return false; }
    void OnStop() override {}
};

// In the child: opens input, enlarges it 2x with the method of that key and
// saves it as JPEG into output; the exit status.
int RunRoad(const char* key, const char* input, const char* output)
{
    wxInitializer toolkit;
    RegisterImageCodecs();
    RegisterCodec(IxaImageCodec::New);
    jobtest::RegisterBuiltResizeMethods();
    SaveFormatSettings settings = GetSaveFormatSettings();
    settings.jpegQuality = kQuality;
    SetSaveFormatSettings(settings);
    // "key" or "key/preset name".
    const std::string text = key;
    const size_t slash = text.find('/');
    const int64_t index = FindMethodIndex(wxString::FromUTF8(text.substr(0, slash)));
    std::unique_ptr<Filter> method(CreateResizeMethod(index));
    FilterDoc doc;
    if (index < 0 || !method || !doc.OpenFile(wxString::FromUTF8(input), wxString()))
        return 2;
    if (slash != std::string::npos)
    {
        const amMethodPreset* preset = FindPreset(*method, wxString::FromUTF8(text.substr(slash + 1)), false);
        if (!preset)
            return 2;
        method->CopyValuesFrom(preset->values);
    }
    doc.SetMethod(method.get());
    doc.SetSizeMode(kSizeModeHeightFollows);
    doc.SetValue(kFieldWidth, kUnitPixelPercent, 200);
    doc.SetOutputFileName(wxFileName(wxString::FromUTF8(output)));
    doc.SetOutputFormat("jpg");
    doc.existingFileAction = 2;
    RoadJob job;
    job.Start();
    job.Run(&doc, nullptr);
    const bool ok = job.GetResult();
    ClearResizeMethods();
    DeleteAllCodecs();
    return ok ? 0 : 1;
}

struct Contender
{
    std::string name;
    std::vector<std::string> command; // empty: not available
    std::vector<std::string> environment;
};

struct Measured
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the command as a fresh process and measures it from here.
Measured Measure(const Contender& c)
{
    std::vector<char*> argv;
    for (const std::string& a : c.command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (const std::string& e : c.environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return m;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMiB = double(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

void RegisterContender(const Contender& c)
{
    benchmark::RegisterBenchmark(("SaveRoad/" + c.name).c_str(),
                                 [c](benchmark::State& state)
                                 {
                                     if (c.command.empty())
                                     {
                                         state.SkipWithError("not available");
                                         return;
                                     }
                                     for (auto _ : state)
                                     {
                                         const Measured m = Measure(c);
                                         if (!m.ok)
                                         {
                                             state.SkipWithError("the run failed");
                                             break;
                                         }
                                         state.SetIterationTime(m.seconds);
                                         state.counters["peak_MiB"] = m.peakMiB;
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
}

// The program of that name on the search path; empty when there is none.
std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();)
    {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], kRoadFlag) == 0)
        return RunRoad(argv[2], argv[3], argv[4]);

    const std::string input = amtest::LargePhotoPath();
    if (input.empty())
    {
        std::fprintf(stderr, "SaveRoad_bench: the 16-Mpixel photograph is not available\n");
        return 0;
    }
    amtest::TempDir out;
    const std::string self = "/proc/self/exe";
    const std::string ourOutput = (out / "ours.jpg").string();
    // Every method key, Lanczos first: the goal is set for it.
    std::vector<std::string> keys = {"lanczos"};
    {
        wxInitializer toolkit;
        jobtest::RegisterBuiltResizeMethods();
        for (int64_t i = 0; i < GetResizeMethodCount(); ++i)
            if (GetResizeMethod(i)->GetKey() != "lanczos")
                keys.push_back(GetResizeMethod(i)->GetKey().utf8_string());
        ClearResizeMethods();
    }
    std::vector<Contender> contenders;
    for (const std::string& key : keys)
        contenders.push_back({key, {self, kRoadFlag, key, input, ourOutput}, {}});
    // The kernels' default presets sharpen after enlarging; the peers do not.
    contenders.insert(
        contenders.begin() + 1,
        {"lanczos-nousm", {self, kRoadFlag, "lanczos/without unsharp masking", input, ourOutput}, {}});
    // The peers' defaults keep full chroma at quality 90: 4:2:0 is asked for.
    const std::string vips = FindProgram("vips");
    contenders.push_back(
        {"vips",
         vips.empty()
             ? std::vector<std::string>()
             : std::vector<std::string>{vips, "resize", input,
                                        (out / "vips.jpg").string() + "[Q=90,subsample-mode=on]", "2"},
         {}});
    const std::string convert = FindProgram("convert-im6.q16");
    const std::filesystem::path policy = bench::WriteLargeImagePolicy(out / "magick-policy");
    contenders.push_back(
        {"convert",
         convert.empty()
             ? std::vector<std::string>()
             : std::vector<std::string>{convert, input, "-filter", "Lanczos", "-resize", "200%", "-quality",
                                        "90", "-sampling-factor", "4:2:0", (out / "convert.jpg").string()},
         {"MAGICK_CONFIGURE_PATH=" + policy.string()}});
    for (const Contender& c : contenders)
        RegisterContender(c);

    bench::MedianReporter reporter;
    bench::RunInterleaved(argc, argv, reporter);

    const double vipsTime = reporter.Time("SaveRoad/vips"), convertTime = reporter.Time("SaveRoad/convert");
    const double vipsPeak = reporter.Counter("SaveRoad/vips", "peak_MiB");
    const double convertPeak = reporter.Counter("SaveRoad/convert", "peak_MiB");
    const double bestPeak =
        vipsPeak > 0 && convertPeak > 0 ? std::min(vipsPeak, convertPeak) : std::max(vipsPeak, convertPeak);
    std::printf("\nThe whole road: %s opened, enlarged 2x, saved as JPEG q%d 4:2:0; a fresh process per run, "
                "medians of %d.\n",
                input.c_str(), kQuality, kRepetitions);
    std::printf(
        "Time ratios: the peer's time / ours (above 1: ampliora faster); memory: our peak / the peers' "
        "lower peak (goal for Lanczos: faster than both, memory within 1.5).\n");
    std::printf("%-14s %10s %10s %12s %14s %14s\n", "contender", "wall ms", "peak MiB", "vips/ours",
                "convert/ours", "peak/best");
    for (const Contender& c : contenders)
    {
        const std::string name = "SaveRoad/" + c.name;
        const double t = reporter.Time(name);
        const double peak = reporter.Counter(name, "peak_MiB");
        if (t <= 0)
        {
            std::printf("%-14s %10s\n", c.name.c_str(), "-");
            continue;
        }
        const bool peer = c.name == "vips" || c.name == "convert";
        std::printf("%-14s %10.0f %10.0f", c.name.c_str(), t, peak);
        if (!peer && vipsTime > 0)
            std::printf(" %12.2f", vipsTime / t);
        else
            std::printf(" %12s", "");
        if (!peer && convertTime > 0)
            std::printf(" %14.2f", convertTime / t);
        else
            std::printf(" %14s", "");
        if (!peer && bestPeak > 0)
            std::printf(" %14.2f", peak / bestPeak);
        std::printf("\n");
    }
    return 0;
}
