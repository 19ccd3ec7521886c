// The shared settings file written by several processes at once: every
// product of the maker reads and writes it.
#include "ChildProcess.h"
#include "ConfigTestEnv.h"

#include <wx/fileconf.h>

#include <vector>

namespace
{

constexpr int kRounds = 60;

wxString KeyOf(int writer, int round)
{
    return wxString::Format("Writer%d/Key%d", writer, round);
}

} // namespace

TEST_F(ConfigTest, ProcessesWritingAtOnceKeepEveryKeyAndEveryEarlierSetting)
{
    ASSERT_TRUE(WriteSharedSettingString("Precious", "yes", false));
    ASSERT_TRUE(WriteSharedSettingString("Group/Old", "kept", false));
    const std::filesystem::path done = dir / "writers-done";

    std::vector<pid_t> writers;
    // One writer uses typed writes, the other a held shared object that it
    // writes and releases in every round.
    writers.push_back(amtest::StartChild(
        []
        {
            for (int i = 0; i < kRounds; ++i)
            {
                if (!WriteSharedSettingInt(KeyOf(0, i), i, true))
                    return amtest::ChildFails(1, "a typed write failed");
            }
            return 0;
        }));
    writers.push_back(amtest::StartChild(
        []
        {
            for (int i = 0; i < kRounds; ++i)
            {
                wxFileConfig* held = GetSharedConfig();
                if (!held)
                    return amtest::ChildFails(1, "no shared object");
                held->Write(KeyOf(1, i), static_cast<long>(i));
                ReleaseSharedConfig();
            }
            return 0;
        }));
    // A reader meanwhile always finds the earlier settings: never a
    // half-written or emptied file.
    const pid_t reader = amtest::StartChild(
        [&]
        {
            int reads = 0;
            while (!std::filesystem::exists(done) || reads < 20)
            {
                wxString value;
                if (!ReadSharedSettingString("Precious", value) || value != "yes")
                    return amtest::ChildFails(1, "the reader missed an earlier setting");
                ++reads;
            }
            return 0;
        });

    for (const pid_t writer : writers)
        EXPECT_EQ(amtest::WaitChild(writer), 0);
    dir.WriteFile("writers-done", "");
    EXPECT_EQ(amtest::WaitChild(reader), 0);

    std::unique_ptr<wxFileConfig> shared = CreateConfig("Shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->Read("Precious", ""), "yes");
    EXPECT_EQ(shared->Read("Group/Old", ""), "kept");
    int missing = 0;
    for (int w = 0; w < 2; ++w)
    {
        for (int i = 0; i < kRounds; ++i)
            missing += shared->ReadLong(KeyOf(w, i), -1) != i;
    }
    EXPECT_EQ(missing, 0) << SharedFileText();
    // Each write used a temporary file of its own, and none is left.
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(configHome / "Halvorn"))
        files += item.is_regular_file();
    EXPECT_EQ(files, 1);
}
