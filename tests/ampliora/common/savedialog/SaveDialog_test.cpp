// The save dialog on a display, driven by events from a timer while its
// modal loop runs: done, abort with the job paused during the question,
// declining the abort, closing by itself, printing, and the messages of the
// job's worker reaching the main thread.
#include "JobTestSupport.h"

#include "savedialog/SaveDialog.h"
#include "studio/BatchDoc.h"
#include "support/GuiTestEnv.h"
#include "support/TempDir.h"
#include "tessary/StopWatch.h"
#include "wxts/ConfigHelpers.h"
#include "wxts/Translate.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/cmdproc.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <thread>

namespace
{

namespace fs = std::filesystem;
using jobtest::ScriptedMethod;

// Calls step from the event loop every 10 ms until it answers true; after
// a minute it ends the dialog's modal loop instead, failing the test.
class Driver : public wxTimer
{
public:
    // The timer is started here, but its events arrive through the event loop, so the first step
    // runs once the dialog's Run has entered its modal loop. Make the driver after the dialog and
    // before Run; being declared later, it is also destroyed first, while the dialog it refers to
    // still exists.
    Driver(SaveDialog& dialog, std::function<bool()> step) : m_dialog(dialog), m_step(std::move(step))
    {
        Start(10);
    }
    void Notify() override
    {
        // The timer goes on ticking while a step runs, as Stop comes after it. If a step lets
        // events through, a tick would enter the same step again halfway; such ticks are dropped
        // here.
        if (m_busy)
            return;
        m_busy = true;
        if (m_step())
            Stop();
        else if (m_clock.Time() > 60000)
        {
            ADD_FAILURE() << "the dialog did not get there";
            Stop();
            // A recorded failure does not leave the modal loop by itself: without this call Run
            // would not return and the whole test program would hang.
            m_dialog.EndModal(0);
        }
        m_busy = false;
    }

private:
    SaveDialog& m_dialog;
    std::function<bool()> m_step;
    StopWatch m_clock;
    bool m_busy = false;
};

// Clicks a button of the dialog as the user would.
void Click(wxButton* button)
{
    // ProcessEvent handles the event before it returns, so a step can check the effects of a click
    // on its next line. Both the id and the event object are filled in, as in a real click,
    // because a handler may look at either.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Writes half the rows, then waits until released or aborted.
ScriptedMethod::Body HalfThenWait(std::atomic<bool>& halfway, std::atomic<bool>& release)
{
    // The body keeps references to the two flags, which the worker thread reads and writes. They
    // have to outlive the method, so the tests declare them before it.
    return [&](ImageAccessor* src, const FloatRect& s, ImageAccessor* dst, const IntRect& d, amResizeJob* job)
    {
        std::vector<uint8_t> row(size_t(d.width) * size_t(dst->GetBytesPerPixel()));
        for (int y = 0; y < d.height / 2; ++y)
        {
            src->ReadLine(0, y, d.width, row.data(), nullptr);
            dst->WriteLine(0, y, d.width, row.data(), nullptr);
        }
        // Set after the first half has been written, so whoever sees it knows that the job is in
        // the middle of its output: for a rectangle of 48 rows, rows 0 to 23 are done and 24 to 47
        // still to come.
        halfway = true;
        while (!release)
        {
            // The abort is polled between sleeps of a millisecond; a wait on release alone would
            // leave an aborted job stuck. Answering false tells the job that the method did not
            // finish.
            if (job->IsAborted())
                return false;
            SleepMs(1);
        }
        // Starts from the same rounded-down half as the first loop ended at, so an odd height
        // loses no row: of 5 rows, 0 and 1 come before the wait and 2 to 4 after it.
        for (int y = d.height / 2; y < d.height; ++y)
        {
            src->ReadLine(0, y, d.width, row.data(), nullptr);
            dst->WriteLine(0, y, d.width, row.data(), nullptr);
        }
        (void)s;
        return true;
    };
}

class SaveDialogTest : public jobtest::JobTest
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the body of the test from running, so no dialog is
        // constructed where there is no display.
        if (!amtest::EnsureGui())
            GTEST_SKIP() << "no display";
        source = WriteFile("source.png", opentest::EncodeBytes("png", opentest::Picture(32, 24, 5)));
        target = (dir / "out.png").string();
    }

    // The document of the list, saving the source 64 x 48 into path.
    FilterDoc* Select(const Filter& method, const std::string& path, int width = 64,
                      const char* format = "png")
    {
        // The smart pointer lets go of the document before the list gets it. The raw pointer
        // handed back is for looking at the document, not for deleting it.
        FilterDoc* doc = OpenDocument(source, method, width, 48, path, format).release();
        list.SetCurrentDocument(doc, true);
        return doc;
    }

    // Clicks the dialog's button once the job is over.
    static bool ClickWhenOver(SaveDialog& dialog)
    {
        // Both signs are needed: the job is gone and the button has changed its meaning. A click
        // while the label still says Abort would bring up the question instead of closing the
        // dialog. False makes the driver ask again at its next tick.
        if (dialog.GetJob() || dialog.GetAbortButton()->GetLabel() == Translate("Abort"))
            return false;
        Click(dialog.GetAbortButton());
        return true;
    }

    // The folder has to be declared before the two variables that take their paths from it.
    // Destruction runs the other way, so the environment is restored before the folder goes. A
    // fresh folder for each test keeps the user's own settings out, and those stored by an earlier
    // test.
    amtest::TempDir settings;
    amtest::ScopedEnv home{"HOME", (settings / "home").string()};
    amtest::ScopedEnv config{"XDG_CONFIG_HOME", (settings / "config").string()};
    BatchDoc list;
    std::string source;
    std::string target;
};

TEST_F(SaveDialogTest, NothingToSaveUnlessExactlyOneDocumentIsSelected)
{
    // Nothing to save counts as success. No driver is running in this test, so a dialog that did
    // open here would wait for a click that does not come.
    EXPECT_TRUE(ShowSaveDialog(nullptr, &list, false)) << "no document";
    class TwoSelected : public BatchDoc
    {
    public:
        // The list has one current document but reports two as selected, which shows that the
        // count decides and not the mere presence of a document.
        int GetSelectedCount() const override { return 2; }
    } two;
    ScriptedMethod method(jobtest::CopyRows);
    two.SetCurrentDocument(OpenDocument(source, method, 64, 48, target, "png").release(), true);
    EXPECT_TRUE(ShowSaveDialog(nullptr, &two, false));
    EXPECT_FALSE(fs::exists(target));
    two.Modify(false);
}

TEST_F(SaveDialogTest, DoneAfterASuccessfulSave)
{
    ScriptedMethod method(jobtest::CopyRows);
    Select(method, target);
    SaveDialog dialog(nullptr, &list, false);
    // The controls are checked between construction and Run, in the state they have before any
    // timer or worker event could change them.
    EXPECT_EQ(dialog.GetTitle(), Translate("Save") + " - " + target);
    EXPECT_FALSE(dialog.GetRevealButton()->IsShown());
    EXPECT_EQ(dialog.GetTimeLabel()->GetLabel(), "00:00:00");
    ASSERT_NE(dialog.GetCloseCheckBox(), nullptr);
    // Off, because the settings folder of the test is new and holds no stored choice.
    EXPECT_FALSE(dialog.GetCloseCheckBox()->GetValue());
    bool doneShown = false;
    Driver driver(dialog,
                  [&]
                  {
                      // The label Done stands for a success; a failed job gives Close instead, so
                      // after a failure this step would wait until the driver's time limit.
                      if (dialog.GetAbortButton()->GetLabel() != Translate("Done"))
                          return false;
                      // Sampled before the click that ends the modal loop, so it records what the
                      // user has in front of them at that moment.
                      doneShown = dialog.GetRevealButton()->IsShown() && !dialog.GetGauge()->IsShown();
                      Click(dialog.GetAbortButton());
                      return true;
                  });
    EXPECT_TRUE(dialog.Run());
    EXPECT_TRUE(doneShown);
    EXPECT_TRUE(dialog.HasSucceeded());
    EXPECT_FALSE(dialog.WasAborted());
    EXPECT_TRUE(Decode(target));
    // The exact list of names also proves that no temporary file stays behind next to the result.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out.png", "source.png"}));
    list.Modify(false);
}

TEST_F(SaveDialogTest, AbortAsksWithTheJobPausedAndLeavesTheOldFile)
{
    dir.WriteFile("out.png", "the file before");
    // Release stays false throughout this test, so the abort is the one way out of the method's
    // wait.
    std::atomic<bool> halfway{false}, release{false};
    ScriptedMethod method(HalfThenWait(halfway, release));
    Select(method, target);
    int asked = 0;
    bool pausedWhileAsked = false;
    // The last argument takes the place of the question box. It refers to the dialog inside the
    // dialog's own declaration, which works because the call comes from a click, long after
    // construction. True means that the user confirms.
    SaveDialog dialog(nullptr, &list, false,
                      [&](const wxString& question, wxWindow*)
                      {
                          ++asked;
                          // The job is read while the question is open: it must still exist, as
                          // the user may decline, and it must be standing still. The pointer is
                          // tested first because it becomes null once the job is over.
                          pausedWhileAsked = dialog.GetJob() && dialog.GetJob()->IsPaused();
                          EXPECT_EQ(question, Translate("Are you sure you want to abort?"));
                          return true;
                      });
    Driver driver(dialog,
                  [&]
                  {
                      // Clicking earlier could abort a job that has written nothing, and the check
                      // on the old file would then prove little.
                      if (!halfway)
                          return false;
                      Click(dialog.GetAbortButton());
                      return true;
                  });
    EXPECT_FALSE(dialog.Run());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(pausedWhileAsked);
    EXPECT_TRUE(dialog.WasAborted());
    // By the time Run returns the job has been let go, so nothing of it can write to the folder
    // that is inspected next.
    EXPECT_EQ(dialog.GetJob(), nullptr);
    // The old bytes survive although half the rows had been written, so the output does not go
    // into the target before the save succeeds.
    EXPECT_EQ(amtest::ReadFileBytes(target), "the file before");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"out.png", "source.png"}));
    list.Modify(false);
}

TEST_F(SaveDialogTest, DecliningTheAbortResumesTheJob)
{
    std::atomic<bool> halfway{false}, release{false};
    ScriptedMethod method(HalfThenWait(halfway, release));
    Select(method, target);
    bool declined = false;
    SaveDialog dialog(nullptr, &list, false, [&](const wxString&, wxWindow*) { return false; });
    Driver driver(dialog,
                  [&]
                  {
                      if (!halfway)
                          return false;
                      // The step has two phases. Its first pass after halfway clicks, checks and
                      // releases the worker; the later passes wait for the end of the job and
                      // close the dialog.
                      if (!declined)
                      {
                          Click(dialog.GetAbortButton());
                          declined = true;
                          EXPECT_TRUE(dialog.IsModal()) << "the dialog stays";
                          EXPECT_NE(dialog.GetJob(), nullptr);
                          EXPECT_FALSE(dialog.GetJob()->IsPaused());
                          // The worker may go on only now. Released before the checks, the job
                          // could be over by the time they look at it.
                          release = true;
                          return false;
                      }
                      return ClickWhenOver(dialog);
                  });
    EXPECT_TRUE(dialog.Run());
    EXPECT_FALSE(dialog.WasAborted());
    EXPECT_TRUE(Decode(target));
    list.Modify(false);
}

TEST_F(SaveDialogTest, ClosesByItselfOnlyAfterASuccess)
{
    // Has to be stored before the dialog is constructed, as the check box already shows the value
    // then. It is still 1 for the second dialog, where the job fails and the dialog stays open
    // nevertheless.
    ASSERT_TRUE(WriteAppSettingInt("WindowSettings/CloseWindowWhenFinished", 1));
    ScriptedMethod method(jobtest::CopyRows);
    Select(method, target);
    {
        SaveDialog dialog(nullptr, &list, false);
        ASSERT_NE(dialog.GetCloseCheckBox(), nullptr);
        EXPECT_TRUE(dialog.GetCloseCheckBox()->GetValue());
        // There is no driver in this block, so the return of Run is itself the proof that the
        // dialog closed on its own.
        EXPECT_TRUE(dialog.Run()) << "closed without a click";
    }
    ScriptedMethod failing([](ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob*)
                           { return false; });
    Select(failing, target);
    SaveDialog dialog(nullptr, &list, false);
    bool closeShown = false;
    Driver driver(dialog,
                  [&]
                  {
                      if (dialog.GetAbortButton()->GetLabel() != Translate("Close"))
                          return false;
                      closeShown = !dialog.GetRevealButton()->IsShown();
                      // The check box writes its state at once.
                      dialog.GetCloseCheckBox()->SetValue(false);
                      wxCommandEvent toggle(wxEVT_CHECKBOX, dialog.GetCloseCheckBox()->GetId());
                      toggle.SetEventObject(dialog.GetCloseCheckBox());
                      dialog.GetCloseCheckBox()->GetEventHandler()->ProcessEvent(toggle);
                      Click(dialog.GetAbortButton());
                      return true;
                  });
    EXPECT_FALSE(dialog.Run());
    EXPECT_TRUE(closeShown);
    EXPECT_FALSE(dialog.ClosesWhenFinished());
    // A start value that is neither 0 nor 1 cannot be mistaken for a setting that was read.
    int stored = -1;
    EXPECT_TRUE(ReadAppSettingInt("WindowSettings/CloseWindowWhenFinished", stored));
    EXPECT_EQ(stored, 0);
    list.Modify(false);
}

TEST_F(SaveDialogTest, ListThatClosesItsDialogsHasNoCheckBox)
{
    // Set before the construction, which is where the dialog decides whether to make the check
    // box.
    list.closeAutomatically = true;
    ScriptedMethod method(jobtest::CopyRows);
    Select(method, target);
    SaveDialog dialog(nullptr, &list, false);
    EXPECT_EQ(dialog.GetCloseCheckBox(), nullptr);
    EXPECT_TRUE(dialog.ClosesWhenFinished());
    EXPECT_TRUE(dialog.Run());
    list.Modify(false);
}

TEST_F(SaveDialogTest, SaveForPrintEndsAsSoonAsTheJobStops)
{
    ScriptedMethod method(jobtest::CopyRows);
    Select(method, target);
    SaveDialog dialog(nullptr, &list, true);
    EXPECT_EQ(dialog.GetTitle(), Translate("Saving for print..."));
    // The stored choice to close is off here and no driver clicks, so it is the print flag that
    // ends the dialog.
    EXPECT_TRUE(dialog.Run());
    EXPECT_TRUE(Decode(target));
    list.Modify(false);
}

TEST_F(SaveDialogTest, OverwrittenFileIsReloadedInTheDocumentsShowingIt)
{
    ScriptedMethod method(jobtest::CopyRows);
    // The target is the document's own source. Going from 32 to 64 pixels in width makes the old
    // and the new file easy to tell apart.
    FilterDoc* doc = Select(method, source);
    ASSERT_EQ(doc->GetImage().GetSourceWidth(), 32u);
    SaveDialog dialog(nullptr, &list, false);
    Driver driver(dialog, [&] { return ClickWhenOver(dialog); });
    EXPECT_TRUE(dialog.Run());
    EXPECT_EQ(doc->GetImage().GetSourceWidth(), 64u) << "the document shows the new file";
    // The reload goes through the command processor, so it appears as the current entry of the
    // document's history.
    EXPECT_EQ(doc->GetCommandProcessor()->GetCurrentCommand()->GetName(), "Reload Image");
    list.Modify(false);
}

TEST_F(SaveDialogTest, ErrorsOfTheWorkerReachTheMainThread)
{
    ScriptedMethod method(jobtest::CopyRows);
    // The JPEG encoder refuses the width on the worker: the format layer's
    // message is queued there and delivered here.
    Select(method, (dir / "wide.jpg").string(), 65501, "jpg");
    SaveDialog dialog(nullptr, &list, false);
    Driver driver(dialog, [&] { return ClickWhenOver(dialog); });
    EXPECT_FALSE(dialog.Run());
    // Must stop the test when the list is empty, since back() on an empty container is undefined.
    ASSERT_FALSE(messages.errors.empty());
    // The name in the message ends in .part: the encoder was writing a temporary file beside the
    // target when it refused.
    EXPECT_NE(messages.errors.back().find("wide.jpg.part: Image is too large"), std::string::npos);

    // The worker cannot make the file in a missing folder: the toolkit's log
    // of that thread is flushed here.
    Select(method, (dir / "missing" / "out.png").string());
    SaveDialog second(nullptr, &list, false);
    // A second driver is needed because the first one is bound to the first dialog and has stopped
    // after its click.
    Driver secondDriver(second, [&] { return ClickWhenOver(second); });
    EXPECT_FALSE(second.Run());
    EXPECT_TRUE(log.Contains("Unable to create the file"));
    list.Modify(false);
}

} // namespace
