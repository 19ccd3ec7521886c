// The GPU speed optimisation: the modal dialog that asks whether to
// benchmark the OpenCL devices, runs the benchmark with a progress page and
// tells when no device is usable, and the offer that shows it when some
// device has no stored result yet.
#pragma once

#include "interpolation/OCLBenchmark.h"

#include <wx/dialog.h>

class wxSimplebook;
class BenchmarkPanel;

// The dialog's texts, translated and composed.
struct BenchmarkDialogTexts
{
    wxString title, question, closeOtherApps, progress, notSupported;
};
// Those of the GPU speed optimisation; notSupported stays empty unless the
// not-supported page is wanted.
BenchmarkDialogTexts MakeGpuOptimizationTexts(bool withNotSupportedPage);

class BenchmarkDialog : public wxDialog
{
public:
    enum Page
    {
        kQuestionPage,
        kNoOtherAppsPage,
        kBenchmarkPage,
        kUnSupportedPage,
    };

    // The log panel shows the HTML log only when verbose.
    BenchmarkDialog(wxWindow* parent, BenchmarkTask& task, bool verbose, const BenchmarkDialogTexts& texts);

    // Shows the progress page and runs the task; then the not-supported page
    // when no device turned out usable and that page has a text, else ends
    // the dialog with the task's outcome.
    void StartBenchmark();
    void ShowPage(Page page);
    int GetPage() const;
    // The page's panel, whose buttons carry the ids of the page.
    wxWindow* GetPagePanel(Page page) const;
    BenchmarkLog& GetLog();

private:
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void Refuse();

    BenchmarkTask& m_task;
    wxSimplebook* m_book;
    BenchmarkPanel* m_progress;
    bool m_hasNotSupportedText;
};

// Creates, centres and shows the dialog modally; true when it ended with true
// (a run that was not cancelled, or the not-supported page confirmed).
bool ShowBenchmarkDialog(wxWindow* parent, BenchmarkTask& task, bool verbose,
                         const BenchmarkDialogTexts& texts);

// With reset, every device needs a benchmark again. When some device needs
// one, asks and runs it; true (and the pool rebuilt from the new results)
// when the dialog ended with true. False, showing nothing, when nothing
// needs a benchmark or there is no pool.
bool OfferGpuSpeedOptimization(wxWindow* parent, bool showNotSupported, bool reset);
bool OfferGpuSpeedOptimizationIfNeeded(wxWindow* parent);
