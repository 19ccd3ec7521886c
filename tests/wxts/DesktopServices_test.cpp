// Showing a file in the file manager: the desktop's opener gets the folder
// as one argument, whatever characters the names hold.
#include "wxts/DesktopServices.h"

#include "support/TempDir.h"
#include "tessary/StopWatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

// The command is a list of separate words, not a line for a shell, so the path needs no quoting. A
// file gives its parent folder, a folder gives itself.
TEST(DesktopServicesTest, RevealOpensTheFolderOfAFileOrTheFolderItself)
{
    amtest::TempDir dir;
    const fs::path file = dir.WriteFile("photo.jpg", "x");
    EXPECT_EQ(RevealCommand(wxString::FromUTF8(file.string())),
              (std::vector<std::string>{"xdg-open", dir.Path().string()}));
    EXPECT_EQ(RevealCommand(wxString::FromUTF8(dir.Path().string())),
              (std::vector<std::string>{"xdg-open", dir.Path().string()}));
}

TEST(DesktopServicesTest, HostileNamesReachTheOpenerAsOneArgumentAndRunNothing)
{
    amtest::TempDir dir;
    // An opener of the test's own that records its arguments, one a line.
    const fs::path bin = dir / "bin";
    fs::create_directory(bin);
    const fs::path record = dir / "record";
    // The script writes to a temporary name and then renames it, so the record is complete as soon
    // as it exists.
    const fs::path opener = dir.WriteFile(
        "bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                            ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The test's folder comes first, so xdg-open means the script above; the rest of the path lets
    // the script find mv.
    amtest::ScopedEnv searchPath("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

    const fs::path folder = dir / "a \"b\" $(touch pwned); `touch pwned2` 'c' & d";
    fs::create_directory(folder);
    const fs::path file = folder / "x.jpg";
    std::ofstream(file.string()) << "x";
    RevealInFinder(wxString::FromUTF8(file.string()));
    // The opener is a process of its own and may still run after the call, so the test polls with
    // a limit.
    StopWatch clock;
    while (!fs::exists(record) && clock.Time() < 10000)
        SleepMs(10);
    // One line means one argument; a path split at its spaces would give several.
    EXPECT_EQ(amtest::ReadFileBytes(record), folder.string() + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

} // namespace
