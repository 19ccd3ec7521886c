// The GPU speed optimisation dialog under a display: its texts, and the
// pages it walks through for each answer, driven by posted button clicks.
#include "interpolation/BenchmarkDialog.h"

#include "OCLTestPool.h"

#include "misc/BuiltInScalingNetwork.h"
#include "support/FakeOpenCL.h"
#include "support/GuiTestEnv.h"
#include "support/TempDir.h"

#include <wx/button.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// A task without real work: it counts how often the dialog runs or refuses it and lets a test act
// in the middle of a run through during. supported is what the dialog is told about devices
// afterwards.
class FakeTask : public BenchmarkTask
{
public:
    bool Run(BenchmarkLog& log) override
    {
        ++runs;
        log.AddHeading("heading");
        log.SetProgress(0.5);
        if (during)
            during(log);
        // Reached after a cancellation too; only the return value tells the two endings apart.
        log.Finished();
        return !log.WasCancelled();
    }
    int Refuse() override
    {
        ++refusals;
        return 1;
    }
    bool FoundSupportedDevice() const override { return supported; }

    std::function<void(BenchmarkLog&)> during;
    bool supported = false;
    int runs = 0, refusals = 0;
};

// Clicks the button with id on the page's panel.
void Click(BenchmarkDialog& dialog, BenchmarkDialog::Page page, int id)
{
    // The search starts at the page's panel because ids repeat: the question page and the page
    // after it both have a wxID_YES button.
    wxWindow* button = dialog.GetPagePanel(page)->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    // ProcessEvent runs the handler before it returns, so the dialog has reacted by the time the
    // next queued click is played.
    button->GetEventHandler()->ProcessEvent(click);
}

// Shows the dialog modally and plays the clicks once its loop runs.
int Play(BenchmarkDialog& dialog, std::vector<std::pair<BenchmarkDialog::Page, int>> clicks,
         std::vector<int>* pages = nullptr)
{
    // The clicks are queued before ShowModal, whose event loop then plays them in order. page and
    // id are copied because the loop variables are gone by then; the dialog and pages outlive the
    // modal loop. The last click has to lead to the dialog's end, or ShowModal does not return.
    for (const auto& [page, id] : clicks)
        wxTheApp->CallAfter(
            [&dialog, page, id, pages]
            {
                // Recorded before the click, so pages lists the page each click met, not the one
                // it led to.
                if (pages)
                    pages->push_back(dialog.GetPage());
                Click(dialog, page, id);
            });
    return dialog.ShowModal();
}

using BenchmarkDialogTest = amtest::GuiTest;

} // namespace

TEST_F(BenchmarkDialogTest, TextsNameTheMethodAndTheGain)
{
    // The question and the text for missing devices contain the display name, so it has to be set
    // before the texts are made.
    wxTheApp->SetAppDisplayName("Ampliora");
    const BenchmarkDialogTexts t = MakeGpuOptimizationTexts(true);
    EXPECT_EQ(t.title, "GPU Speed Optimization");
    EXPECT_EQ(t.question,
              "By optimizing once, K-Ribbon Max will permanently perform up to 5 times faster.\n\n"
              "This process may take a few minutes.\n\n"
              "Do you want to optimize Ampliora for this computer now?");
    EXPECT_TRUE(
        t.progress.StartsWith("Now optimizing, please wait... This one-time process may take a few "
                              "minutes.\nWhen finished, K-Ribbon Max will permanently perform up to 5"));
    EXPECT_EQ(t.notSupported,
              "No supported GPU found.\nAmpliora will run normally, but without GPU acceleration.");
    EXPECT_TRUE(t.closeOtherApps.EndsWith("\n\nStart optimizing now?"));
    EXPECT_TRUE(MakeGpuOptimizationTexts(false).notSupported.empty());
}

// The result is wxID_CANCEL although the task's Refuse returns 1: the dialog does not hand that
// value on.
TEST_F(BenchmarkDialogTest, NoRefusesAndEndsWithFalse)
{
    FakeTask task;
    BenchmarkDialog dialog(frame, task, false, MakeGpuOptimizationTexts(true));
    EXPECT_EQ(Play(dialog, {{BenchmarkDialog::kQuestionPage, wxID_NO}}), wxID_CANCEL);
    EXPECT_EQ(task.refusals, 1);
    EXPECT_EQ(task.runs, 0);
}

// On the second page wxID_NO is the way back, not a refusal, so the task runs once, after the
// second pass.
TEST_F(BenchmarkDialogTest, BackReturnsToTheQuestion)
{
    FakeTask task;
    BenchmarkDialog dialog(frame, task, false, MakeGpuOptimizationTexts(false));
    std::vector<int> pages;
    EXPECT_EQ(Play(dialog,
                   {{BenchmarkDialog::kQuestionPage, wxID_YES},
                    {BenchmarkDialog::kNoOtherAppsPage, wxID_NO},
                    {BenchmarkDialog::kQuestionPage, wxID_YES},
                    {BenchmarkDialog::kNoOtherAppsPage, wxID_YES}},
                   &pages),
              wxID_OK);
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(task.runs, 1);
    EXPECT_EQ(dialog.GetPage(), BenchmarkDialog::kBenchmarkPage);
}

// Differs from the test above in the dialog's third argument: with true, a task that reports no
// supported device leads to one more page, with false the dialog ends after the run.
TEST_F(BenchmarkDialogTest, NoUsableDeviceShowsTheNotSupportedPage)
{
    FakeTask task;
    BenchmarkDialog dialog(frame, task, true, MakeGpuOptimizationTexts(true));
    std::vector<int> pages;
    EXPECT_EQ(Play(dialog,
                   {{BenchmarkDialog::kQuestionPage, wxID_YES},
                    {BenchmarkDialog::kNoOtherAppsPage, wxID_YES},
                    {BenchmarkDialog::kUnSupportedPage, wxID_OK}},
                   &pages),
              wxID_OK);
    // The progress page is missing from the list because no click is played on it; the third click
    // already meets page 3.
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 3}));
    // after the run the progress page's button closes
    EXPECT_EQ(dialog.GetPagePanel(BenchmarkDialog::kBenchmarkPage)->FindWindow(wxID_CANCEL)->GetLabel(),
              "Close");
}

// The close comes from inside Run, while the task is still using the dialog's log. The dialog must
// therefore only mark the log as cancelled and stay shown; it ends with wxID_CANCEL once Run has
// returned.
TEST_F(BenchmarkDialogTest, ClosingDuringTheRunCancelsIt)
{
    FakeTask task;
    BenchmarkDialog dialog(frame, task, false, MakeGpuOptimizationTexts(true));
    bool stayed = false;
    task.during = [&](BenchmarkLog& log)
    {
        dialog.Close();
        // Stays false if during is not called, so the check at the end also proves that the run
        // took place.
        stayed = dialog.IsShown() && log.IsCancelled();
    };
    EXPECT_EQ(Play(dialog, {{BenchmarkDialog::kQuestionPage, wxID_YES},
                            {BenchmarkDialog::kNoOtherAppsPage, wxID_YES}}),
              wxID_CANCEL);
    EXPECT_TRUE(stayed);
}

TEST_F(BenchmarkDialogTest, NothingIsOfferedWhenEveryDeviceIsDecided)
{
    amtest::TempDir home;
    // Declared after home and before the manager, so the manager starts with the temporary folder
    // as its configuration directory, and the variable is restored before the folder goes.
    amtest::ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
    amtest::ScopedFakeOpenCL fake;
    EXPECT_FALSE(OfferGpuSpeedOptimizationIfNeeded(frame)); // no pool
    OpenCLManager manager(false);
    // Stores a result under the first device's key before the pool is made, which is what makes
    // the second offer unnecessary; the first one was turned down for want of a pool.
    ocltest::Store(manager.GetDevices()[0]->deviceKey, {1, 0, 0, 30000, 0});
    CreateOCLNetworkPool(&manager, BuiltInScalingNetwork, BuiltInScalingNetworkSize);
    EXPECT_FALSE(OfferGpuSpeedOptimizationIfNeeded(frame));
    // The pool was given the manager's address, so it has to go before the manager leaves scope.
    DestroyOCLNetworkPool();
}
