// The progress report: no dialog for short work, the dialog after a second,
// updates throttled to once a second (ten times while pulsing), cancel, and
// nothing at all off the main thread or while reports are off.
#include "common/ProgressReport.h"
#include "support/GuiTestEnv.h"

#include <wx/progdlg.h>

#include <thread>

namespace
{

int64_t g_nowUs = 0;
int64_t FakeClock()
{
    return g_nowUs;
}

class ProgressReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!amtest::EnsureGui())
            GTEST_SKIP() << "no display";
        g_nowUs = 5000000;
        SetProgressClock(FakeClock);
        EnableProgressReports(true);
    }
    void TearDown() override
    {
        EndProgress();
        EnableProgressReports(false);
        SetProgressClock(nullptr);
    }

    static void At(int64_t ms) { g_nowUs = 5000000 + ms * 1000; }
    static int Gauge() { return GetProgressDialog() ? GetProgressDialog()->GetValue() : -1; }

    static void PressCancel()
    {
        wxProgressDialog* dialog = GetProgressDialog();
        ASSERT_TRUE(dialog);
        wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
        press.SetEventObject(dialog->FindWindow(wxID_CANCEL));
        dialog->GetEventHandler()->ProcessEvent(press);
    }
};

TEST_F(ProgressReportTest, DialogAfterOneSecondThenOnceASecond)
{
    BeginProgress("Opening image...", kProgressCanCancel);
    const struct
    {
        int64_t ms;
        double fraction;
        int gauge; // -1: no dialog
    } steps[] = {
        {0, 0.01, -1},       {500, 0.2, -1},      {999, 0.3, -1}, // short work shows nothing
        {1000, 0.35, 11200},                                      // shown at once, with the fraction
        {1500, 0.5, 11200},  {1999, 0.6, 11200},                  // held back for a second
        {2000, 0.7, 22400},  {2500, 0.75, 22400}, {3100, 0.8, 25600},
    };
    for (const auto& s : steps)
    {
        At(s.ms);
        EXPECT_TRUE(UpdateProgress(s.fraction));
        EXPECT_EQ(Gauge(), s.gauge) << "at " << s.ms << " ms";
    }
    ASSERT_TRUE(GetProgressDialog());
    EXPECT_EQ(GetProgressDialog()->GetMessage(), "Opening image...");
    EXPECT_EQ(GetProgressDialog()->GetRange(), 32000);
    // A fraction of 1 ends the report and its dialog.
    EXPECT_TRUE(UpdateProgress(1.0));
    EXPECT_EQ(GetProgressDialog(), nullptr);
    At(9000);
    EXPECT_TRUE(UpdateProgress(0.5));
    EXPECT_EQ(GetProgressDialog(), nullptr) << "no report runs";
}

TEST_F(ProgressReportTest, PulsingIsThrottledToTenTimesASecond)
{
    BeginProgress("Scanning selected folder for images...", 1);
    At(1200);
    EXPECT_TRUE(UpdateProgress(-1));
    ASSERT_TRUE(GetProgressDialog());
    // The gauge pulses: no value of ours reaches it; what shows the throttle
    // is the next known fraction, which must wait only 100 ms after a pulse.
    At(1250);
    EXPECT_TRUE(UpdateProgress(0.5));
    EXPECT_NE(Gauge(), 16000) << "50 ms after a pulse";
    At(1300);
    EXPECT_TRUE(UpdateProgress(0.5));
    EXPECT_EQ(Gauge(), 16000) << "100 ms after a pulse";
    At(1400);
    EXPECT_TRUE(UpdateProgress(0.6));
    EXPECT_EQ(Gauge(), 16000) << "a known fraction holds the next one back a second";
}

TEST_F(ProgressReportTest, CancelStopsTheWorkAtTheNextUpdate)
{
    BeginProgress("Opening image...", kProgressCanCancel);
    At(1500);
    EXPECT_TRUE(UpdateProgress(0.1));
    PressCancel();
    At(1600);
    EXPECT_TRUE(UpdateProgress(0.2)) << "held back: the dialog is not asked yet";
    At(2600);
    EXPECT_FALSE(UpdateProgress(0.3));
    EndProgress();
    EXPECT_EQ(GetProgressDialog(), nullptr);
}

TEST_F(ProgressReportTest, ANewReportEndsTheDialogOfTheLastOne)
{
    BeginProgress("first", 0);
    At(1500);
    UpdateProgress(0.5);
    ASSERT_TRUE(GetProgressDialog());
    BeginProgress("second", 0);
    EXPECT_EQ(GetProgressDialog(), nullptr);
    At(2000);
    UpdateProgress(0.5);
    EXPECT_EQ(GetProgressDialog(), nullptr) << "the second report is 500 ms old";
    At(2600);
    UpdateProgress(0.5);
    ASSERT_TRUE(GetProgressDialog());
    EXPECT_EQ(GetProgressDialog()->GetMessage(), "second");
}

TEST_F(ProgressReportTest, NothingOffTheMainThreadOrWhileOff)
{
    std::thread worker(
        []
        {
            BeginProgress("worker", kProgressCanCancel);
            At(5000);
            EXPECT_TRUE(UpdateProgress(0.5));
            EXPECT_EQ(GetProgressDialog(), nullptr);
            EndProgress();
        });
    worker.join();
    EXPECT_EQ(GetProgressDialog(), nullptr);

    // A worker's calls leave the main thread's report alone.
    BeginProgress("main", 0);
    At(6200);
    EXPECT_TRUE(UpdateProgress(0.5));
    ASSERT_TRUE(GetProgressDialog());
    std::thread other([] { EndProgress(); });
    other.join();
    EXPECT_TRUE(GetProgressDialog());
    EndProgress();

    EnableProgressReports(false);
    BeginProgress("off", kProgressCanCancel);
    At(9000);
    EXPECT_TRUE(UpdateProgress(0.5));
    EXPECT_EQ(GetProgressDialog(), nullptr);
}

} // namespace
