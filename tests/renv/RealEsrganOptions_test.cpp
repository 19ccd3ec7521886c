// The runner's own option parser: values attached or separate, grouped
// flags, the thread-count pattern, numbers read like atoi, and what fails.
#include "renv/RealEsrganOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// No program name is put in front, so the parser must take argv[0] as the first argument. The
// pointers refer to the strings in args, which outlive the call.
bool Parse(const std::vector<std::string>& args, RealEsrganOptions& o, std::string& error)
{
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    return ParseRealEsrganOptions(int(argv.size()), argv.data(), o, error);
}

TEST(RealEsrganOptions, DefaultsWithoutArguments)
{
    RealEsrganOptions o;
    std::string error;
    // The count is 0 here and argv.data() may be null, so the parser must not read the array.
    ASSERT_TRUE(Parse({}, o, error));
    EXPECT_EQ(o.scale, 4);
    // Empty lists stand for options that were not given, which differs from a list holding one 0.
    EXPECT_TRUE(o.tiles.empty());
    EXPECT_TRUE(o.gpus.empty());
    EXPECT_EQ(o.loadThreads, 1);
    EXPECT_TRUE(o.procThreads.empty());
    EXPECT_EQ(o.saveThreads, 2);
    EXPECT_EQ(o.overlap, 0);
    EXPECT_FALSE(o.testTimeAugmentation);
}

TEST(RealEsrganOptions, ReadsEveryOptionInEitherForm)
{
    RealEsrganOptions o;
    std::string error;
    // Values come attached (-s2) and as the next word (-O 25). In 2:3,1:4 the colons part load,
    // processing and save counts, and the comma separates processing counts: 2, then 3 and 1, then
    // 4.
    ASSERT_TRUE(Parse({"-m", "/opt/app/data", "-nrealesrgan-x4plus", "-t", "100,64", "-s2", "-O", "25", "-g",
                       "0,1", "-j", "2:3,1:4", "-x", "-i", "in.png", "-oout.png"},
                      o, error))
        << error;
    EXPECT_EQ(o.modelFolder, "/opt/app/data");
    EXPECT_EQ(o.modelName, "realesrgan-x4plus");
    EXPECT_EQ(o.tiles, (std::vector<int>{100, 64}));
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.overlap, 25);
    EXPECT_EQ(o.gpus, (std::vector<int>{0, 1}));
    EXPECT_EQ(o.loadThreads, 2);
    EXPECT_EQ(o.procThreads, (std::vector<int>{3, 1}));
    EXPECT_EQ(o.saveThreads, 4);
    EXPECT_TRUE(o.testTimeAugmentation);
    EXPECT_EQ(o.input, "in.png");
    EXPECT_EQ(o.output, "out.png");

    // Flags group with a value option at the end; "--" ends the options.
    RealEsrganOptions g;
    // -x takes no value, so reading goes on inside the same word, where -s takes the remaining 3.
    ASSERT_TRUE(Parse({"-xs3", "--"}, g, error)) << error;
    EXPECT_TRUE(g.testTimeAugmentation);
    EXPECT_EQ(g.scale, 3);
}

TEST(RealEsrganOptions, ThreadCountsFollowTheLoadProcessSavePattern)
{
    // A part that can't be read leaves the save count at its default of 2. In 1:2,2:2 the list is
    // read from 2,2:2, whose last number stops at the colon, giving 2 and 2; the final 2 is then
    // the default. In 1::6 the list text is :6, which has no leading digit and reads as 0, and the
    // 6 is not used.
    struct Case
    {
        const char* value;
        int load;
        std::vector<int> proc;
        int save;
    } cases[] = {
        {"1:2,2:2", 1, {2, 2}, 2}, // the processing list is read from the text after the first colon
        {"2:3:2", 2, {3}, 2},      {"4", 4, {}, 2}, // no colon: only the load count
        {"3:5", 3, {5}, 2},                         // no second colon: the save count keeps its default
        {"x:2:6", 1, {2}, 2},                       // an unreadable load count ends the pattern
        {"1::6", 1, {0}, 2},                        // the middle part must not be empty
    };
    for (const Case& c : cases)
    {
        RealEsrganOptions o;
        std::string error;
        ASSERT_TRUE(Parse({"-j", c.value}, o, error)) << c.value;
        EXPECT_EQ(o.loadThreads, c.load) << c.value;
        EXPECT_EQ(o.procThreads, c.proc) << c.value;
        EXPECT_EQ(o.saveThreads, c.save) << c.value;
    }
}

// Leading spaces are skipped and reading stops at the first character that isn't a digit, so 7px
// gives 7 and abc gives 0.
TEST(RealEsrganOptions, NumbersAreReadLikeAtoi)
{
    EXPECT_EQ(ParseIntList("100"), (std::vector<int>{100}));
    EXPECT_EQ(ParseIntList("1,2,3"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ParseIntList("7px, 8"), (std::vector<int>{7, 8}));
    // Empty text still yields one element, so the list is never empty for an option that was
    // given.
    EXPECT_EQ(ParseIntList(""), (std::vector<int>{0}));
    EXPECT_EQ(ParseIntList("abc,-5"), (std::vector<int>{0, -5}));
    // Numbers too large for an int stop at its limits instead of wrapping.
    EXPECT_EQ(ParseIntList("99999999999999999999"), (std::vector<int>{2147483647}));
    // Written as a subtraction because 2147483648 doesn't fit an int, so negating it wouldn't give
    // an int constant.
    EXPECT_EQ(ParseIntList("-99999999999999999999"), (std::vector<int>{-2147483647 - 1}));
}

// Parsing stops at the first fault, and the message is compared whole, so a change of wording
// shows here. After -- even -s is a stray argument.
TEST(RealEsrganOptions, UnsupportedUnknownAndIncompleteArgumentsFail)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-f", "png"}, "option -f is not supported"},
        {{"-v"}, "option -v is not supported"},
        {{"-h"}, "option -h is not supported"},
        {{"-q"}, "unknown option -q"},
        {{"-t"}, "option -t needs a value"},
        {{"-s", "4", "extra"}, "unexpected argument \"extra\""},
        {{"-", "4"}, "unexpected argument \"-\""},
        {{"--", "-s"}, "unexpected argument \"-s\""},
    };
    for (const Case& c : cases)
    {
        RealEsrganOptions o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, o, error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

} // namespace
