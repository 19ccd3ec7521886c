// The save dialog, its job and ShowSaveDialog.
#include "savedialog/SaveDialog.h"

#include "documents/FilterDoc.h"
#include "formats/FormatMessages.h"
#include "studio/BatchDoc.h"
#include "studio/PreviewPause.h"
#include "tessary/IxaThread.h"
#include "wxts/ConfigHelpers.h"
#include "wxts/DesktopServices.h"
#include "wxts/Translate.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

// Saves a copy of the selected document behind a modal dialog, with one event type driving both
// the start and the end. Run queues that event before the modal loop opens; as there is no job
// yet, the handler goes straight to NextStep, which creates it. OnFinished queues the event again,
// and the handler then takes the result, lets go of the job and has NextStep show the final state.
// Paths that end the job clear m_job before calling Abort, so a null m_job means there is nothing
// left to pause, read or abort.
wxDEFINE_EVENT(amEVT_SAVE_JOB, wxThreadEvent);

namespace
{

constexpr int kGaugeRange = 1000;
constexpr int kGaugeWidth = 250;
const char kCloseWhenFinishedKey[] = "WindowSettings/CloseWindowWhenFinished";

wxString FormatElapsed(int64_t ms)
{
    // Without a day field in the format the hours run on past 24: 90000000 ms gives 25:00:00.
    return wxTimeSpan::Milliseconds(ms).Format("%H:%M:%S");
}

// Shows what the job's worker reported: format-layer messages and questions
// queued there, and the toolkit's log of other threads.
void DeliverWorkerMessages()
{
    DeliverFormatMessages();
    wxLog::FlushActive();
}

} // namespace

// SaveDialogResizer

SaveDialogResizer::SaveDialogResizer(SaveDialog* dialog) : ResizeSaveBase(true), m_dialog(dialog)
{
    Start();
}

bool SaveDialogResizer::UsesPreviewCache()
{
    return false;
}

void SaveDialogResizer::OnStart() {}

bool SaveDialogResizer::OnProgress(double fraction, double)
{
    // The atomic pointer is read once, so the test and the call use the same value even if Detach
    // clears it in between.
    if (SaveDialog* dialog = m_dialog)
        dialog->UpdateProgress(fraction);
    return false;
}

void SaveDialogResizer::OnStop()
{
    if (SaveDialog* dialog = m_dialog)
        dialog->OnJobStopped();
}

void SaveDialogResizer::OnFinished()
{
    // Cleared before the event is queued, so that a click handled ahead of that event finds no
    // running job and closes the dialog without the abort question.
    SetRunning(false);
    if (SaveDialog* dialog = m_dialog)
        wxQueueEvent(dialog, new wxThreadEvent(amEVT_SAVE_JOB));
}

// SaveDialog

SaveDialog::SaveDialog(wxWindow* parent, BatchDoc* list, bool forPrint, Question question)
    : m_document(list ? list->GetSingleDocument() : nullptr), m_list(list), m_forPrint(forPrint),
      m_question(question ? std::move(question)
                          : Question([](const wxString& text, wxWindow* window)
                                     { return AskYesNo(text, window, wxString()); }))
{
    const wxString title = forPrint ? Translate("Saving for print...")
                                    : wxString::Format("%s - %s", Translate("Save"),
                                                       m_document ? m_document->GetOutputPath() : "");
    Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    auto* times = new wxFlexGridSizer(2, 0, 4);
    times->Add(new wxStaticText(this, wxID_ANY, Translate("Elapsed Time:")), 0, wxALIGN_CENTER_VERTICAL);
    m_timeLabel = new wxStaticText(this, wxID_ANY, FormatElapsed(0));
    // Room for a longer time than usual is reserved here, so the label can change without a new
    // layout.
    m_timeLabel->SetMinSize(m_timeLabel->GetTextExtent("5555:55:55"));
    times->Add(m_timeLabel, 0, wxALIGN_CENTER_VERTICAL);
    m_gauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, wxSize(kGaugeWidth, -1),
                          wxGA_HORIZONTAL | wxGA_SMOOTH);
    auto* progress = new wxBoxSizer(wxHORIZONTAL);
    progress->Add(times, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    progress->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL);

    // This platform has no Finder: the button names what it does.
    m_revealButton = new wxButton(this, wxID_ANY, Translate("Browse to Resized Image"));
    m_abortButton = new wxButton(this, kSaveAbortButtonId, Translate("Abort"));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_revealButton, 0);
    buttons->AddStretchSpacer();
    buttons->Add(m_abortButton, 0);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(progress, 0, wxEXPAND | wxALL, 10);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // In this case no check box is created and m_closeCheckBox stays null.
    if (list && list->closeAutomatically)
    {
        m_closeWhenFinished = true;
    }
    else
    {
        int close = 0;
        ReadAppSettingInt(kCloseWhenFinishedKey, close);
        m_closeWhenFinished = close != 0;
        m_closeCheckBox = new wxCheckBox(this, wxID_ANY, Translate("Close window when finished"));
        m_closeCheckBox->SetValue(m_closeWhenFinished);
        top->Add(m_closeCheckBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    }
    m_revealButton->Hide();
    // The abort button, whatever its label, is the one that closes the
    // dialog: also for the close box and the Escape key.
    SetEscapeId(kSaveAbortButtonId);
    SetSizerAndFit(top);
    Centre();

    Bind(amEVT_SAVE_JOB, &SaveDialog::OnJobEvent, this);
    Bind(wxEVT_BUTTON, &SaveDialog::OnButton, this);
    Bind(wxEVT_CHECKBOX, &SaveDialog::OnCheckBox, this);
    // Idle time follows every tick of the job's timer.
    Bind(wxEVT_IDLE,
         [](wxIdleEvent& event)
         {
             DeliverWorkerMessages();
             event.Skip();
         });
}

SaveDialog::~SaveDialog()
{
    if (SaveDialogResizer* job = m_job)
    {
        // Cleared and detached before Abort, so that nothing the job reports from then on reaches
        // a dialog being destroyed.
        m_job = nullptr;
        job->Detach();
        job->Abort();
    }
}

bool SaveDialog::Run()
{
    wxQueueEvent(this, new wxThreadEvent(amEVT_SAVE_JOB));
    ShowModal();
    // The code from ShowModal is not used: a dialog closed through its escape button ends with
    // wxID_CANCEL even after a successful save.
    return m_succeeded && !m_aborted;
}

wxString SaveDialog::GetSavedPath() const
{
    if (m_jobDocument)
        return m_jobDocument->GetOutputPath();
    return m_document ? m_document->GetOutputPath() : wxString();
}

void SaveDialog::OnJobEvent(wxThreadEvent&)
{
    if (SaveDialogResizer* job = m_job)
    {
        // The result must be read before Abort, after which the job is not touched again.
        m_succeeded = job->GetResult();
        DeliverWorkerMessages();
        m_job = nullptr;
        job->Abort();
    }
    // After a user's abort the dialog is already closing, and a job event still in the queue must
    // not change it.
    if (!m_aborted)
        NextStep();
}

void SaveDialog::NextStep()
{
    // Skipped on the first call, because m_outputExisted is filled in only when the job starts.
    if (m_outputExisted && m_jobsStarted && m_list)
        m_list->ReloadDocumentsOfFile(GetSavedPath());
    if (!m_jobsStarted)
    {
        // Set even when no document is found; the call then goes on to the final state, with the
        // button reading Close.
        m_jobsStarted = 1;
        m_document = m_list ? m_list->GetSingleDocument() : nullptr;
        if (m_document)
        {
            // Asked before the job starts, since afterwards the file may exist because of this
            // very save.
            m_outputExisted = m_document->OutputFileExists();
            m_jobDocument = std::make_unique<FilterDoc>(*m_document);
            m_job = new SaveDialogResizer(this);
            m_job->Run(m_jobDocument.get(), nullptr);
            return;
        }
    }
    // Close ends the modal loop but does not destroy the dialog, so the lines below still work on
    // live controls.
    if (!m_aborted && m_closeWhenFinished && m_succeeded)
        Close();
    m_abortButton->SetLabel(m_succeeded ? Translate("Done") : Translate("Close"));
    if (m_succeeded)
        m_revealButton->Show();
    Layout();
    GetSizer()->Fit(this);
    // A preview update held back while the save ran may go ahead now.
    PreviewPauseGuard resume;
}

void SaveDialog::UpdateProgress(double fraction)
{
    if (!IxaThread::IsMainThread())
        return;
    // The job's constructor calls Start before m_job is assigned; a report from there moves only
    // the gauge.
    if (m_job)
    {
        const wxString elapsed = FormatElapsed(m_job->GetElapsedMs());
        if (elapsed != m_timeLabel->GetLabel())
            m_timeLabel->SetLabel(elapsed);
    }
    // The gauge counts thousandths: 0.25 gives 250, and 1.2 is clamped to 1000.
    const int value = int(std::clamp(fraction, 0.0, 1.0) * kGaugeRange);
    if (value != m_gauge->GetValue())
        m_gauge->SetValue(value);
}

void SaveDialog::OnJobStopped()
{
    if (m_succeeded)
        m_gauge->SetValue(kGaugeRange);
    m_gauge->Hide();
    // EndModal is valid only inside the modal loop, hence the test. A print save closes here
    // without waiting for the user.
    if (m_forPrint && IsModal())
        EndModal(0);
}

void SaveDialog::OnButton(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (event.GetEventObject() == m_revealButton)
    {
        RevealInFinder(GetSavedPath());
    }
    else if ((id == kSaveAbortButtonId || id == wxID_CANCEL) && m_job && m_job->IsRunning())
    {
        // Remembered so that answering no resumes only a job paused by this click. While the
        // question is open OnJobEvent can clear m_job, so it is tested again afterwards.
        const bool pausedHere = !m_job->IsPaused();
        if (pausedHere)
            m_job->Pause();
        if (!m_question(Translate("Are you sure you want to abort?"), this))
        {
            // The dialog stays and the job goes on where it was.
            if (m_job && pausedHere)
                m_job->Resume();
            // Returning without Skip keeps the click from wxDialog's own handler, which would
            // close the dialog.
            return;
        }
        // A job that ended while the question was open has saved its file:
        // then there is nothing left to abort.
        if (SaveDialogResizer* job = m_job)
        {
            wxBusyCursor busy;
            // Makes Run answer false. Detaching and stopping the timer come before Abort, so that
            // no late progress arrives.
            m_aborted = true;
            m_job = nullptr;
            job->Detach();
            if (FilterTimer* timer = job->GetTimer())
                timer->Stop();
            job->Abort();
        }
    }
    // Passes the click on to wxDialog, which ends the modal loop for the escape button.
    event.Skip();
}

void SaveDialog::OnCheckBox(wxCommandEvent& event)
{
    if (event.GetEventObject() != m_closeCheckBox)
        return;
    // NextStep reads this flag when the job ends, so a change during the save still counts for it.
    m_closeWhenFinished = m_closeCheckBox->GetValue();
    WriteAppSettingInt(kCloseWhenFinishedKey, m_closeWhenFinished ? 1 : 0);
}

bool ShowSaveDialog(wxWindow* parent, BatchDoc* list, bool forPrint)
{
    if (!list || !list->GetSingleDocument())
        return true;
    SaveDialog dialog(parent, list, forPrint);
    return dialog.Run();
}
