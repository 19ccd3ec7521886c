// The runner end to end over images in memory, with small networks packed
// into a model archive of the test's own: the checks of the argument list,
// output sizes, alpha and channel order, the argument list the tile
// generator builds, failures that zero the target, stopping, and the queues.
#include "EsrganTestNetworks.h"

#include "gfxlib/IxaImageAccessor.h"
#include "renv/ModelArchive.h"
#include "renv/RealEsrganRunner.h"
#include "renv/RealEsrganTaskQueue.h"
#include "support/TempDir.h"
#include "tessary/IxaImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// Gives each test its own temporary folder with an archive of two networks: IdentityX4 under the
// name of model 0, and DropBlueX4 under a name outside the model list. Args builds argument lists
// that point to it.
class RealEsrganRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        esrgantest::ArchiveEntries entries;
        esrgantest::AddNetwork(entries, "realesrgan-x4plus", esrgantest::IdentityX4());
        esrgantest::AddNetwork(entries, "dropblue", esrgantest::DropBlueX4());
        // The models folder in this path matters: with tile size 0 a run succeeds from here, while
        // a data folder outside a models folder is refused.
        m_data = m_dir.Path() / "app" / "models" / "data";
        esrgantest::WriteArchive(m_data, entries);
    }

    // Paints a pattern into the image; with format 22 alpha varies too.
    static void Paint(IxaImage& image, int seed = 0)
    {
        const int w = image.GetWidth(), h = image.GetHeight(), format = image.GetFormat().GetCode();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Masking with 255 wraps the values, so that no channel spills into its neighbour
                // when they are packed. At x = 10, y = 7 alpha is 65 * 4 = 260, which becomes 4.
                const uint32_t r = uint32_t(x * 7 + seed) & 255, g = uint32_t(y * 13) & 255,
                               b = uint32_t(x * y + 50) & 255, a = uint32_t((x * 3 + y * 5) * 4) & 255;
                // Formats other than PF_ARGB32 get full alpha, so they paint as opaque.
                image.SetPixelARGB32(x, y,
                                     (format == PF_ARGB32 ? a << 24 : 0xff000000u) | r << 16 | g << 8 | b);
            }
    }

    bool Run(const RealEsrganArgs& args, IxaImage& source, IxaImage& target, std::string& error)
    {
        return RunRealEsrganOnImages(args, source, target, nullptr, nullptr, &error);
    }

    // The folder and the model come first, so the model name is at index 3, which
    // ChecksTheArgumentList relies on.
    RealEsrganArgs Args(const std::vector<std::string>& more, const std::string& model = "realesrgan-x4plus")
    {
        RealEsrganArgs args{"-m", m_data.string(), "-n", model};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    amtest::TempDir m_dir;
    fs::path m_data;
};

// Nearest x4 of the source, in the target's own format.
void ExpectIdentityX4(const IxaImage& source, const IxaImage& target)
{
    // The sizes are checked first so that x / 4 and y / 4 stay inside the source. A failed ASSERT
    // leaves this helper but not the calling test, which goes on.
    ASSERT_EQ(target.GetWidth(), source.GetWidth() * 4);
    ASSERT_EQ(target.GetHeight(), source.GetHeight() * 4);
    // Alpha is masked off, so images with and without an alpha channel can be compared.
    for (int y = 0; y < target.GetHeight(); ++y)
        for (int x = 0; x < target.GetWidth(); ++x)
            ASSERT_EQ(target.GetPixelARGB32(x, y) & 0xffffff, source.GetPixelARGB32(x / 4, y / 4) & 0xffffff)
                << x << ", " << y;
}

TEST_F(RealEsrganRunner, ChecksTheArgumentList)
{
    // The parent of the data folder, used to show that naming the models folder itself is refused.
    const std::string models = (m_dir.Path() / "app" / "models").string();
    struct Case
    {
        RealEsrganArgs args;
        const char* failure; // part of the message, or null for a run that works
    } cases[] = {
        {Args({"-t", "32"}), nullptr},
        {Args({"-t", "31"}), "below 32"},
        {Args({"-t", "32", "-x"}), nullptr},
        {Args({"-t", "32", "-j", "2:3:2"}), nullptr},
        {Args({"-t", "32", "-j", "1:2,2:2"}), "2 processing thread counts are given for 1 devices"},
        {Args({"-t", "32", "-j", "0:1:1"}), "at least 1"},
        {Args({"-t", "32,32"}), "2 tile sizes are given for 1 devices"},
        {Args({"-t", "32", "-g", "1"}), "there is no device 1"},
        {Args({"-t", "32", "-g", "-1"}), "there is no device -1"},
        {Args({"-t", "32", "-s", "0"}), "not positive"},
        {Args({"-t", "32", "-f", "png"}), "-f is not supported"},
        {Args({"-t", "32", "-v"}), "-v is not supported"},
        {Args({"-t", "32", "-h"}), "-h is not supported"},
        {Args({"-t", "32", "-k"}), "unknown option -k"},
        // A tile size of 0 is chosen by the device for models folders only.
        {Args({}), nullptr},
        {Args({"-t", "0"}), nullptr},
        {{"-m", (m_dir.Path() / "data").string(), "-n", "realesrgan-x4plus", "-t", "0"}, "no tile size"},
        {{"-n", "realesrgan-x4plus", "-t", "32"}, "is not a data or models folder"},
        {{"-m", models, "-n", "realesrgan-x4plus", "-t", "32"}, "models.dat only"},
        {{"-m", m_data.string() + "/", "-n", "realesrgan-x4plus", "-t", "32"}, "models.dat only"},
        {{"-m", m_data.string(), "-t", "32"}, "no model name"},
        {Args({"-t", "32", "-O", "32"}), "overlap"},
        {Args({"-t", "32", "-O", "12"}, "dropblue"), "leave gaps"},
        {{}, "models.dat was not found"},
    };
    // A single source size serves all cases, and the joined arguments are traced so that a failure
    // tells which list it came from.
    for (const Case& c : cases)
    {
        std::string text;
        for (const auto& a : c.args)
            text += a + " ";
        SCOPED_TRACE(text);
        // With tiles of 32 and overlap 12 the step is 20, so a second row of tiles starts within
        // the 24 source rows. The first row has only 24 of its 32 rows, yet the second is placed
        // 32 down, which leaves the gap that the dropblue case expects.
        IxaImage source(40, 24, PixelFormat(PF_RGB24));
        Paint(source);
        // Four times the source, the right size for the cases that run without overlap.
        IxaImage target(160, 96, PixelFormat(PF_RGB24));
        std::string error;
        const bool ok = Run(c.args, source, target, error);
        if (!c.failure)
        {
            ASSERT_TRUE(ok) << error;
            // Runs that get here were built by Args, so index 3 exists and holds the model name. A
            // network that changes colours would not pass the identity comparison.
            if (c.args[3] == "realesrgan-x4plus")
                ExpectIdentityX4(source, target);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.failure), std::string::npos) << error;
    }
}

TEST_F(RealEsrganRunner, TheTargetMustHaveTheOutputSize)
{
    // 250 x 100 with tiles of 100 and overlap 25 gives 1300 x 500; without
    // overlap exactly four times the source.
    IxaImage source(250, 100, PixelFormat(PF_RGB24));
    Paint(source);
    std::string error;
    // Across, tiles start at 0, 75, 150 and 225, so three overlaps are shown twice: (250 + 3 * 25)
    // * 4 = 1300. Down, they start at 0 and 75: (100 + 25) * 4 = 500.
    IxaImage overlapped(1300, 500, PixelFormat(PF_RGB24));
    EXPECT_TRUE(Run(Args({"-t", "100", "-O", "25"}), source, overlapped, error)) << error;
    IxaImage plain(1000, 400, PixelFormat(PF_RGB24));
    EXPECT_TRUE(Run(Args({"-t", "100"}), source, plain, error)) << error;
    ExpectIdentityX4(source, plain);
    // The size that fits without overlap is refused with it, and the message must name the size
    // that is needed.
    IxaImage wrong(1000, 400, PixelFormat(PF_RGB24));
    EXPECT_FALSE(Run(Args({"-t", "100", "-O", "25"}), source, wrong, error));
    EXPECT_NE(error.find("the enlargement 1300 x 500"), std::string::npos) << error;
}

// Format 22 keeps blue first; the network must still see red first. A
// network that clears its third channel clears blue, and alpha comes back
// enlarged bicubically in format 22.
TEST_F(RealEsrganRunner, AlphaSourcesReachTheNetworkRedFirst)
{
    IxaImage source(20, 12, PixelFormat(PF_ARGB32));
    Paint(source);
    IxaImage target(80, 48, PixelFormat(PF_ARGB32));
    std::string error;
    ASSERT_TRUE(Run(Args({"-t", "32"}, "dropblue"), source, target, error)) << error;
    EXPECT_EQ(target.GetFormat().GetCode(), PF_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
        {
            // The mask 0xffff00 keeps red and green, and the low byte is blue. If the channels
            // reached the network blue first, it would clear red instead and the first comparison
            // would fail.
            const uint32_t in = source.GetPixelARGB32(x / 4, y / 4), out = target.GetPixelARGB32(x, y);
            ASSERT_EQ(out & 0xffff00, in & 0xffff00) << x << ", " << y;
            ASSERT_EQ(out & 0xff, 0u) << x << ", " << y;
        }
    // Alpha: the bicubic x4 of the source's alpha, the same in every tile
    // layout.
    IxaImage whole(80, 48, PixelFormat(PF_ARGB32));
    ASSERT_TRUE(Run(Args({"-t", "100"}, "dropblue"), source, whole, error)) << error;
    // Counts the pixels whose alpha differs from that of the source pixel they lie in. Plain
    // repetition would give 0, so one difference is enough to tell the two apart.
    int varied = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
        {
            ASSERT_EQ(target.GetPixelARGB32(x, y) >> 24, whole.GetPixelARGB32(x, y) >> 24) << x << ", " << y;
            varied += (whole.GetPixelARGB32(x, y) >> 24) != (source.GetPixelARGB32(x / 4, y / 4) >> 24);
        }
    EXPECT_GT(varied, 0) << "alpha was repeated, not enlarged";
}

// Other source formats are converted to 8 bits on the way in and back into
// the target's format on the way out; repeated runs give identical bytes.
TEST_F(RealEsrganRunner, ConvertsFormatsAndRepeatsExactly)
{
    IxaImage source(24, 16, PixelFormat(PF_RGB24));
    Paint(source);
    IxaImage wide;
    ASSERT_TRUE(wide.Create(24, 16, PixelFormat(PF_RGB48)));
    // The wide source is a converted copy, so the 24-bit image can still serve as the reference
    // for the result.
    source.Blit(source.GetRect(), wide, 0, 0);
    IxaImage first(96, 64, PixelFormat(PF_RGB48)), second(96, 64, PixelFormat(PF_RGB48));
    std::string error;
    ASSERT_TRUE(Run(Args({"-t", "32"}), wide, first, error)) << error;
    ASSERT_TRUE(Run(Args({"-t", "32"}), wide, second, error)) << error;
    ExpectIdentityX4(source, first);
    // Compares the stored bytes rather than 8-bit pixel values, so a difference in the low bits of
    // the 48-bit format would show too.
    EXPECT_EQ(std::memcmp(first.GetData(), second.GetData(), size_t(first.GetByteSize())), 0);
}

TEST_F(RealEsrganRunner, FailuresZeroTheTargetAndSayWhy)
{
    esrgantest::ArchiveEntries entries;
    esrgantest::AddNetwork(entries, "realesrgan-x4plus", esrgantest::IdentityX4());
    // AddNetwork appends the weights last, so this leaves the network's description alone in the
    // archive.
    entries.pop_back(); // no weights
    const fs::path damagedData = m_dir.Path() / "other" / "data";
    const fs::path archive = esrgantest::WriteArchive(damagedData, entries);
    // An intact archive, read back as bytes so that a case can cut it in half. It needs no
    // weights, as the whole of it is never run.
    const std::string full = amtest::ReadFileBytes(
        esrgantest::WriteArchive(m_dir.Path() / "full" / "data",
                                 {{"realesrgan-x4plus.param", esrgantest::IdentityX4().Param()}})
            .string());
    struct Case
    {
        std::string bytes; // models.dat, or empty to keep the archive without weights
        std::string model;
        // The messages name the missing files: the weights alone for the first case, both files
        // for a model the archive doesn't know.
        const char* message;
    } cases[] = {
        {"", "realesrgan-x4plus", "holds no network \"realesrgan-x4plus\" (realesrgan-x4plus.bin missing"},
        {"", "ultrasharp", "holds no network \"ultrasharp\" (ultrasharp.param and ultrasharp.bin missing"},
        {full.substr(0, full.size() / 2), "realesrgan-x4plus", "is damaged"},
        {std::string(3, 'x'), "realesrgan-x4plus", "is damaged"},
        {"\xff\xff\xff\x7f" + std::string(20, '\0'), "realesrgan-x4plus", "is damaged"},
    };
    for (const Case& c : cases)
    {
        // A case with bytes replaces the archive for good, so cases that need the one without
        // weights must stand before the first that writes.
        if (!c.bytes.empty())
            m_dir.WriteFile("other/data/models.dat", c.bytes);
        IxaImage source(8, 8, PixelFormat(PF_RGB24));
        Paint(source);
        IxaImage target(32, 32, PixelFormat(PF_RGB24));
        // Starts out white, so the zeros checked at the end can only come from the failed run.
        target.Fill(0xffffffff);
        std::string error;
        EXPECT_FALSE(Run({"-m", damagedData.string(), "-n", c.model, "-t", "32"}, source, target, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The path is part of the message in all cases, whether a network is missing or the
        // archive can't be read.
        EXPECT_NE(error.find(archive.string()), std::string::npos) << error;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(target.GetPixelARGB32(x, y) & 0xffffff, 0u);
    }
}

TEST_F(RealEsrganRunner, BuildsTheTileGeneratorsArgumentsFromTheArchive)
{
    {
        amtest::ScopedEnv data("AMPLIORA_DATA_DIR", m_data.string());
        EXPECT_EQ(FindModelArchive(), (m_data / "models.dat").string());
        // The tile size passed on is step plus overlap: 75 + 25 = 100. The list is built although
        // this archive holds no ultrasharp, so building it doesn't check for the network;
        // CheckRealEsrganModel does.
        EXPECT_EQ(
            BuildRealEsrganArgs(4, 1, 75, 25),
            (RealEsrganArgs{"-m", m_data.string(), "-n", "ultrasharp", "-t", "100", "-s", "4", "-O", "25"}));
        // Index 3 is the model name, and a negative model index falls back to the first.
        EXPECT_EQ(BuildRealEsrganArgs(4, -3, 300, 100)[3], "realesrgan-x4plus");
        EXPECT_TRUE(CheckRealEsrganModel(0));
        std::string error;
        // Index 2 is a valid model, but its network isn't in the fixture's archive, and the
        // message must name it.
        EXPECT_FALSE(CheckRealEsrganModel(2, &error));
        EXPECT_NE(error.find("\"ultramix_balanced\""), std::string::npos) << error;

        // The list runs as the generator uses it: overlap mode over a region
        // of whole steps.
        IxaImage source(150, 75, PixelFormat(PF_RGB24));
        Paint(source);
        // Two steps of 75 across give two tiles with one overlap shown twice: (150 + 25) * 4 =
        // 700. One step down gives no overlap: 75 * 4 = 300.
        IxaImage target(4 * 150 + 4 * 25, 4 * 75, PixelFormat(PF_RGB24));
        ASSERT_TRUE(Run(BuildRealEsrganArgs(4, 0, 75, 25), source, target, error)) << error;
    }
    amtest::ScopedEnv empty("AMPLIORA_DATA_DIR", (m_dir.Path() / "nothing").string());
    EXPECT_EQ(FindModelArchive(), "");
    // With no archive to be found the list is empty, and a run with an empty list is refused with
    // a message that models.dat was not found.
    EXPECT_TRUE(BuildRealEsrganArgs(4, 0, 75, 25).empty());
    std::string error;
    EXPECT_FALSE(CheckRealEsrganModel(0, &error));
    EXPECT_EQ(error, "the model archive models.dat is not installed");
}

// The same clamping as in the archive's own name function: below 0 gives the first name, above 2
// the last.
TEST(RealEsrganModels, NamesByIndex)
{
    EXPECT_STREQ(RealEsrganModelName(-1), "realesrgan-x4plus");
    EXPECT_STREQ(RealEsrganModelName(0), "realesrgan-x4plus");
    EXPECT_STREQ(RealEsrganModelName(1), "ultrasharp");
    EXPECT_STREQ(RealEsrganModelName(2), "ultramix_balanced");
    EXPECT_STREQ(RealEsrganModelName(7), "ultramix_balanced");
}

TEST(RealEsrganModels, ArchiveIsLookedForBesideTheProgramThenInTheInstallation)
{
    // Keeps the caller's environment out of the result. Nothing sets the variable again
    // afterwards, so tests that need it must set it themselves.
    unsetenv("AMPLIORA_DATA_DIR");
    const auto places = ModelArchiveCandidates();
    // On Linux this link gives the running program's real path, whatever the working directory or
    // the name it was started by.
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
    // An assertion rather than an expectation, because the lines below index the list.
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(places[0], (exe / "data" / "models.dat").string());
    EXPECT_EQ(places[1], (exe.parent_path() / "share" / "ampliora" / "data" / "models.dat").string());
    EXPECT_NE(places.back().find("share/ampliora/data/models.dat"), std::string::npos);
}

// The archive the build packs from the fetched networks holds model 0.
TEST(RealEsrganModels, TheBuildsArchiveHoldsRealEsrganX4Plus)
{
    // The folder is a string literal that the build defines, joined to the file name at run time.
    const std::string archive = std::string(AMPLIORA_BUILD_DATA_DIR) + "/models.dat";
    if (!fs::exists(archive))
        GTEST_SKIP() << "this build has no model archive (the networks could not be fetched)";
    ModelFiles files;
    std::string error;
    ASSERT_TRUE(ReadModelFiles(archive, "realesrgan-x4plus", files, &error)) << error;
    // 10u << 20 is 10485760 bytes, so a tiny or cut file in place of the real weights fails.
    EXPECT_GT(files.weights.size(), 10u << 20);
    // Despite the test's name, a second network is required here by name; it is read into the same
    // object.
    ASSERT_TRUE(ReadModelFiles(archive, "realesrgan-x4fast", files, &error)) << error;
}

// Counts progress calls and asks to stop from call number limit on. The counter is atomic, so
// calls from another thread are counted correctly, and a limit of 0 stops at the first call.
struct StopAfter
{
    std::atomic<int> calls{0};
    int limit = 0;
};

bool CountAndStop(float, void* context)
{
    auto* s = static_cast<StopAfter*>(context);
    // With >= the answer stays true after the limit, so a further call would also be told to stop.
    return ++s->calls >= s->limit;
}

TEST_F(RealEsrganRunner, AStoppedRunSucceedsUnfinished)
{
    IxaImage source(64, 64, PixelFormat(PF_RGB24));
    Paint(source);
    IxaImage target(256, 256, PixelFormat(PF_RGB24));
    IxaImageAccessor in(&source, 0), out(&target, 1);
    RealEsrganRunContext context;
    // The context holds plain pointers to the two accessors and to itself as the reader, so all of
    // them must stay alive and in place during the run.
    context.rectangle = source.GetRect();
    context.source = &in;
    context.target = &out;
    context.reader = &context;
    StopAfter stop;
    stop.limit = 2;
    // Stopping is not a failure: the call returns true, and aborted alone tells that the output is
    // incomplete.
    ASSERT_TRUE(RunRealEsrganInMemory(Args({"-t", "32"}), context, &stop, CountAndStop)) << context.error;
    EXPECT_TRUE(context.aborted);
    EXPECT_EQ(stop.calls.load(), 2);
    // The run writes the settings it parsed back into the context; scale, overlap and load threads
    // were not given and show their defaults.
    EXPECT_EQ(context.scale, 4);
    EXPECT_EQ(context.tileSize, 32);
    EXPECT_EQ(context.overlap, 0);
    EXPECT_EQ(context.loadThreads, 1);
    // The first two tiles are written; the bottom half is not.
    EXPECT_EQ(target.GetPixelARGB32(200, 100) & 0xffffff, source.GetPixelARGB32(50, 25) & 0xffffff);
    // Tiles of 32 cover the 64 x 64 source in two rows of two, each 128 output rows high. Row 200
    // lies in the second row, which the stop at call two never reaches.
    EXPECT_EQ(target.GetPixelARGB32(10, 200) & 0xffffff, 0u);
}

TEST(RealEsrganTaskQueue, APutWaitsWhileEightTasksAreQueued)
{
    RealEsrganTaskQueue queue;
    // These eight calls must return at once; a smaller limit would block the test here, as nothing
    // takes tasks out yet.
    for (int i = 0; i < 8; ++i)
    {
        RealEsrganTask t;
        t.id = i;
        queue.Put(std::move(t));
    }
    // Set by the producer after its Put returns, and read here while that thread may still be
    // running, hence atomic.
    std::atomic<bool> put{false};
    std::thread producer(
        [&]
        {
            RealEsrganTask t;
            t.id = 8;
            queue.Put(std::move(t));
            put = true;
        });
    // Gives the producer time to reach its Put. A slow start can't make the test fail, since put
    // is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(put.load());
    // Taking the oldest task frees one place, which must wake the waiting Put; otherwise the join
    // below would never return.
    EXPECT_EQ(queue.Get().id, 0);
    producer.join();
    EXPECT_TRUE(put.load());
    // Tasks come out in the order they were put in, with the delayed one last.
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(queue.Get().id, i);
    EXPECT_EQ(queue.Size(), 0u);
}

} // namespace
