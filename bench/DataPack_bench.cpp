// Packed data files of 12,500 to 200,000 small entries. Unpacking through the
// datapack operations is timed against writing the same files with plain
// POSIX calls in the same iteration (counter vs_posix); packing and opening
// every entry of an archive in memory are timed alone. The time per entry
// (counter us_per_entry or ns_per_entry) stays flat as the archive grows when
// no lookup depends on the number of entries.
#include "DataPack.h"

#include "tessary/DataFileSys.h"
#include "tessary/MemFile.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kFolders = 100;
constexpr size_t kEntryBytes = 64;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Entry i of an archive: "groupNNN\fileNNNNNN.bin" holding 64 bytes.
std::string EntryName(int i, char separator)
{
    char name[64];
    std::snprintf(name, sizeof name, "group%03d%cfile%06d.bin", i % kFolders, separator, i);
    return name;
}

std::string EntryData(int i)
{
    std::string data(kEntryBytes, 'a');
    for (size_t b = 0; b < data.size(); ++b)
        data[b] = static_cast<char>(i * 31 + static_cast<int>(b));
    return data;
}

// A temporary folder holding the source files of each size, their archive
// and room for the unpacked copies; removed at exit.
class Workspace
{
public:
    Workspace()
    {
        std::string templ = (fs::temp_directory_path() / "ampliora-bench-XXXXXX").string();
        m_root = mkdtemp(templ.data());
    }
    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // The folder of n source files and their archive, made on first use.
    const fs::path& Archive(int n)
    {
        auto found = m_archives.find(n);
        if (found != m_archives.end())
            return found->second;
        const fs::path source = m_root / ("source-" + std::to_string(n));
        WriteFilesPosix(source, n);
        const fs::path archive = m_root / ("archive-" + std::to_string(n) + ".dat");
        std::string error;
        if (datapack::PackFolder(source.string(), archive.string(), error) != n)
        {
            std::fprintf(stderr, "packing failed: %s\n", error.c_str());
            std::abort();
        }
        return m_archives.emplace(n, archive).first->second;
    }

    fs::path Source(int n) const { return m_root / ("source-" + std::to_string(n)); }
    fs::path Scratch(const char* name) const { return m_root / name; }

    // What any unpacker must at least do: one folder per group, then create,
    // write and close each file.
    static void WriteFilesPosix(const fs::path& folder, int n)
    {
        for (int g = 0; g < kFolders; ++g)
            fs::create_directories(folder / EntryName(g, '/').substr(0, 8));
        for (int i = 0; i < n; ++i)
        {
            const std::string path = (folder / EntryName(i, '/')).string();
            const std::string data = EntryData(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
                ::close(fd) != 0)
                std::abort();
        }
    }

private:
    fs::path m_root;
    std::map<int, fs::path> m_archives;
};

Workspace& Space()
{
    static Workspace space;
    return space;
}

void Clear(const fs::path& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void BM_UnpackArchive(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const fs::path archive = Space().Archive(n);
    const fs::path out = Space().Scratch("unpacked");
    double own = 0, peer = 0;
    for (auto _ : state)
    {
        Clear(out);
        const Clock::time_point posixStart = Clock::now();
        Workspace::WriteFilesPosix(out, n);
        peer += Seconds(Clock::now() - posixStart);
        Clear(out);

        std::string error;
        const Clock::time_point start = Clock::now();
        if (!datapack::UnpackArchive(archive.string(), out.string(), error))
            state.SkipWithError(error.c_str());
        const double seconds = Seconds(Clock::now() - start);
        state.SetIterationTime(seconds);
        own += seconds;
    }
    Clear(out);
    state.counters["us_per_entry"] = own / static_cast<double>(state.iterations()) / n * 1e6;
    state.counters["vs_posix"] = own / peer;
}
BENCHMARK(BM_UnpackArchive)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Times each pass of the loop with the benchmark's manual clock and reports
// the mean time per entry (scale 1e6: microseconds, 1e9: nanoseconds).
template <typename Pass>
void TimePerEntry(benchmark::State& state, int n, double scale, const char* counter, Pass pass)
{
    double total = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        pass();
        const double seconds = Seconds(Clock::now() - start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters[counter] = total / static_cast<double>(state.iterations()) / n * scale;
}

void BM_PackFolder(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Space().Archive(n); // makes the source files
    const fs::path archive = Space().Scratch("packed.dat");
    TimePerEntry(state, n, 1e6, "us_per_entry",
                 [&]
                 {
                     std::string error;
                     if (datapack::PackFolder(Space().Source(n).string(), archive.string(), error) != n)
                         state.SkipWithError(error.c_str());
                 });
}
BENCHMARK(BM_PackFolder)->Arg(12500)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Loading an archive from memory and opening every entry by name, in another
// case than it was stored in.
void BM_OpenEveryEntry(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<DataFileSys> built(DataFileSys::New(nullptr, 0, false));
    std::vector<std::string> lookups;
    for (int i = 0; i < n; ++i)
    {
        const std::string data = EntryData(i);
        IxaFile* file = built->Create(EntryName(i, '\\').c_str());
        file->Write(data.data(), static_cast<uint32_t>(data.size()));
        file->CloseFile();
        std::string upper = EntryName(i, '\\');
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lookups.push_back(upper);
    }
    IxaFilePtr bytes(MemFile::New());
    built->Save(bytes.get());
    const auto* archive = static_cast<const MemFile*>(bytes.get());
    TimePerEntry(state, n, 1e9, "ns_per_entry",
                 [&]
                 {
                     std::unique_ptr<DataFileSys> pack(DataFileSys::New(
                         archive->GetData(), static_cast<uint64_t>(bytes->GetSize()), false));
                     for (const std::string& name : lookups)
                     {
                         IxaFilePtr entry(pack->OpenRead(name.c_str()));
                         benchmark::DoNotOptimize(entry.get());
                     }
                 });
}
BENCHMARK(BM_OpenEveryEntry)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
