// The save job's files: the ".part" protocol and what every failure leaves
// behind, saving over the source, the actions for an unchanged size and an
// existing output, and the messages that name the file and the reason.
#include "JobTestSupport.h"

#include "support/ChildProcess.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using jobtest::ScriptedMethod;

// The source is a 32 x 24 PNG and the usual output is 64 x 48, so the width of a decoded file
// tells an old one from a new one. SetUp only names the target; a test that needs an existing file
// there writes it first.
class SaveJobTest : public jobtest::JobTest
{
protected:
    void SetUp() override
    {
        source = WriteFile("source.png", opentest::EncodeBytes("png", opentest::Picture(32, 24, 5)));
        target = (dir / "out.png").string();
    }

    // A document on the source saving 64 x 48 pixels into path as format.
    std::unique_ptr<FilterDoc> Document(const Filter& method, const std::string& path,
                                        const char* format = "png", int width = 64, int height = 48)
    {
        return OpenDocument(source, method, width, height, path, format);
    }

    // Runs the save on the calling thread; its result.
    static bool Run(FilterDoc& doc)
    {
        jobtest::TestSaveJob job;
        job.Start();
        job.Run(&doc, nullptr);
        return job.GetResult();
    }

    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        // Folders are listed too, with a fixed text in place of bytes, so a folder left behind
        // shows up as a difference just like a file.
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            files[fs::relative(entry.path(), dir.Path()).string()] =
                entry.is_regular_file() ? amtest::ReadFileBytes(entry.path()) : std::string("<folder>");
        return files;
    }

    std::string source;
    std::string target;
};

// Writes the first half of the rows, then waits for the job to stop.
ScriptedMethod::Body HalfThenWait(std::atomic<bool>& halfway)
{
    // The flag is captured by reference, so it has to live until the job has stopped.
    return [&halfway](ImageAccessor* src, const FloatRect&, ImageAccessor* dst, const IntRect& rect,
                      amResizeJob* job)
    {
        // One buffer serves both accessors. It is sized by the destination's pixels, so the source
        // must deliver pixels of no more bytes than that.
        std::vector<uint8_t> row(size_t(rect.width) * size_t(dst->GetBytesPerPixel()));
        for (int y = 0; y < rect.height / 2; ++y)
        {
            // The output is twice as high as the source, so y / 2 picks the row: for 48 output
            // rows, the 24 written here come from source rows 0 to 11.
            src->ReadLine(0, y / 2, rect.width, row.data(), nullptr);
            dst->WriteLine(0, y, rect.width, row.data(), nullptr);
        }
        // Set after the last of these rows, so a test that waits for the flag stops a job with a
        // half-written part.
        halfway = true;
        // Nothing but an abort ends this loop. The body must therefore run on a thread other than
        // the one that calls Abort or Cancel.
        while (!job->IsAborted())
            SleepMs(1);
        return false;
    };
}

TEST_F(SaveJobTest, SuccessfulSaveReplacesTheTargetWhole)
{
    const std::string old = "an older file";
    dir.WriteFile("out.png", old);
    ScriptedMethod method(jobtest::CopyRows);
    auto doc = Document(method, target);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(Run(*doc));
    const auto saved = Decode(target);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetWidth(), 64);
    EXPECT_EQ(saved->GetHeight(), 48);
    // The exact list of names also shows that no part file is left.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out.png", "source.png"}));
}

TEST_F(SaveJobTest, NewTargetIsHeldByAnEmptyFileWhileThePartIsWritten)
{
    bool held = false;
    ScriptedMethod method(
        [&](ImageAccessor* src, const FloatRect& s, ImageAccessor* dst, const IntRect& d, amResizeJob* job)
        {
            // Looked at before the first row is copied. The empty file holds the wanted name while
            // the data goes to the part beside it.
            held = fs::exists(target) && fs::file_size(target) == 0 && fs::exists(target + ".part");
            return jobtest::CopyRows(src, s, dst, d, job);
        });
    auto doc = Document(method, target);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(Run(*doc));
    // held starts as false, so this also fails if the method was never run.
    EXPECT_TRUE(held);
    EXPECT_TRUE(Decode(target));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out.png", "source.png"}));
}

// Each failure over an existing target leaves the folder as it was.
struct FailureCase
{
    const char* name;
    std::function<void()> run;
};

class SaveFailureTest : public SaveJobTest
{
protected:
    // The target is written anew for each case, so one case cannot spoil the next. An ASSERT
    // inside run leaves just that function, and the folder is still compared afterwards.
    void Expect(const FailureCase& c)
    {
        dir.WriteFile("out.png", "precious bytes that must survive");
        const auto before = Snapshot();
        c.run();
        EXPECT_EQ(Snapshot(), before) << c.name;
    }
};

TEST_F(SaveFailureTest, AbortCancelFailedMethodAndRefusedSizeLeaveTheTargetUntouched)
{
    const FailureCase cases[] = {
        {"abort from the interface thread",
         [this]
         {
             std::atomic<bool> halfway{false};
             ScriptedMethod method(HalfThenWait(halfway));
             auto doc = Document(method, target);
             ASSERT_TRUE(doc);
             int deletions = 0;
             // Made with new and not deleted here: the job deletes itself. Abort must have done so
             // by the time it returns, exactly once, so the pointer may not be used after that
             // call.
             auto* job = new jobtest::TestSaveJob(true, &deletions);
             job->Start();
             job->Run(doc.get(), nullptr);
             // Waits until half of the rows are written, so the abort meets a part file in
             // progress and not a job that has yet to begin.
             while (!halfway)
                 SleepMs(1);
             job->Abort();
             EXPECT_EQ(deletions, 1);
         }},
        {"cancel",
         [this]
         {
             std::atomic<bool> halfway{false};
             ScriptedMethod method(HalfThenWait(halfway));
             auto doc = Document(method, target);
             ASSERT_TRUE(doc);
             jobtest::TestSaveJob job(true);
             job.Start();
             job.Run(doc.get(), nullptr);
             while (!halfway)
                 SleepMs(1);
             // Unlike Abort, Cancel leaves the object alive: it sits on the stack, and its
             // finished flag and result are read right afterwards.
             job.Cancel();
             EXPECT_TRUE(job.finished);
             EXPECT_FALSE(job.GetResult());
         }},
        {"the method fails half way",
         [this]
         {
             ScriptedMethod method(
                 [](ImageAccessor* src, const FloatRect& s, ImageAccessor* dst, const IntRect& d,
                    amResizeJob* job)
                 {
                     // Copies 24 of the 48 rows properly, then returns false whatever the copy
                     // reported.
                     jobtest::CopyRows(src, s, dst, IntRect(d.x, d.y, d.width, d.height / 2), job);
                     return false;
                 });
             auto doc = Document(method, target);
             ASSERT_TRUE(doc);
             EXPECT_FALSE(Run(*doc));
         }},
        {"the method says it wrote everything but did not",
         [this]
         {
             // No row is written although the method reports success, so the job has to notice by
             // itself that the image is incomplete.
             ScriptedMethod method([](ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&,
                                      amResizeJob*) { return true; });
             auto doc = Document(method, target);
             ASSERT_TRUE(doc);
             EXPECT_FALSE(Run(*doc));
         }},
        {"a JPEG wider than the format holds",
         [this]
         {
             ScriptedMethod method(jobtest::CopyRows);
             // The format argument asks for JPEG although the path ends in .png. A height of 2
             // keeps the picture small while its width is what gets refused.
             auto doc = Document(method, target, "jpg", 65501, 2);
             ASSERT_TRUE(doc);
             EXPECT_FALSE(Run(*doc));
             // back() on an empty vector is undefined, hence the ASSERT before it.
             ASSERT_FALSE(messages.errors.empty());
             EXPECT_NE(messages.errors.back().find("too large"), std::string::npos);
         }},
    };
    for (const FailureCase& c : cases)
        Expect(c);
}

TEST_F(SaveFailureTest, FullDiskLeavesTheTargetUntouchedAndNamesThePartFile)
{
    Expect({"file-size limit", [this]
            {
                // The limit holds for a whole process, and a lowered hard limit cannot be raised
                // again without privileges, so the save runs in a child and the test process keeps
                // its own limits.
                const int status = amtest::RunInChild(
                    [&]
                    {
                        // By default SIGXFSZ ends the process. Ignored, it lets the write fail
                        // with an error that the save can report.
                        std::signal(SIGXFSZ, SIG_IGN);
                        const rlimit limit{4096, 4096};
                        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                            return amtest::kChildSkipped;
                        ScriptedMethod method(jobtest::CopyRows);
                        auto doc = Document(method, target, "png", 640, 480);
                        if (!doc)
                            return amtest::ChildFails(2, "no document");
                        if (Run(*doc))
                            return amtest::ChildFails(3, "the save reported success");
                        // Both texts must be in the same message: the part file's name and the
                        // reason. The separate codes 2 to 4 tell which step went wrong.
                        for (const std::string& e : messages.errors)
                            if (e.find("out.png.part") != std::string::npos &&
                                e.find("write error") != std::string::npos)
                                return 0;
                        return amtest::ChildFails(4, "no error named the file and the reason");
                    });
                // GTEST_SKIP returns from this function alone, so Expect still compares the folder
                // afterwards.
                if (status == amtest::kChildSkipped)
                    GTEST_SKIP() << "no file-size limit";
                EXPECT_EQ(status, 0);
            }});
}

TEST_F(SaveJobTest, FailedRenameKeepsBothFilesAndSaysWhy)
{
    // A folder in the target's place: the finished part cannot replace it.
    fs::create_directory(target);
    // With a file inside, the folder could not be removed by a plain remove either. Its content is
    // checked after the failed save.
    dir.WriteFile("out.png/inside", "kept");
    ScriptedMethod method(jobtest::CopyRows);
    auto doc = Document(method, target);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(Run(*doc));
    EXPECT_EQ(amtest::ReadFileBytes(dir / "out.png/inside"), "kept");
    // The part is complete at this point and is kept, so the result of the work is not lost with
    // the rename.
    const auto part = Decode(target + ".part");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetWidth(), 64);
    EXPECT_TRUE(log.Contains("Unable to rename '" + target + ".part' to '" + target + "'."));
}

TEST_F(SaveJobTest, SavingOverTheSourceReplacesItOnlyOnSuccess)
{
    const std::string original = amtest::ReadFileBytes(source);
    ScriptedMethod failing([](ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob*)
                           { return false; });
    // The output path is the source itself. The rows go to a part file, so a failure leaves the
    // source with its old bytes.
    auto doc = Document(failing, source);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(Run(*doc));
    EXPECT_EQ(amtest::ReadFileBytes(source), original);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));

    ScriptedMethod copying(jobtest::CopyRows);
    doc = Document(copying, source);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(Run(*doc));
    const auto saved = Decode(source);
    ASSERT_TRUE(saved);
    // The source was 32 pixels wide, so 64 shows that the new picture has taken its place.
    EXPECT_EQ(saved->GetWidth(), 64);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));
}

TEST_F(SaveJobTest, LeftoverOrPlantedPartNamesAreNeverTouched)
{
    dir.WriteFile("victim", "not to be written");
    // A save that simply opened this name for writing would follow the link and overwrite the
    // victim.
    fs::create_symlink(dir / "victim", target + ".part");
    dir.WriteFile("out.png.part1", "left from a crash");
    ScriptedMethod method(jobtest::CopyRows);
    auto doc = Document(method, target);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(Run(*doc));
    EXPECT_TRUE(Decode(target));
    EXPECT_EQ(amtest::ReadFileBytes(dir / "victim"), "not to be written");
    EXPECT_TRUE(fs::is_symlink(target + ".part"));
    EXPECT_EQ(amtest::ReadFileBytes(dir / "out.png.part1"), "left from a crash");
    // The first two part names are taken, by the link and by the old file. A further name used for
    // the save must be gone at the end.
    EXPECT_FALSE(fs::exists(target + ".part2"));
}

TEST_F(SaveJobTest, SameSizeKeepsTheSourceByCopyingItButNeverOntoItself)
{
    ScriptedMethod method(jobtest::CopyRows);
    // Into another folder: a byte-identical copy, and no resize.
    fs::create_directory(dir / "out");
    // 32 x 24 is the source's own size, which is what brings sameSizeAction into play.
    auto doc = Document(method, (dir / "out" / "renamed.jpg").string(), "jpg", 32, 24);
    ASSERT_TRUE(doc);
    doc->sameSizeAction = kSameSizeKeepSource;
    // Keeping the source counts as no save, so the result is false even though a file was copied.
    EXPECT_FALSE(Run(*doc));
    // The copy has the source's name and bytes. The name and the format asked for are not used.
    EXPECT_EQ(amtest::ReadFileBytes(dir / "out" / "source.png"), amtest::ReadFileBytes(source));
    EXPECT_FALSE(fs::exists(dir / "out" / "renamed.jpg"));

    // Into its own folder: the copy would be the source itself.
    struct stat before, after;
    ASSERT_EQ(stat(source.c_str(), &before), 0);
    doc = Document(method, (dir / "other.png").string(), "png", 32, 24);
    doc->sameSizeAction = kSameSizeKeepSource;
    EXPECT_FALSE(Run(*doc));
    ASSERT_EQ(stat(source.c_str(), &after), 0);
    // An unchanged inode shows that no new file was renamed over the source, and the time below
    // that it was not written in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out", "source.png"}));

    // Skipped: nothing at all.
    doc = Document(method, target, "png", 32, 24);
    doc->sameSizeAction = kSameSizeSkip;
    EXPECT_FALSE(Run(*doc));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(SaveJobTest, ExistingOutputIsSkippedOrGivenTheFirstFreeNumber)
{
    dir.WriteFile("out.png", "one");
    dir.WriteFile("out1.png", "two");
    ScriptedMethod method(jobtest::CopyRows);
    auto doc = Document(method, target);
    ASSERT_TRUE(doc);
    // Stopping at an existing file is a false result too, and the folder keeps just the files it
    // had.
    doc->existingFileAction = kExistingFileStop;
    EXPECT_FALSE(Run(*doc));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out.png", "out1.png", "source.png"}));

    // The same document runs again with the other action. out.png and out1.png are taken, so the
    // first free name is out2.png.
    doc->existingFileAction = kExistingFileNumberedName;
    EXPECT_TRUE(Run(*doc));
    EXPECT_EQ(amtest::ReadFileBytes(dir / "out.png"), "one");
    EXPECT_EQ(amtest::ReadFileBytes(dir / "out1.png"), "two");
    EXPECT_TRUE(Decode((dir / "out2.png").string()));
}

TEST_F(SaveJobTest, FormatWithoutCodecIsReportedAndWritesNothing)
{
    ScriptedMethod method(jobtest::CopyRows);
    auto doc = Document(method, (dir / "out.xyz").string(), "xyz");
    ASSERT_TRUE(doc);
    // The document opens even with an unknown format, and the missing codec is found by the job.
    // It must fail without leaving an empty out.xyz to hold the name.
    EXPECT_FALSE(Run(*doc));
    EXPECT_TRUE(log.Contains("Unable to find a suitable codec for format 'xyz'"));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"source.png"}));
}

TEST_F(SaveJobTest, UncreatableOutputIsReportedWithItsReason)
{
    ScriptedMethod method(jobtest::CopyRows);
    // The folder "missing" does not exist, and the save must not create it.
    auto doc = Document(method, (dir / "missing" / "out.png").string());
    ASSERT_TRUE(doc);
    EXPECT_FALSE(Run(*doc));
    // The message gives the path the user asked for, and the next one the system's own text for
    // the error.
    EXPECT_TRUE(log.Contains("Unable to create the file '" + (dir / "missing" / "out.png").string() + "'."));
    EXPECT_TRUE(log.Contains("No such file or directory"));
}

} // namespace
