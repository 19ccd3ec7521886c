// The model archive: which folder it is found in, the model names, and
// which networks it holds (both files, neither empty; a damaged archive holds
// none).
#include "renv/ModelArchive.h"

#include "support/ArchiveBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

const std::string kX4plus = "realesrgan-x4plus";

std::string Models(const std::vector<amtest::Entry>& entries)
{
    return amtest::Archive(entries);
}

} // namespace

// Indexes outside 0..2 are clamped: -3 gives the first name and 7 the last.
TEST(ModelArchive, ModelNamesByIndex)
{
    EXPECT_STREQ(GetRealEsrganModelName(0), "realesrgan-x4plus");
    EXPECT_STREQ(GetRealEsrganModelName(1), "ultrasharp");
    EXPECT_STREQ(GetRealEsrganModelName(2), "ultramix_balanced");
    EXPECT_STREQ(GetRealEsrganModelName(-3), "realesrgan-x4plus");
    EXPECT_STREQ(GetRealEsrganModelName(7), "ultramix_balanced");
}

TEST(ModelArchive, FoundInTheNamedDataFolder)
{
    amtest::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    {
        // One setting gives both answers: the existing folder alone isn't enough, and a file
        // written after the first lookup is found by the second, so a miss must not be remembered.
        amtest::ScopedEnv env("AMPLIORA_DATA_DIR", (dir / "data").string());
        // the test program has no data folder of its own beside it
        EXPECT_EQ(FindModelArchive(), "");
        dir.WriteFile("data/models.dat", Models({{kX4plus + ".param", "7767517"}}));
        EXPECT_EQ(FindModelArchive(), (dir / "data" / "models.dat").string());
    }
    // An empty value names no folder, although models.dat still exists in the temporary one.
    amtest::ScopedEnv unset("AMPLIORA_DATA_DIR", "");
    EXPECT_EQ(FindModelArchive(), "");
}

// The .BIN in the first case also shows that the ending is matched without regard to case.
TEST(ModelArchive, HoldsAModelOnlyWithBothOfItsFiles)
{
    amtest::TempDir dir;
    // The two flags are the answers expected for model indexes 0 and 1, so a case also shows that
    // one model's files don't count for the other.
    const struct
    {
        const char* name;
        std::string bytes;
        bool x4plus, ultrasharp;
    } cases[] = {
        {"both files", Models({{kX4plus + ".param", "7767517\n"}, {kX4plus + ".BIN", "weights"}}), true,
         false},
        {"no weights", Models({{kX4plus + ".param", "7767517\n"}}), false, false},
        {"empty weights", Models({{kX4plus + ".param", "7767517\n"}, {kX4plus + ".bin", ""}}), false, false},
        {"another model", Models({{"ultrasharp.param", "7767517\n"}, {"ultrasharp.bin", "weights"}}), false,
         true},
        {"cut short",
         Models({{kX4plus + ".param", "7767517\n"}, {kX4plus + ".bin", "weights"}}).substr(0, 30), false,
         false},
        {"not an archive", "models", false, false},
    };
    for (const auto& c : cases)
    {
        // The cases overwrite one path, so an answer kept from an earlier case would fail here.
        const std::string path = dir.WriteFile("models.dat", c.bytes).string();
        EXPECT_EQ(ModelArchiveHasModel(path, 0), c.x4plus) << c.name;
        EXPECT_EQ(ModelArchiveHasModel(path, 1), c.ultrasharp) << c.name;
    }
    // A file that can't be opened, or no path at all, is a plain false and not an error.
    EXPECT_FALSE(ModelArchiveHasModel((dir / "missing.dat").string(), 0));
    EXPECT_FALSE(ModelArchiveHasModel("", 0));
}
