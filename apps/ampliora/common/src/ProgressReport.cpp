// The process-wide progress report with its delayed, throttled dialog.
#include "common/ProgressReport.h"

#include "tessary/IxaThread.h"
#include "wxts/Translate.h"
#include "wxts/hvApp.h"

#include <wx/progdlg.h>

#include <chrono>
#include <memory>

namespace
{

// Runs one progress report at a time and shows a dialog only when the work lasts about a second.
// BeginProgress resets the shared state and notes the start time, UpdateProgress creates the
// dialog when it is due and limits how often it redraws, and EndProgress removes it. These three
// do nothing on other threads, where UpdateProgress simply answers true, meaning carry on. Reports
// stay off until EnableProgressReports turns them on.
constexpr int kGaugeRange = 32000;
constexpr int64_t kDialogDelayUs = 999999;
constexpr int64_t kUpdateIntervalMs = 1000;
constexpr int64_t kPulseIntervalMs = 100;
// Application-modal, hidden at the end, smooth gauge.
constexpr int kDialogStyle = wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH;

// A steady clock does not jump when the system time is changed, and only differences are used.
int64_t SystemClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ProgressState
{
    bool enabled = false;
    ProgressClock clock = SystemClockUs;
    bool running = false;
    wxString message;
    int style = 0;
    int64_t startUs = 0;
    int64_t lastUpdateMs = 0;
    double lastFraction = 0;
    std::unique_ptr<wxProgressDialog> dialog;

    // At exit the toolkit is gone: a dialog left over is not deleted then.
    ~ProgressState() { (void)dialog.release(); }
};

ProgressState& State()
{
    static ProgressState state;
    return state;
}

bool OnMainThread()
{
    // Asked once per thread and then remembered, which keeps frequent updates cheap.
    static thread_local const bool main = IxaThread::IsMainThread();
    return main;
}

wxWindow* DialogParent()
{
    const hvApp* app = GetFrameworkApp();
    return app ? app->GetMainWindow() : nullptr;
}

bool CanShowWindows()
{
    // A console program, or one without an application object, gets no dialog.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI();
}

} // namespace

void EnableProgressReports(bool on)
{
    State().enabled = on;
}

void SetProgressClock(ProgressClock clock)
{
    State().clock = clock ? clock : SystemClockUs;
}

wxProgressDialog* GetProgressDialog()
{
    return State().dialog.get();
}

void BeginProgress(const wxString& message, int style)
{
    ProgressState& s = State();
    if (!s.enabled || !OnMainThread())
        return;
    s.style = style;
    s.message = message;
    s.lastUpdateMs = 0;
    s.lastFraction = 0;
    s.startUs = s.clock();
    s.running = true;
    // A second begin replaces the running report; reports do not nest.
    s.dialog.reset();
}

void EndProgress()
{
    ProgressState& s = State();
    // Does not look at enabled, so a report begun before reports were turned off can still be
    // closed.
    if (!OnMainThread())
        return;
    s.running = false;
    s.dialog.reset();
}

bool UpdateProgress(double fraction)
{
    ProgressState& s = State();
    if (!s.enabled || !OnMainThread() || !s.running)
        return true;
    if (fraction >= 1)
    {
        // Closes the report at once; updates after this return true without effect.
        EndProgress();
        return true;
    }
    const int64_t elapsedUs = s.clock() - s.startUs;
    if (elapsedUs > kDialogDelayUs && !s.dialog && CanShowWindows())
        s.dialog = std::make_unique<wxProgressDialog>(Translate(L"Progress"), s.message, kGaugeRange,
                                                      DialogParent(), s.style | kDialogStyle);
    if (!s.dialog)
        return true;
    // Counted from the start of the report. The dialog appears at 1000 ms at the earliest and
    // lastUpdateMs begins at 0, so the first update passes the interval test immediately.
    const int64_t nowMs = elapsedUs / 1000;
    // The interval follows the previous update: 100 ms after a pulse, 1000 ms after a known
    // fraction.
    if (nowMs - s.lastUpdateMs < (s.lastFraction < 0 ? kPulseIntervalMs : kUpdateIntervalMs))
        return true;
    const bool known = fraction >= 0; // NaN pulses too
    s.lastFraction = known ? fraction : -1;
    s.lastUpdateMs = nowMs;
    if (!known)
        return s.dialog->Pulse(s.message);
    // A fraction of 0.25 gives 8000. The fraction is below 1 here, so the gauge never reaches its
    // end, where wxPD_AUTO_HIDE would act. False means that the user cancelled.
    return s.dialog->Update(static_cast<int>(fraction * kGaugeRange), s.message);
}
