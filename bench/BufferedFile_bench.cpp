// Reading a 64 MiB disk file in small requests: through BufferedFile forwards
// and backwards, against plain read(2), a stdio stream with a 128 KiB buffer
// and a mapping.
#include "tessary/BufferedFile.h"
#include "tessary/wxIxaFile.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Every case passes over the whole file once per iteration, so all of them can share one byte
// count and be compared directly. The file is created on the first call of TestFile and then
// shared; each iteration opens it anew and so starts without a position or buffer left from the
// last pass. The request sizes all divide the file size, so a pass consists of full requests only.
constexpr int64_t kFileSize = 64 << 20;

// A temporary file of kFileSize bytes, removed at exit (in the page cache
// after the first pass, so the benchmarks measure the read paths).
struct TempFile
{
    TempFile()
    {
        char name[] = "/tmp/ampliora-bench-XXXXXX";
        // mkstemp replaces the X characters in name, which is why path is copied from it only
        // later.
        const int fd = mkstemp(name);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 13);
        // 64 blocks of 1 MiB. A failed or short write aborts, because the loops below count on the
        // full size; a failed mkstemp ends here too, as writing to descriptor -1 fails.
        for (int64_t done = 0; done < kFileSize; done += static_cast<int64_t>(block.size()))
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

const std::string& TestFile()
{
    // Constructed once, on the first call, and destroyed at normal exit, which unlinks the file.
    static const TempFile file;
    return file.path;
}

// Sets bytes but no items, so the closing table falls back to runs per second: a pass of 20 ms
// appears there as 50.
void Report(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_BufferedForward(benchmark::State& state)
{
    const auto request = static_cast<uint32_t>(state.range(0));
    std::vector<char> buffer(request);
    for (auto _ : state)
    {
        IxaFilePtr file(
            wxIxaFile::Open(TestFile().c_str(), IxaFile::kRead)->Buffered(BufferedFile::kCacheSize));
        // Ends at the first read that returns less than a full request. With 4096 bytes that is
        // after 16384 full reads.
        while (file->Read(buffer.data(), request) == request)
            benchmark::DoNotOptimize(buffer.data());
    }
    Report(state);
}
BENCHMARK(BM_BufferedForward)->Arg(4096)->Arg(65536)->Arg(262144);

void BM_BufferedBackward(benchmark::State& state)
{
    const auto request = static_cast<uint32_t>(state.range(0));
    std::vector<char> buffer(request);
    for (auto _ : state)
    {
        IxaFilePtr file(
            wxIxaFile::Open(TestFile().c_str(), IxaFile::kRead)->Buffered(BufferedFile::kCacheSize));
        // The offset must be signed, as the loop ends when it drops below zero. With 65536 bytes
        // it starts at 67043328 and makes 1024 reads, the last one at 0.
        for (int64_t at = kFileSize - request; at >= 0; at -= request)
        {
            // A read moves the position forwards, so each seek goes back by two requests.
            file->Seek(at, IxaFile::kFromStart);
            file->Read(buffer.data(), request);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Report(state);
}
BENCHMARK(BM_BufferedBackward)->Arg(4096)->Arg(65536);

void BM_PlainRead(benchmark::State& state)
{
    const auto request = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(request);
    for (auto _ : state)
    {
        const int fd = open(TestFile().c_str(), O_RDONLY);
        // One system call per request. The cast keeps the comparison signed, so an error (-1) ends
        // the loop as the end of the file does.
        while (read(fd, buffer.data(), request) == static_cast<ssize_t>(request))
            benchmark::DoNotOptimize(buffer.data());
        close(fd);
    }
    Report(state);
}
BENCHMARK(BM_PlainRead)->Arg(4096)->Arg(65536);

void BM_StdioRead(benchmark::State& state)
{
    const auto request = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(request);
    std::vector<char> streamBuffer(131072);
    for (auto _ : state)
    {
        std::FILE* f = std::fopen(TestFile().c_str(), "rb");
        // The buffer must be set before the first read, and must outlive the stream; it is
        // therefore declared outside the loop that closes the stream.
        std::setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
        while (std::fread(buffer.data(), 1, request, f) == request)
            benchmark::DoNotOptimize(buffer.data());
        std::fclose(f);
    }
    Report(state);
}
BENCHMARK(BM_StdioRead)->Arg(4096)->Arg(65536);

void BM_MappedCopy(benchmark::State& state)
{
    const auto request = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(request);
    for (auto _ : state)
    {
        IxaFilePtr file(wxIxaFile::Open(TestFile().c_str(), IxaFile::kRead));
        const auto* data = static_cast<const char*>(file->AcquireData(IxaFile::kMapRead));
        for (int64_t at = 0; at + static_cast<int64_t>(request) <= kFileSize;
             at += static_cast<int64_t>(request))
        {
            // The copy gives the mapping the same result as a read, the bytes in the caller's
            // buffer, and touches every mapped page.
            std::copy(data + at, data + at + request, buffer.data());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Report(state);
}
BENCHMARK(BM_MappedCopy)->Arg(4096)->Arg(65536);

} // namespace

AMPLIORA_BENCHMARK_MAIN()
