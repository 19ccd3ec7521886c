// Opening photographs into memory, beside libvips on one thread: the 16- and
// 20-Mpixel JPEGs and a PNG and an LZW TIFF made from the 16-Mpixel one,
// decoded whole (one image) and into row chunks; wall time, and the peak
// memory of each contender measured in a fresh process of its own. Then
// switching between two documents (large ones are decoded again, small ones
// come from the cached-image list) and reading rows through the line cache.
#include "BenchPeers.h"

#include "cache/memcache.h"
#include "common/OpenImage.h"
#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/ImageLine.h"
#include "formats/RegisterImageCodecs.h"
#include "formats/SaveFormatSettings.h"
#include "support/TestPhotos.h"
#include "tessary/IxaImage.h"
#include "tessary/wxIxaFile.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Measures how long photographs take to open and how much memory that needs, for two loaders of
// this project and for libvips. A normal start prepares the files, registers the timing cases,
// runs them and prints the tables. For figures from a fresh process, MeasureFirstOpen starts this
// same program with --peak-child, and RunPeakChild opens one file there and sends three numbers
// back through a pipe. The registered cases hold pointers into g_photos, so the list must be
// complete before registration. The tables find their times by the registered names, which
// therefore have to match the lookups.
extern char** environ;

namespace
{

struct Photo
{
    std::string name;
    std::string path;
    // Filled in by Prepare from the file's header. It is the unit of the byte rate and of the
    // memory table.
    uint64_t decodedBytes = 0;
};

// Entry 0 is the 16-Mpixel JPEG, which BM_Lines and the document cases rely on. The vector must
// not grow once main has handed out addresses of its elements.
std::vector<Photo> g_photos;
std::filesystem::path g_workDir;

// The values index kContenderNames and the result arrays in main, so the order of both must stay
// the same. kNone has to stay last, because RunPeakChild uses it as the end of its name search.
enum Contender
{
    kIxa,   // LoadIxaImageFromFile
    kLines, // LoadLineImageFromFile
    kVips,  // vips_image_new_from_file + vips_image_wio_input
    kNone,  // start-up only: the baseline of the memory figures
};
// These strings are part of the benchmark names and also the argument that selects the contender
// in the child process.
const char* const kContenderNames[] = {"ampliora_image", "ampliora_lines", "vips", "none"};

// The opened image is dropped before the function returns, so releasing it belongs to the measured
// time.
bool OpenOnce(Contender who, const std::string& path)
{
    if (who == kVips)
    {
        VipsImage* image = vips_image_new_from_file(path.c_str(), NULL);
        // Opening with libvips may read no more than the header. Asking for the whole image in
        // memory forces the decoding, without which the comparison would not be equal.
        const bool ok = image && vips_image_wio_input(image) == 0;
        if (image)
            g_object_unref(image);
        return ok;
    }
    if (who == kNone)
        return true;
    IxaFilePtr file(wxIxaFile::Open(path.c_str(), IxaFile::kRead));
    if (!file)
        return false;
    if (who == kIxa)
        return LoadIxaImageFromFile(file.get(), "") != nullptr;
    return LoadLineImageFromFile(file.get(), "") != nullptr;
}

void StartUp(const char* argv0)
{
    // Static, so the toolkit stays initialised after this function returns and until the process
    // ends.
    static wxInitializer toolkit;
    if (VIPS_INIT(argv0))
        std::exit(1);
    // With the operation cache off, opening the same file again cannot be answered from an earlier
    // result. The next line holds libvips to one thread.
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    RegisterImageCodecs();
}

// What one open costs in a fresh process.
struct FirstOpen
{
    double ms = 0;          // wall time
    // The -1 here and below marks a figure that could not be measured, and main carries that mark
    // through its subtraction of the baseline.
    long totalKiB = -1;     // resident peak, file pages mapped by a decoder included
    long anonymousKiB = -1; // resident and private peak: what the process allocated
};

// The resident peak of this process in KiB (per address space, so a fresh
// process counts from its own start).
long ResidentPeakKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    // A line that does not match leaves kib untouched, so the result stays -1 when the file cannot
    // be opened or has no such entry.
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

// Resident pages that belong to no file, in KiB.
long AnonymousKiB()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0, shared = 0;
    const bool ok = statm && std::fscanf(statm, "%ld %ld %ld", &size, &resident, &shared) == 3;
    if (statm)
        std::fclose(statm);
    // The counts are in pages. With 4096-byte pages, 5000 resident and 2000 shared pages give 3000
    // * 4 = 12000 KiB.
    return ok ? (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The first open in a fresh process that starts up and opens the file once
// with one contender; -1 figures when it fails.
FirstOpen MeasureFirstOpen(Contender who, const std::string& path)
{
    // Resolving the link gives the real path of the running program, whatever argv[0] and the
    // current directory are.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The argument array needs writable character pointers, so the strings are held in local
    // copies that outlive the spawn call.
    std::string flag = "--peak-child", name = kContenderNames[who], file = path;
    char* args[] = {self.data(), flag.data(), name.data(), file.data(), nullptr};
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end takes the place of standard output, so what RunPeakChild
    // prints arrives here.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end before reading. Otherwise a child that exits
    // without printing would leave the read waiting for an end of file that never comes.
    close(pipeEnds[1]);
    char text[96] = {};
    // The read is one byte shorter than the zeroed buffer, so the text stays terminated for
    // sscanf. It blocks until the child writes or exits.
    const ssize_t n = started ? read(pipeEnds[0], text, sizeof text - 1) : -1;
    close(pipeEnds[0]);
    int status = 0;
    FirstOpen first;
    // The order of the tests matters: waitpid is skipped when nothing was started, and the status
    // is examined after a successful wait. The child's exit codes 2 and 3 both end up as the
    // default figures, and a partly parsed result is dropped.
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        n <= 0 || std::sscanf(text, "%lf %ld %ld", &first.ms, &first.totalKiB, &first.anonymousKiB) != 3)
        return {};
    return first;
}

// Opens the file and prints the wall time, the resident peak and the
// anonymous peak, which a thread samples every 200 us while the file is opened.
int RunPeakChild(const char* argv0, const char* contender, const char* path)
{
    // Start-up comes before the first memory reading and before the clock, so its time is not
    // counted. Its memory is included and is subtracted later through the kNone run.
    StartUp(argv0);
    int who = kIxa;
    // An unknown name runs past kNone and is refused with exit code 3, while "vips" stops at 2.
    while (who <= kNone && std::strcmp(contender, kContenderNames[who]) != 0)
        ++who;
    if (who > kNone)
        return 3;
    std::atomic<bool> done{false};
    std::atomic<long> anonymous{AnonymousKiB()};
    std::thread sampler(
        [&]
        {
            // While this loop runs, no other thread writes the value, so reading it, taking the
            // maximum and storing it need not be one atomic step. The main thread adds its own
            // last reading after the join.
            while (!done)
            {
                anonymous = std::max(anonymous.load(), AnonymousKiB());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    const auto start = std::chrono::steady_clock::now();
    const bool ok = OpenOnce(Contender(who), path);
    // The clock is read before the sampler is told to stop, so waiting for that thread does not
    // lengthen the result.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    anonymous = std::max(anonymous.load(), AnonymousKiB());
    if (!ok)
        return 2;
    // The parent parses exactly these three numbers in this order, so the format has to change in
    // both places. A failed open prints nothing.
    std::printf("%.3f %ld %ld\n", ms, ResidentPeakKiB(), anonymous.load());
    return 0;
}

// The decoded image saved by our own encoder (for the PNG and TIFF inputs).
bool SaveAs(const std::string& source, const char* extension, const std::string& target)
{
    IxaFilePtr in(wxIxaFile::Open(source.c_str(), IxaFile::kRead));
    std::unique_ptr<LineImage> image = in ? LoadLineImageFromFile(in.get(), "") : nullptr;
    std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension(extension));
    IxaFile* out = wxIxaFile::Open(target.c_str(), IxaFile::kCreated);
    // Reached with whichever of the three could be created. The output is a raw pointer, so this
    // path has to close it itself.
    if (!image || !encoder || !out)
    {
        if (out)
            out->CloseFile();
        return false;
    }
    hv::ImageInfo info;
    info.Init(image->GetWidth(), image->GetHeight(), image->GetPixelFormat(), 300, 300);
    bool ok = encoder->Open(out, info, 1, 1);
    // The first line that fails ends the loop, and the encoder is closed in that case too.
    for (uint32_t y = 0; ok && y < image->GetHeight(); ++y)
    {
        ImageLine line(image->GetWidth(), image->GetPixelFormat(), image->GetRow(y));
        ok = encoder->WriteLine(line);
    }
    encoder->Close(true);
    return ok;
}

bool Prepare()
{
    // The 16-Mpixel photograph is required, since the PNG, the TIFF and the document cases are
    // made from it. Without the 20-Mpixel one its row is left out.
    const std::string jpeg16 = amtest::LargePhotoPath(), jpeg20 = amtest::LargerPhotoPath();
    if (jpeg16.empty())
        return false;
    // mkdtemp replaces the X characters in place, which is why this is an array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/ampliora-open-bench.XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    g_workDir = pattern;
    g_photos.push_back({"jpeg_16mp", jpeg16});
    if (!jpeg20.empty())
        g_photos.push_back({"jpeg_20mp", jpeg20});
    SaveFormatSettings options = GetSaveFormatSettings();
    options.pngCompression = 1;
    options.tiffCompression = kTiffCompressionLzw;
    // Must come before the SaveAs calls, so that the new compression settings are in force when
    // the two files are encoded.
    SetSaveFormatSettings(options);
    const std::string png = (g_workDir / "photo16.png").string(), tif = (g_workDir / "photo16.tif").string();
    // A copy that cannot be written is left out of the list, and the benchmarks go on without it.
    if (SaveAs(jpeg16, "png", png))
        g_photos.push_back({"png_16mp", png});
    if (SaveAs(jpeg16, "tif", tif))
        g_photos.push_back({"tiff_lzw_16mp", tif});
    for (Photo& p : g_photos)
    {
        IxaFilePtr file(wxIxaFile::Open(p.path.c_str(), IxaFile::kRead));
        hv::ImageInfo info;
        if (file && ReadImageFileInfo(file.get(), info, FormatDecoder::kReadHeader, nullptr))
            p.decodedBytes = info.GetBytesPerLine() * info.GetHeight();
    }
    return true;
}

void BM_Open(benchmark::State& state, Contender who, const Photo* photo)
{
    for (auto _ : state)
        if (!OpenOnce(who, photo->path))
        {
            state.SkipWithError("cannot open");
            return;
        }
    // The rate refers to decoded bytes and not to the size of the file, which keeps files of
    // different compression comparable.
    state.SetBytesProcessed(int64_t(state.iterations() * photo->decodedBytes));
}

// The header alone, as a document reads it before the first decode: the size
// is known without decoding the pixels.
void BM_Header(benchmark::State& state, const Photo* photo)
{
    // The file is opened anew in each iteration, so the cost of opening it is part of the figure.
    for (auto _ : state)
    {
        IxaFilePtr file(wxIxaFile::Open(photo->path.c_str(), IxaFile::kRead));
        hv::ImageInfo info;
        if (!file || !ReadImageFileInfo(file.get(), info, FormatDecoder::kReadHeader, nullptr))
        {
            state.SkipWithError("cannot read the header");
            return;
        }
    }
}

// A document as the caches see it.
class Document : public CacheableImage
{
public:
    explicit Document(const std::string& path) : m_path(wxString::FromUTF8(path)) {}
    const wxString& GetPath() const override { return m_path; }
    const wxString& GetSourceKind() const override { return m_kind; }
    // The same time is returned on each call, so a document does not look modified between two
    // loads.
    int64_t UpdateFileTime() override { return 1; }
    // Rows of the decoded source converted to the display format, as the
    // document image serves them unturned.
    void FillLine(int x, int y, int count, void* out) override
    {
        // Wraps count pixels starting at column x in the source's own format; the conversion to
        // ARGB then writes them to out. SetSource must have been called before.
        const ImageLine line(uint32_t(count), m_source->GetPixelFormat(), m_source->GetPixelAddress(x, y));
        ConvertCachedLine(line, PixelFormat(PF_ARGB32), out);
    }
    void SetSource(const LineImage* source) { m_source = source; }

private:
    wxString m_path, m_kind;
    // Not owned. BM_Lines keeps the image in a pointer declared before its document, so the image
    // outlives it. BM_Switch leaves this null.
    const LineImage* m_source = nullptr;
};

// Switching the current source between two documents, two switches an iteration.
void BM_Switch(benchmark::State& state, ImageCache* cache, const std::string* a, const std::string* b)
{
    // Both documents live through the whole loop, so an iteration measures the two loads and not
    // the creation of the documents.
    Document first(*a), second(*b);
    for (auto _ : state)
        if (!cache->Load(first, false) || !cache->Load(second, false))
        {
            state.SkipWithError("cannot open");
            return;
        }
    state.SetItemsProcessed(state.iterations() * 2);
}

// Reading every row of the operated source: through an emptied line cache
// (every row filled), through a full one (every row found), and converted
// directly without the cache.
enum LineRead
{
    kFillEveryRow,
    kFindEveryRow,
    kConvertDirectly,
};

void BM_Lines(benchmark::State& state, LineRead mode)
{
    IxaFilePtr file(wxIxaFile::Open(g_photos[0].path.c_str(), IxaFile::kRead));
    const std::unique_ptr<LineImage> source = LoadLineImageFromFile(file.get(), "");
    if (!source)
    {
        state.SkipWithError("cannot open");
        return;
    }
    Document doc(g_photos[0].path);
    doc.SetSource(source.get());
    const int width = int(source->GetWidth()), height = int(source->GetHeight());
    std::vector<uint32_t> row(static_cast<size_t>(width));
    // Sets the cache up for rows of this width and reads each row once before the timing, so that
    // the find mode already starts on rows that were read.
    SetupLineCache(width, PixelFormat(PF_ARGB32));
    for (int y = 0; y < height; ++y)
        ReadCachedLine(doc, 0, y, width);
    for (auto _ : state)
    {
        // Runs inside the timed loop, since the rows must be missing again at the start of each
        // pass. Its cost is therefore part of the fill figure.
        if (mode == kFillEveryRow)
            GetLineCache().Configure(width, PixelFormat(PF_ARGB32), 0);
        // The direct mode writes into the one row buffer over and over. The cached modes discard
        // the returned row, so DoNotOptimize keeps the compiler from treating the result as
        // unused.
        for (int y = 0; y < height; ++y)
            if (mode == kConvertDirectly)
                doc.FillLine(0, y, width, row.data());
            else
                benchmark::DoNotOptimize(ReadCachedLine(doc, 0, y, width));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
    GetLineCache().Release();
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before anything else, so a child neither creates a work directory nor registers
    // benchmarks.
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0)
        return RunPeakChild(argv[0], argv[2], argv[3]);
    StartUp(argv[0]);
    if (!Prepare())
    {
        std::fprintf(stderr, "OpenImage_bench: the test photograph is not available\n");
        return 0;
    }
    // p refers to the element inside g_photos and not to a copy, so its address stays valid for
    // the benchmark after this loop ends.
    for (const Photo& p : g_photos)
        benchmark::RegisterBenchmark(("header/" + p.name).c_str(), BM_Header, &p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    // kNone is left out because it does no work here; it serves the fresh-process measurement.
    for (const Photo& p : g_photos)
        for (Contender who : {kIxa, kLines, kVips})
            benchmark::RegisterBenchmark(("open/" + p.name + "/" + kContenderNames[who]).c_str(), BM_Open,
                                         who, &p)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();

    // The switch cases are given the addresses of these strings, so the strings must stay alive
    // and unchanged until the benchmarks have run.
    static std::string largeA, largeB, smallA, smallB;
    largeA = g_photos[0].path;
    // With a single photograph in the list, both large documents name the same file.
    largeB = g_photos.size() > 1 ? g_photos[1].path : g_photos[0].path;
    smallA = (g_workDir / "small_a.png").string();
    smallB = (g_workDir / "small_b.png").string();
    // Two documents of 2.3 Mpixel each (7 MB decoded): both fit the cached-image list.
    for (const std::string* small : {&smallA, &smallB})
    {
        IxaFilePtr in(wxIxaFile::Open(largeA.c_str(), IxaFile::kRead));
        std::unique_ptr<IxaImage> whole = in ? LoadIxaImageFromFile(in.get(), "") : nullptr;
        IxaImage cut;
        // The two cuts take columns 0 to 1799 and 1000 to 2799, so they differ in content. cut is
        // declared after whole and is therefore destroyed first.
        if (whole && cut.AttachSubImage(*whole, small == &smallA ? 0 : 1000, 0, 1800, 1300))
        {
            std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension("png"));
            hv::ImageInfo info;
            info.Init(1800, 1300, cut.GetFormat(), 300, 300);
            IxaFile* out = wxIxaFile::Open(small->c_str(), IxaFile::kCreated);
            bool ok = out && encoder->Open(out, info, 1, 1);
            // Written row by row through GetRow, since the rows of a cut need not lie directly
            // behind one another.
            for (int y = 0; ok && y < 1300; ++y)
            {
                ImageLine line(1800, cut.GetFormat(), cut.GetRow(y));
                ok = encoder->WriteLine(line);
            }
            encoder->Close(true);
        }
    }
    // The large pair goes through the line-image cache and the small pair below through the other
    // one, so the two cases exercise different caches.
    benchmark::RegisterBenchmark("switch/large_documents", BM_Switch, &GetLineImageCache(), &largeA, &largeB)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Microseconds here and milliseconds above are also the units in which the closing text prints
    // the two results, so a changed unit needs a changed text.
    benchmark::RegisterBenchmark("switch/small_documents", BM_Switch, &GetIxaImageCache(), &smallA, &smallB)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("lines/fill_every_row", BM_Lines, kFillEveryRow)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("lines/find_every_row", BM_Lines, kFindEveryRow)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("lines/convert_directly", BM_Lines, kConvertDirectly)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The first open in a fresh process, median of three, against the start-up alone.
    const auto firstOpen = [](Contender who, const std::string& path)
    {
        FirstOpen runs[3];
        for (FirstOpen& r : runs)
            r = MeasureFirstOpen(who, path);
        // Sorting by time selects one whole run, so the memory figures belong to the same process
        // as the median time. A failed run has time 0 and sorts first: times of 0, 45 and 40 give
        // the run of 40 ms.
        std::sort(std::begin(runs), std::end(runs),
                  [](const FirstOpen& a, const FirstOpen& b) { return a.ms < b.ms; });
        return runs[1];
    };
    std::printf(
        "\nOpen on one thread, wall time in ms: repeated in this process, and the first open in a fresh "
        "one\n");
    std::printf("%-14s | %7s %7s %7s | %6s %6s | %7s %7s %7s | %6s %6s\n", "file", "image", "lines", "vips",
                "vips/", "vips/", "image", "lines", "vips", "vips/", "vips/");
    std::printf("%-14s | %7s %7s %7s | %6s %6s | %7s %7s %7s | %6s %6s\n", "", "", "", "", "image", "lines",
                "first", "first", "first", "image", "lines");
    // Indexed by contender and then by photograph. The memory table reads it with the index of
    // g_photos, so the entries have to be added in that order.
    std::vector<FirstOpen> measured[3];
    for (const Photo& p : g_photos)
    {
        const std::string base = "open/" + p.name + "/";
        // The library appends /real_time to the name of a benchmark registered with UseRealTime,
        // so the lookup must include it.
        const double image = reporter.MedianTime(base + "ampliora_image/real_time");
        const double lines = reporter.MedianTime(base + "ampliora_lines/real_time");
        const double vips = reporter.MedianTime(base + "vips/real_time");
        // Four entries, because kNone supplies the start-up baseline. With three runs for each
        // contender, one photograph starts twelve processes.
        FirstOpen first[4];
        for (Contender who : {kIxa, kLines, kVips, kNone})
            first[who] = firstOpen(who, p.path);
        for (Contender who : {kIxa, kLines, kVips})
            measured[who].push_back(first[who]);
        // The times of libvips are divided by ours, so a value above 1 means libvips took longer:
        // 120 ms against 80 ms gives 1.50. A divisor of 0 gives 0.
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%-14s | %7.1f %7.1f %7.1f | %6.2f %6.2f | %7.1f %7.1f %7.1f | %6.2f %6.2f\n",
                    p.name.c_str(), image, lines, vips, ratio(vips, image), ratio(vips, lines),
                    first[kIxa].ms, first[kLines].ms, first[kVips].ms, ratio(first[kVips].ms, first[kIxa].ms),
                    ratio(first[kVips].ms, first[kLines].ms));
        // Memory above the start-up alone, as a multiple of the decoded size.
        for (Contender who : {kIxa, kLines, kVips})
        {
            // A reference into the stored result, so the absolute figures are replaced by the
            // growth over start-up: 90000 KiB against a baseline of 30000 KiB leaves 60000.
            FirstOpen& m = measured[who].back();
            m.totalKiB = first[who].totalKiB < 0 ? -1 : first[who].totalKiB - first[kNone].totalKiB;
            m.anonymousKiB =
                first[who].anonymousKiB < 0 ? -1 : first[who].anonymousKiB - first[kNone].anonymousKiB;
        }
    }
    std::printf(
        "\nPeak memory of the first open above start-up, as a multiple of the decoded size: allocated "
        "(anonymous)\nand resident (with the file pages a decoder maps)\n");
    std::printf("%-14s %8s | %-17s | %-17s\n", "file", "decoded", "allocated", "resident");
    std::printf("%-14s %8s | %5s %5s %5s | %5s %5s %5s\n", "", "MB", "image", "lines", "vips", "image",
                "lines", "vips");
    for (size_t i = 0; i < g_photos.size(); ++i)
    {
        const double decoded = double(g_photos[i].decodedBytes);
        // Converts KiB to bytes before dividing: 46875 KiB for a decoded size of 48,000,000 bytes
        // gives 1.00. A figure marked as failed is shown as 0.00.
        const auto times = [&](long kib) { return kib < 0 ? 0.0 : double(kib) * 1024 / decoded; };
        std::printf("%-14s %8.1f | %5.2f %5.2f %5.2f | %5.2f %5.2f %5.2f\n", g_photos[i].name.c_str(),
                    decoded / 1e6, times(measured[kIxa][i].anonymousKiB),
                    times(measured[kLines][i].anonymousKiB), times(measured[kVips][i].anonymousKiB),
                    times(measured[kIxa][i].totalKiB), times(measured[kLines][i].totalKiB),
                    times(measured[kVips][i].totalKiB));
    }
    std::printf("\nHeader alone (size, format, resolution, profile):");
    for (const Photo& p : g_photos)
        std::printf(" %s %.2f ms", p.name.c_str(), reporter.MedianTime("header/" + p.name + "/real_time"));
    std::printf("\n");
    // An iteration of BM_Switch makes two switches, so half its time is the cost of one.
    const double perSwitchLarge = reporter.MedianTime("switch/large_documents/real_time") / 2;
    const double perSwitchSmall = reporter.MedianTime("switch/small_documents/real_time") / 2;
    std::printf(
        "\nDocument switch: two large documents %.1f ms (decoded again each time), two small ones %.1f us "
        "(from the cached-image list)\n",
        perSwitchLarge, perSwitchSmall);
    const double fill = reporter.MedianTime("lines/fill_every_row/real_time");
    const double find = reporter.MedianTime("lines/find_every_row/real_time");
    const double direct = reporter.MedianTime("lines/convert_directly/real_time");
    std::printf(
        "Line cache, every row of the 16-Mpixel photo as ARGB: filled %.1f ms, found %.3f ms, converted "
        "directly %.1f ms (found %.0fx faster)\n",
        fill, find, direct, find > 0 ? direct / find : 0);

    // The caches are emptied while the codecs are still registered. The work directory is removed
    // after the timing is over, since the PNG, the TIFF and the two small documents lie in it.
    ReleaseImageCaches();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_workDir);
    DeleteAllCodecs();
    vips_shutdown();
    return 0;
}
