// Saving the selected image: the save job runs on its worker while a small
// modal dialog shows the elapsed time and a progress bar and lets the user
// abort (after a question, with the job paused meanwhile); afterwards it
// offers to show the saved file in the file manager, or closes itself when
// asked to. The dialog lives on the main thread: the job's progress reaches
// it through the job's timer there, the job's end through an event posted
// to it, so that the job is deleted on the main thread; messages the format
// layer queued on the worker are delivered from both.
#pragma once

#include "jobs/ResizeSaveBase.h"

#include <wx/dialog.h>
#include <wx/event.h>

#include <atomic>
#include <functional>
#include <memory>

class BatchDoc;
class FilterDoc;
class SaveDialog;
class wxButton;
class wxCheckBox;
class wxGauge;
class wxStaticText;

// The dialog's job event: the job has ended (or the dialog starts).
wxDECLARE_EVENT(amEVT_SAVE_JOB, wxThreadEvent);

// The identifier of the dialog's abort button.
inline constexpr int kSaveAbortButtonId = 5100;

class SaveDialogResizer : public ResizeSaveBase
{
public:
    // Threaded, with the progress timer; started (clock and progress) at once.
    explicit SaveDialogResizer(SaveDialog* dialog);

    bool UsesPreviewCache() override;
    void OnStart() override;
    // Forwards the fraction to the dialog; never asks to stop.
    bool OnProgress(double fraction, double linesDone) override;
    void OnStop() override;
    // Clears the running flag and posts the job event to the dialog.
    void OnFinished() override;

    // The dialog hears nothing more of the job.
    void Detach() { m_dialog = nullptr; }

private:
    std::atomic<SaveDialog*> m_dialog;
};

class SaveDialog : public wxDialog
{
public:
    // How the abort question is asked (AskYesNo by default).
    using Question = std::function<bool(const wxString& question, wxWindow* parent)>;

    // For the single selected document of list; the check box "Close window
    // when finished" unless the list closes its dialogs itself.
    SaveDialog(wxWindow* parent, BatchDoc* list, bool forPrint, Question question = nullptr);
    ~SaveDialog() override;

    // Starts the job from the event loop, shows the dialog modally; true
    // when the job succeeded and the user did not abort.
    bool Run();

    // From the job: progress (main thread only; other calls are ignored)
    // and its stop.
    void UpdateProgress(double fraction);
    void OnJobStopped();

    SaveDialogResizer* GetJob() const { return m_job; }
    bool WasAborted() const { return m_aborted; }
    bool HasSucceeded() const { return m_succeeded; }
    bool ClosesWhenFinished() const { return m_closeWhenFinished; }
    // The file the job wrote (its name may differ from the document's).
    wxString GetSavedPath() const;
    wxButton* GetAbortButton() const { return m_abortButton; }
    wxButton* GetRevealButton() const { return m_revealButton; }
    wxCheckBox* GetCloseCheckBox() const { return m_closeCheckBox; }
    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetTimeLabel() const { return m_timeLabel; }

private:
    void OnJobEvent(wxThreadEvent& event);
    void NextStep();
    void OnButton(wxCommandEvent& event);
    void OnCheckBox(wxCommandEvent& event);

    FilterDoc* m_document = nullptr;
    // The copy the job works on: the interface never sees it half saved.
    std::unique_ptr<FilterDoc> m_jobDocument;
    BatchDoc* m_list;
    SaveDialogResizer* m_job = nullptr;
    int m_jobsStarted = 0;
    wxStaticText* m_timeLabel = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_revealButton = nullptr;
    wxButton* m_abortButton = nullptr;
    wxCheckBox* m_closeCheckBox = nullptr;
    bool m_aborted = false;
    bool m_succeeded = false;
    bool m_forPrint;
    bool m_closeWhenFinished = false;
    bool m_outputExisted = false;
    Question m_question;
};

// When exactly one document of list is selected, saves it under a
// SaveDialog and answers its result; otherwise true without doing anything.
bool ShowSaveDialog(wxWindow* parent, BatchDoc* list, bool forPrint);
