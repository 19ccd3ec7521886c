/*
 * Checks how a method's settings are written as command-line options, short or long, and read back
 * from them. The tests register a method with five settings; those that parse work on a copy from
 * CloneWithSettings, so the registered method is not changed by the parse. Results are compared by
 * setting index as pairs of enabled state and number. Some tests replace process-wide state, such
 * as the locale, the log target or the message output, which has to be put back before they end.
 */
#include "TestMethod.h"

#include "support/ScopedLocale.h"

#include <wx/log.h>
#include <wx/msgout.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The enabled state is an int, not a bool, because the test of refused texts stores 2 there and
// expects it back.
struct State
{
    int enabled;
    float value;
};

// Values of the test method: nousm, in, ra, the label, aa.
void ExpectValues(const amMethodSettings& s, const State (&expected)[5], const std::string& what)
{
    // A fatal failure returns from this helper, so the loop does not index settings that are not
    // there.
    ASSERT_EQ(s.GetCount(), 5u) << what;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(s.IsEnabled(i), expected[i].enabled) << what << " setting " << i;
        EXPECT_FLOAT_EQ(s.GetValue(i), expected[i].value) << what << " setting " << i;
    }
}

} // namespace

using SettingsTextTest = MethodModelTest;

TEST_F(SettingsTextTest, PresetsWriteShortAndLongForms)
{
    TestMethod* method = RegisterTestMethod();
    const amMethodPreset* with = FindPreset(*method, "With Unsharp masking", false);
    const amMethodPreset* without = FindPreset(*method, "without unsharp masking", false);
    ASSERT_TRUE(with && without);
    // The first setting appears in the text only when it is off, as -nousm. The label at index 3
    // is never written.
    EXPECT_EQ(with->ToSettingsText(false), "-in 1 -ra 2.5 -aa 1");
    EXPECT_EQ(without->ToSettingsText(false), "-nousm -in 1 -ra 2.5 -aa 0");
    EXPECT_EQ(without->ToSettingsText(true), "--disable-unsharpmasking --intensity=1 --radius=2.5 --antialiasing=0");
    // The command line is built from the method's own values, so the preset's have to be copied in
    // first.
    method->CopyValuesFrom(without->values);
    EXPECT_EQ(method->GetCommandLineText(), "-m testmethod -s \"-nousm -in 1 -ra 2.5 -aa 0\"");
}

TEST_F(SettingsTextTest, NumbersHaveFourDecimalsAndAPointInEveryLocale)
{
    TestMethod* method = RegisterTestMethod();
    // Whether the locale could be set is not checked here, since the expected text is the same
    // either way.
    amtest::ScopedLocale comma("de_DE.UTF-8");
    // Rounding to four decimals comes before trailing zeros are dropped: 3.14159 gives 3.1416,
    // while 0.00004 becomes 0.0000 and then a plain 0.
    const struct
    {
        float value;
        const char* text;
    } cases[] = {{2.5f, "2.5"}, {1.0f, "1"}, {0.1f, "0.1"}, {3.14159f, "3.1416"}, {10.0f, "10"}, {0.00004f, "0"}};
    for (const auto& c : cases)
    {
        method->SetValue(2, c.value);
        EXPECT_EQ(method->ToSettingsText(false), wxString("-in 1 -ra ") + c.text + " -aa 1") << c.value;
    }
}

// Settings text read back gives the values it was written from.
TEST_F(SettingsTextTest, RoundTrip)
{
    TestMethod* method = RegisterTestMethod();
    // The second row has the first three settings disabled together, because reading -nousm back
    // switches off in and ra as well.
    const State states[][5] = {
        {{1, 1}, {1, 0.5f}, {1, 7.25f}, {1, 1}, {1, 0}},
        {{0, 0}, {0, 5}, {0, 0}, {1, 1}, {1, 1}},
        {{1, 1}, {1, 0}, {1, 10}, {1, 1}, {1, 1}},
    };
    for (const auto& state : states)
        for (bool longForm : {false, true})
        {
            for (int i = 0; i < 5; ++i)
                method->values[i]->Set(state[i].enabled, state[i].value);
            const wxString text = method->ToSettingsText(longForm);
            std::unique_ptr<Filter> copy(method->CloneWithSettings());
            // No row uses 3 for in or ra, so these two can match only if the text carried their
            // numbers across.
            for (int i = 0; i < 5; ++i)
                copy->values[i]->Set(1, 3);
            ASSERT_TRUE(copy->ParseSettingsText(text)) << text;
            ExpectValues(*copy, state, text.ToStdString());
        }
}

TEST_F(SettingsTextTest, ParseTable)
{
    TestMethod* method = RegisterTestMethod();
    struct Case
    {
        const char* text;
        State expected[5];
    };
    // every case starts from nousm (1, 1), in (1, 1), ra (1, 2.5), label (1, 1), aa (1, 1)
    const Case cases[] = {
        {"-nousm -in 1 -ra 2.5", {{0, 0}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 1}}},
        {"-in 7", {{1, 1}, {1, 5}, {1, 2.5f}, {1, 1}, {1, 1}}},          // clamped to the range
        {"-in -3", {{1, 1}, {1, 0}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"--radius=3", {{1, 1}, {1, 1}, {1, 3}, {1, 1}, {1, 1}}},        // long names too
        {"--radius 4 --intensity=2", {{1, 1}, {1, 2}, {1, 4}, {1, 1}, {1, 1}}},
        {"-aa 0.6", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 0}}},        // yes/no truncates
        {"-aa 1.9", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-aa 7", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra nan", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},        // not a number: unchanged
        {"-ra inf -in -inf", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra 1e400", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},     // overflows to infinity
        {"-ra abc -in 1,2,3", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra 1e3", {{1, 1}, {1, 1}, {1, 10}, {1, 1}, {1, 1}}},
        // malformed quoting from hand-edited batch files: the words split, no
        // value is taken from beyond the text, no quote becomes part of a number
        {"-ra \"4.25", {{1, 1}, {1, 1}, {1, 4.25f}, {1, 1}, {1, 1}}},      // unterminated: to the end
        {"-ra \"4.25\" -in \"4\"", {{1, 1}, {1, 4}, {1, 4.25f}, {1, 1}, {1, 1}}},
        {"-ra \"4 -in 2\"", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}}, // one value, not a number
        {"-ra \"", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra \"\" -in 3", {{1, 1}, {1, 3}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra 4\\", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra 4\\ -in 2", {{1, 1}, {1, 2}, {1, 2.5f}, {1, 1}, {1, 1}}},
        {"-ra '4'", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<Filter> s(method->CloneWithSettings());
        s->values[3]->Set(1, 0); // the label reads as 1 after any successful parse
        // An unusable number does not fail the parse. For "-ra abc -in 1,2,3" the call returns
        // true and both settings keep their values.
        ASSERT_TRUE(s->ParseSettingsText(c.text)) << c.text;
        ExpectValues(*s, c.expected, c.text);
    }
}

// Texts the parser refuses change nothing, enabled states included, and
// report nothing to the user.
TEST_F(SettingsTextTest, RefusedTextsChangeNothing)
{
    TestMethod* method = RegisterTestMethod();
    // Some texts begin with valid options, such as "-nousm -in 1 extra", so the parser must not
    // apply anything until the whole text is accepted. In the last one the single quotes do not
    // group, which leaves 2' as a stray word.
    const char* bad[] = {"-xyz 1", "-in", "word", "-nousm -in 1 extra", "--radius", "-nousm=1 -q",
                         "\"", "\\", "'", "-", "-h", "--help", "-ra -- 3", "-ra ' 2'"};
    class CountingLog : public wxLog
    {
    public:
        void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
        int count = 0;
    };
    auto* log = new CountingLog;
    // SetActiveTarget hands back the previous target, and the caller then owns it.
    delete wxLog::SetActiveTarget(log);
    for (const char* text : bad)
    {
        std::unique_ptr<Filter> s(method->CloneWithSettings());
        // These values would expose a partial parse: applying -nousm alone would disable in and
        // turn the 2 of ra into 0.
        s->values[0]->Set(0, 0);
        s->values[2]->Set(2, 9);
        EXPECT_FALSE(s->ParseSettingsText(text)) << text;
        ExpectValues(*s, {{0, 0}, {1, 1}, {2, 9}, {1, 1}, {1, 1}}, text);
    }
    // Delivers messages that are still queued, so that they are counted too.
    wxLog::FlushActive();
    EXPECT_EQ(log->count, 0);
    // Deletes the counting log, so its count has to be read before this.
    delete wxLog::SetActiveTarget(nullptr);
}

TEST_F(SettingsTextTest, NumbersInTheLocaleFormAreRead)
{
    TestMethod* method = RegisterTestMethod();
    amtest::ScopedLocale comma("de_DE.UTF-8");
    if (!comma.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    std::unique_ptr<Filter> s(method->CloneWithSettings());
    // The point is accepted beside the comma, so text written by ToSettingsText can be read in
    // this locale too.
    ASSERT_TRUE(s->ParseSettingsText("-ra 2,5 -in 1.5"));
    EXPECT_FLOAT_EQ(s->GetValue(2), 2.5f);
    EXPECT_FLOAT_EQ(s->GetValue(1), 1.5f);
}

// Parses on several threads (batch files read off the main thread) silence
// the process's message output in turn and leave it as it was.
TEST_F(SettingsTextTest, ParsesOnSeveralThreadsLeaveTheMessageOutputAlone)
{
    TestMethod* method = RegisterTestMethod();
    wxMessageOutputBest original;
    // The installed output is a local object and must be taken out again before this test returns.
    wxMessageOutput* before = wxMessageOutput::Set(&original);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<Filter> s(method->CloneWithSettings());
            // Threads 0 and 2 parse a good text, 1 and 3 a refused one, so both ways out of the
            // parser run at the same time.
            for (int i = 0; i < 300; ++i)
                if (s->ParseSettingsText(t % 2 ? "-xyz 1" : "-ra 4") != (t % 2 == 0))
                    ++wrong;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // One call does both: it restores the earlier output and returns the one that was active,
    // which must still be the local object.
    EXPECT_EQ(wxMessageOutput::Set(before), &original);
}
