// The GPU speed optimisation dialog and its four pages.
#include "interpolation/BenchmarkDialog.h"

#include "wxts/Translate.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <mutex>

namespace
{

// Leads the user through the benchmark on four pages of one modal dialog: the question, the advice
// to close other programs, the progress and the notice that nothing usable was found. Page
// buttons, the Escape key and the window's close button end in a few dialog methods that switch
// pages, start the task, refuse it or end the dialog. The benchmark runs inside a button handler,
// and its thread and the interface share a progress value, a cancel flag and a locked text buffer.
// An accepted run that ends with wxID_OK leads to the network pool being set up again.
constexpr int kWrapWidth = 400;

struct ButtonSpec
{
    int id;
    wxString label; // empty: the stock label
};

// A page: a group box with the text, and a row of dialog buttons.
class PagePanel : public wxPanel
{
public:
    PagePanel(wxWindow* parent, const wxString& text, bool wrap, std::initializer_list<ButtonSpec> buttons)
        : wxPanel(parent)
    {
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this);
        m_text = new wxStaticText(box->GetStaticBox(), wxID_ANY, text);
        if (wrap)
            m_text->Wrap(kWrapWidth);
        box->Add(m_text, 0, wxALL | wxEXPAND, 8);
        // Kept so that a derived page can add its own controls below the text after this
        // constructor has run.
        m_content = box;
        auto* row = new wxStdDialogButtonSizer;
        for (const ButtonSpec& b : buttons)
            row->AddButton(new wxButton(this, b.id, b.label));
        // Realize arranges the buttons in the platform's order, so it has to follow the last
        // AddButton.
        row->Realize();
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(box, 1, wxALL | wxEXPAND, 8);
        top->Add(row, 0, wxALL | wxEXPAND, 8);
        SetSizer(top);
    }

protected:
    wxStaticText* m_text;
    wxStaticBoxSizer* m_content;
};

} // namespace

// The progress page; also the log the benchmark reports to. Headings and
// paragraphs come from the benchmark thread and are kept until the main
// thread shows them with the progress.
class BenchmarkPanel : public PagePanel, public BenchmarkLog
{
public:
    BenchmarkPanel(wxWindow* parent, const wxString& text, bool verbose)
        : PagePanel(parent, text, true, {{wxID_CANCEL, wxString()}})
    {
        m_text->Show(!text.empty());
        m_gauge = new wxGauge(m_content->GetStaticBox(), wxID_ANY, 100);
        m_content->Add(m_gauge, 0, wxALL | wxEXPAND, 8);
        if (verbose)
        {
            m_html = new wxHtmlWindow(m_content->GetStaticBox(), wxID_ANY, wxDefaultPosition,
                                      wxSize(kWrapWidth, 200));
            m_html->SetPage("<h>" + Translate("Checking the GPU Speed") + "</h>");
            m_content->Add(m_html, 1, wxALL | wxEXPAND, 8);
        }
        // The handler does not skip the event, so the button never reaches wxDialog's own cancel
        // handling, which would end the dialog while the task is still running.
        Bind(wxEVT_BUTTON, &BenchmarkPanel::OnCancel, this, wxID_CANCEL);
    }

    void AddHeading(const wxString& text) override { Append("<h>" + text + "</h>"); }
    void AddParagraph(const wxString& text) override { Append("<p>" + text + "</p>"); }
    void UpdateProgress() override
    {
        // Read once, because the benchmark thread can change the value between the sign test and
        // its use. A negative value pulses the gauge; 0.256 gives int(26.1) = 26, and anything
        // above 1 stays at 100.
        const double progress = GetProgress();
        if (progress < 0)
            m_gauge->Pulse();
        else
            m_gauge->SetValue(int(std::min(progress, 1.0) * 100 + 0.5));
        wxString pending;
        {
            // The lock is held only for the swap, so the benchmark thread does not wait while the
            // HTML window lays out the new text.
            std::lock_guard<std::mutex> hold(m_pendingLock);
            pending.swap(m_pending);
        }
        if (m_html && !pending.empty())
            m_html->AppendToPage(pending);
    }
    void Finished() override
    {
        // Shows the last progress and any text still pending before the page changes to its
        // finished state, after which CloseRequested ends the dialog instead of cancelling.
        UpdateProgress();
        m_finished = true;
        if (wxWindow* button = FindWindow(wxID_CANCEL))
            button->SetLabel(Translate("Close"));
    }
    bool IsFinished() const { return m_finished; }
    // The dialog's close request: cancels a run under way; after the run the
    // dialog ends with its outcome.
    void CloseRequested()
    {
        if (!m_finished)
        {
            // Only sets the flag. The dialog stays open until the task notices it and Run returns
            // to StartBenchmark, which then ends the dialog.
            Cancel();
            return;
        }
        if (auto* dialog = wxDynamicCast(wxGetTopLevelParent(this), wxDialog))
            dialog->EndModal(WasCancelled() ? wxID_CANCEL : wxID_OK);
    }

private:
    void Append(const wxString& html)
    {
        // Without the verbose window nothing would ever empty the buffer, so the text is dropped.
        // m_html is set only in the constructor, hence the test outside the lock.
        if (!m_html)
            return;
        std::lock_guard<std::mutex> hold(m_pendingLock);
        m_pending += html;
    }
    void OnCancel(wxCommandEvent&) { CloseRequested(); }

    wxGauge* m_gauge = nullptr;
    wxHtmlWindow* m_html = nullptr;
    // Guards m_pending alone; the progress and the cancel flag are atomics of the base class.
    std::mutex m_pendingLock;
    wxString m_pending;
    bool m_finished = false;
};

BenchmarkDialogTexts MakeGpuOptimizationTexts(bool withNotSupportedPage)
{
    const wxString method = "K-Ribbon Max";
    const int times = 5;
    // Without an application object the name stays empty and the texts are still built.
    const wxAppConsole* instance = wxAppConsole::GetInstance();
    const wxString app = instance ? instance->GetAppDisplayName() : wxString();
    BenchmarkDialogTexts t;
    t.title = Translate("GPU Speed Optimization");
    // Two Format calls, because numbered placeholders such as %1$s cannot be mixed with a plain %s
    // in one format string.
    t.question =
        wxString::Format(Translate("By optimizing once, %1$s will permanently perform up to %2$d times "
                                   "faster.") +
                             "\n\n" + Translate("This process may take a few minutes.") + "\n\n",
                         method, times) +
        wxString::Format(Translate("Do you want to optimize %s for this computer now?"), app);
    t.closeOtherApps =
        Translate("For optimum results, it is recommended to close or pause any resource-heavy "
                  "processes you may currently be running.") +
        "\n\n" + Translate("Start optimizing now?");
    // The sentences are joined before formatting, so a translation of any of them must write a
    // literal percent sign as %%. The arguments fill %s and %d in that order.
    t.progress =
        wxString::Format(Translate("Now optimizing, please wait...") + " " +
                             Translate("This one-time process may take a few minutes.") + "\n" +
                             Translate("When finished, %s will permanently perform up to %d times faster."),
                         method, times);
    // An empty text is the signal that StartBenchmark must not show the last page.
    if (withNotSupportedPage)
        t.notSupported =
            wxString::Format(Translate("No supported GPU found.") + "\n" +
                                 Translate("%s will run normally, but without GPU acceleration."),
                             app);
    return t;
}

BenchmarkDialog::BenchmarkDialog(wxWindow* parent, BenchmarkTask& task, bool verbose,
                                 const BenchmarkDialogTexts& texts)
    : wxDialog(parent, wxID_ANY, texts.title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_task(task), m_hasNotSupportedText(!texts.notSupported.empty())
{
    SetEscapeId(wxID_NO);
    m_book = new wxSimplebook(this);
    auto* question =
        new PagePanel(m_book, texts.question, true, {{wxID_YES, wxString()}, {wxID_NO, wxString()}});
    // Two pages use wxID_YES and wxID_NO, so each handler is bound to its own page: the click
    // travels up from the button to that panel and stops there.
    question->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(kNoOtherAppsPage); }, wxID_YES);
    question->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Refuse(); }, wxID_NO);
    auto* noOtherApps = new PagePanel(m_book, texts.closeOtherApps, true,
                                      {{wxID_YES, Translate("Start")}, {wxID_NO, Translate("Back")}});
    noOtherApps->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { StartBenchmark(); }, wxID_YES);
    noOtherApps->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ShowPage(kQuestionPage); }, wxID_NO);
    m_progress = new BenchmarkPanel(m_book, texts.progress, verbose);
    auto* unsupported = new PagePanel(m_book, texts.notSupported, false, {{wxID_OK, wxString()}});
    unsupported->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxID_OK);
    // ShowPage and GetPage use the Page values as book indices, so the pages must be added in the
    // order of those values.
    m_book->AddPage(question, wxString());
    m_book->AddPage(noOtherApps, wxString());
    m_book->AddPage(m_progress, wxString());
    m_book->AddPage(unsupported, wxString());
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_book, 1, wxEXPAND);
    SetSizerAndFit(top);
    Bind(wxEVT_CLOSE_WINDOW, &BenchmarkDialog::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &BenchmarkDialog::OnCharHook, this);
}

void BenchmarkDialog::ShowPage(Page page)
{
    m_book->ChangeSelection(size_t(page));
}

int BenchmarkDialog::GetPage() const
{
    return m_book->GetSelection();
}

wxWindow* BenchmarkDialog::GetPagePanel(Page page) const
{
    return m_book->GetPage(size_t(page));
}

BenchmarkLog& BenchmarkDialog::GetLog()
{
    return *m_progress;
}

void BenchmarkDialog::Refuse()
{
    m_task.Refuse();
    EndModal(wxID_CANCEL);
}

void BenchmarkDialog::StartBenchmark()
{
    ShowPage(kBenchmarkPage);
    // Blocks this handler until the benchmark is over. The OpenCL task lets the toolkit handle
    // events meanwhile, so OnCancel and OnClose can run nested inside this call.
    const bool ok = m_task.Run(*m_progress);
    // A cancelled run skips the notice, since its result says nothing about the devices. EndModal
    // is valid only while ShowModal is running, hence the IsModal test.
    if (ok && m_hasNotSupportedText && !m_task.FoundSupportedDevice())
        ShowPage(kUnSupportedPage);
    else if (IsModal())
        EndModal(ok ? wxID_OK : wxID_CANCEL);
}

void BenchmarkDialog::OnClose(wxCloseEvent& event)
{
    switch (GetPage())
    {
    case kBenchmarkPage:
        // Vetoed so that the window outlives the Run call still on the stack; the request then
        // becomes a cancellation.
        if (!m_progress->IsFinished() && event.CanVeto())
            event.Veto();
        m_progress->CloseRequested();
        break;
    case kUnSupportedPage:
        EndModal(wxID_OK);
        break;
    default:
        // closing the question is declining it
        Refuse();
        break;
    }
}

void BenchmarkDialog::OnCharHook(wxKeyEvent& event)
{
    // Escape takes the same route as the window's close button, so its effect depends on the page
    // shown. Other keys must be skipped or the controls would not receive them.
    if (event.GetKeyCode() == WXK_ESCAPE)
        Close();
    else
        event.Skip();
}

bool ShowBenchmarkDialog(wxWindow* parent, BenchmarkTask& task, bool verbose,
                         const BenchmarkDialogTexts& texts)
{
    BenchmarkDialog dialog(parent, task, verbose, texts);
    dialog.Layout();
    dialog.Centre(wxBOTH);
    // Also true after the notice that no GPU is supported, because that page ends with wxID_OK.
    return dialog.ShowModal() == wxID_OK;
}

bool OfferGpuSpeedOptimization(wxWindow* parent, bool showNotSupported, bool reset)
{
    OCLNetworkPool* pool = GetOCLNetworkPool();
    if (!pool)
        return false;
    // Must come before the NeedsBenchmark test, which would otherwise return early when all
    // results are already decided.
    if (reset)
        pool->ResetBenchmarks();
    if (!pool->NeedsBenchmark())
        return false;
    OCLBenchmarkTask task(*pool);
    if (!ShowBenchmarkDialog(parent, task, false, MakeGpuOptimizationTexts(showNotSupported)))
        return false;
    // Replaces the pool, so neither the pool pointer nor task, which refers to the old one, may be
    // used after this call.
    InitOCLNetworkPool();
    return true;
}

bool OfferGpuSpeedOptimizationIfNeeded(wxWindow* parent)
{
    return OfferGpuSpeedOptimization(parent, false, false);
}
