// Truncated, corrupted and hostile packed data files: each gives a clear
// error and nothing outside the archive is read (AddressSanitizer watches the
// exact-size blocks).
#include "tessary/DataFileSys.h"

#include "FileTestUtil.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <random>
#include <string>

using amtest::Archive;
using amtest::ExactBlock;
using amtest::Record;
using amtest::Word;

namespace
{

// One row of the table below feeds one parameterized run: the bytes go to DataFileSys::New in both
// copy modes, and the error it reports must contain the message text. The remaining tests build
// whole archives instead, cut them at each length or damage them at random, and check that New
// either gives null or a file system whose entries can be read.
struct Damage
{
    // Becomes the test name after the mapping at the bottom of the table's instantiation, so two
    // rows must still differ once other characters have turned into underscores.
    const char* what;
    std::string bytes;
    const char* message; // a part of the expected error text
};

// The length is given explicitly because a string built from the literal "\0" alone would stop at
// the NUL and add nothing.
std::string Nul(const std::string& text)
{
    return text + std::string(1, '\0');
}

// A directory of the given record bytes, its length word in front.
std::string Dir(const std::string& records)
{
    return Word(static_cast<uint32_t>(records.size())) + records;
}

// Record offsets count from the first directory byte. In "data one byte too long" the directory
// takes 14 bytes and one data byte follows, so 15 are available but 14 + 2 = 16 are claimed; the
// length word makes the file 19 bytes. The 4 GiB rows catch sums done in 32 bits: 14 + 0xFFFFFFFF
// would wrap to 13 and look valid. The name rows use offset 0 and size 0, which are in range, so
// only the name can cause the refusal.
const Damage kDamages[] = {
    {"empty file", "", "too short"},
    {"three bytes", std::string("\x01\x00\x00", 3), "packed data file (3 bytes)"},
    {"directory longer than the file", Word(100) + "abcdef", "runs past the end of the file (10 bytes)"},
    {"directory length of 4 GiB", Word(0xFFFFFFFF) + "x", "runs past the end"},
    {"name without its NUL", Dir("abcde"), "has no end inside the directory"},
    {"record cut after the name", Dir(Nul("abc") + Word(0)), "cut off by the end of the directory"},
    {"record cut in its flag word", Dir(Nul("a") + Word(0) + Word(0) + std::string(2, '\0')), "cut off"},
    {"second record cut off", Dir(Record("a", 18, 0) + std::string("b\0\0\0", 4)),
     "directory record 2 (\"b\")"},
    {"data offset past the end", Dir(Record("a", 15, 1)) + "x", "lies outside the file"},
    {"data one byte too long", Dir(Record("a", 14, 2)) + "x", "lies outside the file (19 bytes)"},
    {"data size of 4 GiB", Dir(Record("a", 14, 0xFFFFFFFF)) + "x", "4294967295 bytes"},
    {"data offset of 4 GiB", Dir(Record("a", 0xFFFFFFFF, 1)) + "x", "offset 4294967295"},
    {"parent folder part", Dir(Record("..\\x", 0, 0)), "not allowed"},
    {"parent folder inside", Dir(Record("a\\..\\b", 0, 0)), "not allowed"},
    {"absolute name", Dir(Record("\\x", 0, 0)), "not allowed"},
    {"slash between folders", Dir(Record("a/../b", 0, 0)), "not allowed"},
    {"drive letter", Dir(Record("C:\\x", 0, 0)), "not allowed"},
    {"empty name", Dir(Record("", 0, 0)), "not allowed"},
    {"current folder part", Dir(Record(".\\x", 0, 0)), "not allowed"},
    {"doubled backslash", Dir(Record("a\\\\b", 0, 0)), "not allowed"},
    {"name ending in a backslash", Dir(Record("a\\", 0, 0)), "not allowed"},
    {"terminal escape in the name", Dir(Record("a\x1b[2Jb", 0, 0)), "\"a?[2Jb\""},
    {"name that is not UTF-8", Dir(Record("\xff", 0, 0)), "not allowed"},
    {"bad second name after a good one", Dir(Record("ok", 0, 0) + Record("..", 0, 0)), "entry \"..\""},
};

// GoogleTest finds this through the namespace of Damage, so it must stay beside the struct;
// otherwise a failure prints the raw bytes of the parameter.
void PrintTo(const Damage& damage, std::ostream* os)
{
    *os << damage.what;
}

class DamagedArchiveTest : public testing::TestWithParam<Damage>
{
};

} // namespace

TEST_P(DamagedArchiveTest, IsRefusedWithAClearError)
{
    const Damage& damage = GetParam();
    for (bool copy : {false, true})
    {
        // Declared before the pack, so it is destroyed after it; a pack made without copying may
        // still point into the block.
        const ExactBlock block(damage.bytes);
        String error;
        std::unique_ptr<DataFileSys> pack(DataFileSys::New(block.data.get(), block.size, copy, &error));
        EXPECT_EQ(pack, nullptr) << damage.what;
        EXPECT_TRUE(error.Contains(damage.message)) << damage.what << ": " << error.c_str();
    }
    // Without a place for the message the archive is refused all the same.
    const ExactBlock block(damage.bytes);
    EXPECT_EQ(DataFileSys::New(block.data.get(), block.size, false), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedArchiveTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info)
                         {
                             // GoogleTest wants names of letters and digits, so "name that is not
                             // UTF-8" becomes name_that_is_not_UTF_8.
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(DamagedArchiveTest, EveryTruncationIsRefused)
{
    // The directory takes 20 + 19 + 18 = 57 bytes and the data 9, so with the length word the
    // archive has 70. Lengths 0 to 3 cut the length word, 4 to 60 the directory and 61 to 69 the
    // data. The last byte must belong to an entry, or the longest cut would be valid.
    const std::string good = Archive({{"a\\first", "1234"}, {"second", "5678"}, {"third", "9"}});
    for (size_t length = 0; length < good.size(); ++length)
    {
        const ExactBlock block(good.substr(0, length));
        String error;
        EXPECT_EQ(DataFileSys::New(block.data.get(), block.size, true, &error), nullptr)
            << length << " bytes";
        EXPECT_FALSE(error.IsEmpty());
    }
    // The uncut archive has to load, which shows that the missing bytes caused the refusals above.
    const ExactBlock whole(good);
    std::unique_ptr<DataFileSys> pack(DataFileSys::New(whole.data.get(), whole.size, false));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->GetEntryCount(), 3u);
}

TEST(DamagedArchiveTest, TrailingBytesAndNonZeroFlagsAreHarmless)
{
    // Offset 14 is the first byte after the directory and the size is 2, so the entry ends before
    // "trailing".
    const std::string bytes = Word(14) + Record("a", 14, 2, 0xDEADBEEF) + "xy" + "trailing";
    const ExactBlock block(bytes);
    std::unique_ptr<DataFileSys> pack(DataFileSys::New(block.data.get(), block.size, false));
    ASSERT_NE(pack, nullptr);
    IxaFilePtr entry(pack->OpenRead("a"));
    EXPECT_EQ(filetest::ReadRest(*entry), "xy");
    // Entries pointing into the directory stay inside the archive too.
    const ExactBlock overlap(Word(14) + Record("a", 0, 14));
    std::unique_ptr<DataFileSys> odd(DataFileSys::New(overlap.data.get(), overlap.size, true));
    ASSERT_NE(odd, nullptr);
    // Offset 0 plus size 14 ends exactly at the end of the block, the largest range that still
    // fits.
    EXPECT_EQ(odd->GetEntrySize(0), 14u);
}

// Random byte damage: each result is either refused or fully readable inside
// the block. Bounded to a few thousand archives.
TEST(DamagedArchiveTest, RandomCorruptionNeverReadsOutside)
{
    const std::string good =
        Archive({{"models\\a.param", "param text"}, {"models\\a.bin", std::string(300, 'b')}, {"c", "d"}});
    // The fixed seed gives the same archives in each run, so a failing round can be repeated.
    std::mt19937 random(4711);
    int refused = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        // The remainder is below the current size, so these rounds always lose at least one byte.
        if (round % 5 == 0)
            bytes.resize(random() % bytes.size());
        const ExactBlock block(bytes);
        std::unique_ptr<DataFileSys> pack(DataFileSys::New(block.data.get(), block.size, round % 2 == 0));
        if (!pack)
        {
            ++refused;
            continue;
        }
        // Of the 381 bytes 300 are the filler of one entry, where damage leaves the structure
        // intact, so accepted archives do occur and get read here.
        for (uint64_t i = 0; i < pack->GetEntryCount(); ++i)
        {
            EXPECT_TRUE(DataFileSys::IsSafeEntryName(pack->GetEntryName(i).c_str()));
            IxaFilePtr entry(pack->OpenRead(pack->GetEntryName(i).c_str()));
            ASSERT_NE(entry, nullptr);
            EXPECT_LE(filetest::ReadRest(*entry).size(), pack->GetEntrySize(i));
        }
    }
    // Guards against a loop that passes because the damage never reached a checked field.
    EXPECT_GT(refused, 0);
}
